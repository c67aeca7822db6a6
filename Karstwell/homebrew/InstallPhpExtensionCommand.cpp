/*
 * Turns a list of extension formulae into one `brew install` line and runs it between a tap check
 * and a reload. execute() awaits the taps, the installation and the follow-up in turn, and an
 * exception from one of them skips the rest. Progress starts at 0.2 and ends with the 0.95 and 1.0
 * that completeInstall() reports.
 */
#include "homebrew/InstallPhpExtensionCommand.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "homebrew/Actions.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewUi.h"
#include "php/installations/PhpEnvironments.h"

QString InstallPhpExtensionCommand::getExtensionNames() const
{
    QStringList names;
    for (const BrewPhpExtension& e : installing)
        names << e.name;
    return names.join(QStringLiteral(", "));
}

QString InstallPhpExtensionCommand::getCommandTitle() const
{
    return localized(QStringLiteral("varozu.steps.installing")).arg(getExtensionNames());
}

QCoro::Task<> InstallPhpExtensionCommand::execute(ShellProtocol* shell, BrewProgressCallback onProgress)
{
    // The whole list is checked before the first await, so one bad entry stops the command before
    // a tap or install runs. The version is checked too, because completeInstall() hands it to
    // restartPhpFpm().
    for (const BrewPhpExtension& e : installing)
        if (!HomebrewNames::isFormula(e.formulaName()) || !HomebrewNames::isMajorMinor(e.phpVersion))
            throw BrewCommandError(QStringLiteral("`%1` is not a formula name Homebrew can be asked for.").arg(e.formulaName()));
    report(onProgress, {0.2, localized(QStringLiteral("varozu.steps.wait")), localized(QStringLiteral("varozu.steps.preparing"))});
    co_await tapAndCheckRequiredTaps(container, shell, onProgress);
    co_await runInstallation(shell, onProgress);
    co_await completeInstall(onProgress);
}

QCoro::Task<> InstallPhpExtensionCommand::runInstallation(ShellProtocol* shell, BrewProgressCallback onProgress)
{
    // With an empty list no line is run, but execute() still goes on to the reload.
    if (installing.isEmpty())
        co_return;
    QStringList formulae;
    for (const BrewPhpExtension& e : installing)
        formulae << e.formulaName();
    const QString line = brewLine(extensionExports(), container->paths->brew(), QStringLiteral("install"), formulae,
                                  QStringLiteral(" --force"));
    co_await run(shell, line, onProgress);
}

QCoro::Task<> InstallPhpExtensionCommand::completeInstall(BrewProgressCallback onProgress)
{
    report(onProgress, {0.95, getCommandTitle(), localized(QStringLiteral("varozu.steps.reloading"))});
    // Only the first entry's version is restarted, so one command should hold extensions of a
    // single PHP version.
    if (!installing.isEmpty())
        co_await Actions(container).restartPhpFpm(installing.first().phpVersion);
    co_await container->phpEnvs->reloadPhpVersions();
    co_await HomebrewUi::current().refreshActiveInstallation();
    HomebrewUi::current().rebuildMenu();
    report(onProgress, {1.0, localized(QStringLiteral("varozu.steps.completed")), localized(QStringLiteral("varozu.steps.success"))});
}
