/*
 * Removes one installed PHP formula through Homebrew and then brings the application's picture of
 * PHP up to date. execute checks the formula name, has folder ownership repaired, runs the
 * removal, and then reloads the versions, refreshes the active installation and relinks, in that
 * order. A failed check, repair or removal leaves as an exception, so the later steps are not
 * reached.
 */
#include "homebrew/RemovePhpVersionCommand.h"

#include "core/Container.h"
#include "core/ErrorText.h"
#include "core/settings/Localization.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewPermissionFixer.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewUi.h"
#include "homebrew/ModifyPhpVersionCommand.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpGuard.h"

RemovePhpVersionCommand::RemovePhpVersionCommand(Container* container, QString formula)
    : container(container), formula(std::move(formula)),
      version(QString(this->formula).remove(QStringLiteral("php@")).remove(QStringLiteral("mirelkin/php/"))),
      previousPhpVersion(PhpGuard(container).currentVersion)
{
}

QString RemovePhpVersionCommand::getCommandTitle() const
{
    return localized(QStringLiteral("varozu.steps.removing")).arg(QStringLiteral("PHP ") + version + QStringLiteral("..."));
}

QCoro::Task<> RemovePhpVersionCommand::execute(ShellProtocol* shell, BrewProgressCallback onProgress)
{
    if (!HomebrewNames::isFormula(formula))
        throw BrewCommandError(QStringLiteral("`%1` is not a formula name Homebrew can be asked for.").arg(formula));
    report(onProgress, {0.2, getCommandTitle(), localized(QStringLiteral("varozu.steps.wait"))});
    // --force takes every installed version of the formula, and --ignore-dependencies lets it go
    // even while other formulae depend on it.
    const QString line = brewLine(versionExports(), container->paths->brew(), QStringLiteral("remove"), {formula},
                                  QStringLiteral(" --force --ignore-dependencies"));

    std::optional<QString> refused;
    try {
        BrewPermissionFixer fixer(container);
        co_await fixer.fixPermissions();
    } catch (const std::exception& error) {
        // Keeps only the text, so that any standard exception from the repair reaches the caller
        // as a BrewCommandError.
        refused = errorText(error);
    }
    if (refused)
        throw BrewCommandError(QStringLiteral("The PHP folders owned by root could not be given back to you, so "
                                              "nothing was removed: ") +
                               *refused);

    co_await runRemoval(shell, line, QStringLiteral("The command failed to run correctly."));

    report(onProgress, {0.95, getCommandTitle(), localized(QStringLiteral("varozu.steps.reloading"))});
    co_await container->phpEnvs->reloadPhpVersions();
    co_await HomebrewUi::current().refreshActiveInstallation();
    co_await relinkAfterCommand(container, previousPhpVersion);
    report(onProgress, {1.0, getCommandTitle(), localized(QStringLiteral("varozu.steps.success"))});
}
