/*
 * Builds and runs the Homebrew lines that install, upgrade and reinstall PHP formulae. execute()
 * picks out at most one upgrade that changes major.minor and runs it first, then the remaining
 * upgrades, the installs and the reinstalls of unhealthy versions. Each step is awaited before the
 * next starts, and the version list is reloaded ahead of the repair, which reads it. At the end
 * completedOperations() refreshes the state and has relinkAfterCommand() link the earlier version
 * again.
 */
#include "homebrew/ModifyPhpVersionCommand.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/HomebrewNames.h"
#include "homebrew/HomebrewUi.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpGuard.h"
#include "php/installations/PhpInstallation.h"
#include "core/versions/VersionExtractor.h"

namespace {

// Missing text and text without a version both give an empty result, which the callers treat as an
// unknown version.
std::optional<VersionNumber> versionIn(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const auto found = VersionExtractor::from(*text);
    if (!found)
        return std::nullopt;
    return VersionNumber::parse(*found, VersionNumber::MatchType::versionOnly);
}

// Leaves out the patch number, so versions that differ only there compare as equal.
QString majorMinor(const VersionNumber& v)
{
    return QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
}

} // namespace

ModifyPhpVersionCommand::ModifyPhpVersionCommand(Container* container, QString title, QList<BrewPhpFormula> installing,
                                                 QList<BrewPhpFormula> upgrading,
                                                 std::optional<QString> previousPhpVersion)
    : container(container), title(std::move(title)), installing(std::move(installing)),
      upgrading(std::move(upgrading)), previousPhpVersion(std::move(previousPhpVersion))
{
}

std::unique_ptr<ModifyPhpVersionCommand> ModifyPhpVersionCommand::make(Container* container, QString title,
                                                                       QList<BrewPhpFormula> installing,
                                                                       QList<BrewPhpFormula> upgrading)
{
    // The linked version is read when the command is made, before any Homebrew line can change the
    // link.
    const PhpGuard guard(container);
    return std::make_unique<ModifyPhpVersionCommand>(container, std::move(title), std::move(installing),
                                                     std::move(upgrading), guard.currentVersion);
}

std::optional<BrewPhpFormula> ModifyPhpVersionCommand::mainFormulaUpgrade() const
{
    // An entry with an unreadable version on either side is passed over. Going from 8.3.14 to
    // 8.4.1 compares "8.3" with "8.4" and is returned; going from 8.3.12 to 8.3.14 compares "8.3"
    // with itself and stays an ordinary upgrade.
    for (const BrewPhpFormula& f : upgrading) {
        const auto installed = versionIn(f.installedVersion);
        const auto upgrade = versionIn(f.upgradeVersion);
        if (installed && upgrade && majorMinor(*installed) != majorMinor(*upgrade))
            return f;
    }
    return std::nullopt;
}

void ModifyPhpVersionCommand::validateNames() const
{
    // Both lists are checked before execute() does anything else, so a bad name among the upgrades
    // cannot surface after half the work is done.
    for (const QList<BrewPhpFormula>* list : {&installing, &upgrading})
        for (const BrewPhpFormula& f : *list)
            if (!HomebrewNames::isFormula(f.name))
                throw BrewCommandError(QStringLiteral("`%1` is not a formula name Homebrew can be asked for.").arg(f.name));
}

QCoro::Task<> ModifyPhpVersionCommand::execute(ShellProtocol* shell, BrewProgressCallback onProgress)
{
    validateNames();
    report(onProgress, {0.2, localized(QStringLiteral("varozu.steps.wait")), localized(QStringLiteral("varozu.steps.preparing"))});
    const std::optional<BrewPhpFormula> main = mainFormulaUpgrade();
    co_await tapAndCheckRequiredTaps(container, shell, onProgress);
    if (main) {
        co_await upgradeMainPhpFormula(*main, onProgress);
        // The plain php formula may now stand for another version, and relinkAfterCommand() can
        // fall back on the alias, so it is determined again.
        co_await container->phpEnvs->determinePhpAlias();
    }
    // The other upgrades and the installs run in the same execution, after the main one.
    QList<BrewPhpFormula> others;
    // The main formula is left out by name because its own line has already upgraded it. Without a
    // main formula the whole list is kept.
    for (const BrewPhpFormula& f : upgrading)
        if (!main || f.name != main->name)
            others << f;
    co_await upgradePackages(others, onProgress);
    co_await installPackages(onProgress);
    co_await container->phpEnvs->reloadPhpVersions();
    co_await repairBrokenPackages(onProgress);
    co_await completedOperations(onProgress);
}

QCoro::Task<> ModifyPhpVersionCommand::upgradeMainPhpFormula(BrewPhpFormula formula, BrewProgressCallback onProgress)
{
    const auto installed = versionIn(formula.installedVersion);
    // mainFormulaUpgrade() returns only formulae whose installed version can be read; the check
    // keeps the dereference below valid for any other caller.
    if (!installed)
        co_return;
    const QString brew = shellQuote(container->paths->brew());
    // "&&": a failed upgrade of php must fail the command, not hide behind the install.
    const QString line = QStringLiteral("export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export "
                                        "HOMEBREW_NO_INSTALL_CLEANUP=true; export HOMEBREW_NO_ASK=true; ") +
                         brew + QStringLiteral(" upgrade php && ") + brew + QStringLiteral(" install ") +
                         shellQuote(QStringLiteral("php@") + majorMinor(*installed));
    co_await run(container->shell.get(), line, onProgress);
}

namespace {
QStringList namesOf(const QList<BrewPhpFormula>& formulae)
{
    QStringList names;
    for (const BrewPhpFormula& f : formulae)
        names << f.name;
    return names;
}
} // namespace

QCoro::Task<> ModifyPhpVersionCommand::upgradePackages(QList<BrewPhpFormula> formulae, BrewProgressCallback onProgress)
{
    // `brew upgrade` without names upgrades everything that is outdated, so an empty list must
    // never reach the line.
    if (formulae.isEmpty())
        co_return;
    co_await run(container->shell.get(),
                 brewLine(versionExports(), container->paths->brew(), QStringLiteral("upgrade"), namesOf(formulae)),
                 onProgress);
}

QCoro::Task<> ModifyPhpVersionCommand::installPackages(BrewProgressCallback onProgress)
{
    // `brew install` needs at least one name and would fail without it.
    if (installing.isEmpty())
        co_return;
    co_await run(container->shell.get(),
                 brewLine(versionExports(), container->paths->brew(), QStringLiteral("install"), namesOf(installing),
                          QStringLiteral(" --force")),
                 onProgress);
}

QCoro::Task<> ModifyPhpVersionCommand::repairBrokenPackages(BrewProgressCallback onProgress)
{
    // Reads the cached installations, which execute() has reloaded just before; an older list
    // would miss versions that the upgrades broke. Empty entries are skipped, and each unhealthy
    // version is turned back into its formula name.
    QStringList names;
    for (const auto& install : container->phpEnvs->cachedPhpInstallations())
        if (install && !install->isHealthy)
            names << HomebrewNames::phpFormula(container, majorMinor(install->versionNumber));
    // Nothing is unhealthy in the usual case, and `brew reinstall` cannot run without a name.
    if (names.isEmpty())
        co_return;
    const QString line = QStringLiteral("    export HOMEBREW_DOWNLOAD_CONCURRENCY=auto;     export HOMEBREW_NO_INSTALL_UPGRADE=true;"
                                        "     export HOMEBREW_NO_INSTALL_CLEANUP=true;     export "
                                        "HOMEBREW_NO_INSTALLED_DEPENDENTS_CHECK=true;     export HOMEBREW_NO_ASK=true;     ") +
                         shellQuote(container->paths->brew()) + QStringLiteral(" reinstall ") + shellQuoteAll(names) +
                         QStringLiteral(" --force");
    co_await run(container->shell.get(), line, onProgress);
}

QCoro::Task<> ModifyPhpVersionCommand::completedOperations(BrewProgressCallback onProgress)
{
    report(onProgress, {0.95, title, localized(QStringLiteral("varozu.steps.reloading"))});
    co_await BrewDiagnostics::of(container).checkPhpSymlinks();
    co_await container->phpEnvs->reloadPhpVersions();
    co_await HomebrewUi::current().refreshActiveInstallation();
    co_await relinkAfterCommand(container, previousPhpVersion);
    // Rebuilt after the relinking, which may have changed the linked version once more.
    HomebrewUi::current().rebuildMenu();
    report(onProgress, {1.0, localized(QStringLiteral("varozu.steps.completed")), localized(QStringLiteral("varozu.steps.success"))});
}

QCoro::Task<> relinkAfterCommand(Container* container, std::optional<QString> previous)
{
    // No version was linked before the command, so there is none to restore.
    if (!previous)
        co_return;
    const QStringList available = container->phpEnvs->availablePhpVersions();
    std::optional<QString> target = previous;
    // The version linked before may be the one just removed or renamed: link one that exists.
    if (!available.contains(*previous)) {
        const auto alias = container->phpEnvs->brewPhpAlias();
        // The alias is taken only when it is itself available. With "8.1" gone, an alias of "8.4"
        // and "8.4" in the list, 8.4 is linked. If the alias does not qualify, fallbackVersion()
        // decides, unless no installation is cached, which leaves no target and links nothing.
        target = alias && available.contains(*alias) ? alias
                 : container->phpEnvs->cachedPhpInstallations().isEmpty() ? std::nullopt
                                                                          : container->phpEnvs->fallbackVersion();
    }
    if (target)
        co_await HomebrewUi::current().switchToPhpVersion(*target, true);
}
