/*
 * Builds the version manager's list of PHP versions and answers questions about its entries.
 * getPhpVersions walks the formula table, adds what the cached installations and, on request,
 * Homebrew's outdated list say, and sorts the result; refreshPhpVersions publishes it. The entry
 * methods go through shortVersion, whose major.minor text is the key that ties an entry to the
 * installation cache, the alias and the tap's file names.
 */
#include "homebrew/BrewPhpFormula.h"

#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/Brew.h"
#include "php/formula/HomebrewPackage.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"

#include <algorithm>
#include <numeric>
#include <vector>

std::optional<QString> BrewPhpFormula::shortVersion() const
{
    // An entry that is not installed takes its version from the shown name, "PHP 8.3" giving
    // "8.3". An installed "8.5.0-dev" is cut to "8.5.0" and gives "8.5"; if the installed text
    // does not parse, the result is absent and the display name is not tried.
    if (!installedVersion)
        return QString(displayName).remove(QStringLiteral("PHP "));
    QString text = *installedVersion;
    // A pre-release is shown as "8.5.0-dev"; the suffix is for display only.
    if (text.endsWith(QLatin1String("-dev")))
        text.chop(4);
    const auto parsed = VersionNumber::parse(text, VersionNumber::MatchType::versionOnly);
    if (!parsed)
        return std::nullopt;
    return QStringLiteral("%1.%2").arg(parsed->major).arg(parsed->minor);
}

bool BrewPhpFormula::formulaFileExists() const
{
    const auto version = shortVersion();
    if (!version || !container)
        return false;
    QString path = container->paths->tapPath() + QStringLiteral("/mirelkin/homebrew-php/Formula/php@") + *version +
                   QStringLiteral(".rb");
    if (container->phpEnvs) {
        if (const auto alias = container->phpEnvs->brewPhpAlias())
            path.replace(QStringLiteral("php@") + *alias + QStringLiteral(".rb"), QStringLiteral("php.rb"));
    }
    return container->filesystem->fileExists(path);
}

std::optional<bool> BrewPhpFormula::isHealthy() const
{
    const auto version = shortVersion();
    if (!version || !container || !container->phpEnvs)
        return std::nullopt;
    const auto& cached = container->phpEnvs->cachedPhpInstallations();
    const auto it = cached.constFind(*version);
    if (it == cached.constEnd() || !*it)
        return std::nullopt;
    return (*it)->isHealthy;
}

bool BrewPhpFormula::isActiveNonAliasVersion() const
{
    if (!container || !container->phpEnvs)
        return false;
    const std::optional<QString> current = container->phpEnvs->currentVersion();
    const std::optional<QString> alias = container->phpEnvs->brewPhpAlias();
    // With 8.3 linked and alias 8.4, the 8.3 entry gives true and the 8.4 entry false. With 8.4
    // linked, neither does.
    return shortVersion() == current && current != alias;
}

QCoro::Task<> HandlesBrewPhpFormulae::refreshPhpVersions(bool loadOutdated)
{
    QList<BrewPhpFormula> versions = co_await getPhpVersions(loadOutdated);
    Container* c = container();
    if (c && c->phpEnvs)
        co_await c->phpEnvs->determinePhpAlias();
    // Published last, since the signal it emits lets listeners call methods that read the alias.
    formulae()->setPhpVersions(std::move(versions));
}

namespace {
// Newest first by the shown name. Sorted through an index, since g++ 12 takes std::sort's moves
// of the optional upgrade version for reads of an uninitialised value.
void sortNewestFirst(QList<BrewPhpFormula>& formulae)
{
    // Only positions are sorted, then entries are appended in that order: "PHP 8.2", "PHP 8.4",
    // "PHP 8.3" gives positions 1, 2, 0.
    std::vector<qsizetype> order(formulae.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return formulae[a].displayName > formulae[b].displayName; });
    QList<BrewPhpFormula> sorted;
    sorted.reserve(formulae.size());
    for (const qsizetype i : order)
        sorted.append(formulae[i]);
    formulae = std::move(sorted);
}
} // namespace

QCoro::Task<QList<BrewPhpFormula>> BrewPhpFormulaeHandler::getPhpVersions(bool loadOutdated)
{
    Container* c = m_container;
    std::optional<QList<OutdatedFormula>> outdated;
    if (loadOutdated) {
        // The update's own output is discarded so that it cannot mix with the JSON, and "&&" skips
        // the outdated query when the update fails.
        const QString brew = shellQuote(c->paths->brew());
        const QString line =
            brew + QStringLiteral(" update >/dev/null && ") + brew + QStringLiteral(" outdated --json --formulae");
        const ShellOutput output = co_await c->shell->pipe(line, outdatedTimeout);
        try {
            QList<OutdatedFormula> kept;
            // This prefix test is only a coarse filter: "php-cs-fixer" passes it too, but drops
            // out at the exact comparison further down.
            for (const OutdatedFormula& f : OutdatedFormulae::fromJson(output.out.toUtf8()).formulae)
                if (f.name.startsWith(QLatin1String("mirelkin/php/php")) || f.name.startsWith(QLatin1String("php")))
                    kept << f;
            // Reached only after the whole answer has decoded, so a failure leaves outdated absent
            // and no entry gets an upgrade version.
            outdated = kept;
            lastOutdatedCheckFailed = false;
        } catch (const std::exception&) {
            // No upgrade information this time.
            lastOutdatedCheckFailed = true;
        }
    }

    const auto withoutTap = [](QString name) { return name.remove(QStringLiteral("mirelkin/php/")); };
    const QSet<QString> upcoming = Constants::ExperimentalPhpVersions();
    QList<BrewPhpFormula> result;
    const auto& table = Brew::phpVersionFormulae();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        BrewPhpFormula formula;
        formula.container = c;
        formula.name = it.value();
        formula.displayName = QStringLiteral("PHP ") + it.key();
        const auto& cached = c->phpEnvs->cachedPhpInstallations();
        const auto installed = cached.constFind(it.key());
        if (installed != cached.constEnd() && *installed) {
            const PhpInstallation& install = **installed;
            formula.installedVersion =
                install.versionNumber.text() + (install.isPreRelease ? QStringLiteral("-dev") : QString());
            formula.prerelease = install.isPreRelease;
            if (outdated) {
                const QString own = withoutTap(install.formula());
                for (const OutdatedFormula& f : *outdated)
                    if (withoutTap(f.name) == own) {
                        formula.upgradeVersion = f.current_version;
                        break;
                    }
            }
        } else {
            // With no installation to ask, the set of experimental versions decides.
            formula.prerelease = upcoming.contains(it.key());
        }
        // Must follow the assignments above: formulaFileExists reads container, and through
        // shortVersion also installedVersion or displayName.
        formula.hasFormulaFile = formula.formulaFileExists();
        result << formula;
    }
    sortNewestFirst(result);
    co_return result;
}
