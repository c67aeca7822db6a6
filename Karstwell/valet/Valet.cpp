/*
 * Builds up what is known of the installed Valet from its command, its configuration file,
 * Packagist and a domain scanner, and raises alerts about it. updateVersionNumber() has to find a
 * version before validateVersion() and checkForLatestVersion() can do more than log, and
 * loadConfiguration() has to succeed once before reloadSites() or notifyAboutUnsupportedTld() has
 * any effect. The slow steps are coroutines: they suspend while the shell, the disk or the network
 * answers, and members are written after they resume. Alerts are queued through later(), so the
 * code that triggers one is not held up by it.
 */
#include "valet/Valet.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/TextUtilities.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/ReleaseInShares.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/versions/VersionExtractor.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Packagist.h"
#include "valet/ValetDomainScanner.h"
#include "valet/ValetPhpEnvironment.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Runs the function from the event loop, after the caller has returned, while the object lives.
template <typename F> void later(QObject* context, F function)
{
    QTimer::singleShot(0, context, std::move(function));
}

} // namespace

Valet::Valet(Container* c) : container(c) {}

Valet::~Valet() = default;

std::shared_ptr<DomainScanner> Valet::scanner()
{
    if (!m_scanner)
        m_scanner = std::make_shared<ValetDomainScanner>(container);
    return m_scanner;
}

void Valet::useFakeScannerInMarketingMode()
{
    // Only the variable's presence counts, so setting it to an empty text switches the mode on
    // too.
    if (!qEnvironmentVariableIsSet("KARSTWELL_MARKETING_MODE"))
        return;
    Log::info(QStringLiteral("Using a fake list of sites for Marketing Mode!"));
    // Filling m_scanner here keeps scanner() from making the disk scanner, so this has to run
    // before the first reload for that reload to use the fake one.
    m_scanner = std::make_shared<FakeDomainScanner>(container);
}

bool Valet::installed()
{
    // A negative answer is cached like a positive one, including the one given when the file
    // system or the paths are not there yet. Asking too early therefore fixes the result at false
    // until setInstalled() replaces it.
    if (!m_installed) {
        auto fs = container->filesystem;
        m_installed = fs && container->paths &&
                      fs->fileExists(container->paths->binPath() + QStringLiteral("/valet")) &&
                      fs->anyExists(QStringLiteral("~/.config/valet"));
    }
    return *m_installed;
}

QList<std::shared_ptr<ValetListable>> Valet::getDomainListable() const
{
    QList<std::shared_ptr<ValetListable>> domains;
    for (const auto& site : sites)
        domains.append(site);
    for (const auto& proxy : proxies)
        domains.append(proxy);
    return domains;
}

QList<std::shared_ptr<ValetListable>> Valet::domainsWithExpiredCertificates() const
{
    QList<std::shared_ptr<ValetListable>> expired;
    for (const auto& domain : getDomainListable()) {
        const auto expiry = domain->getListableCertificateExpiryDate();
        // A domain without a known expiry date is left out, so plain HTTP sites do not count as
        // expired.
        if (expiry && *expiry < QDateTime::currentDateTimeUtc())
            expired.append(domain);
    }
    return expired;
}

QCoro::Task<> Valet::updateVersionNumber()
{
    const ShellOutput output = co_await container->shell->pipe(QStringLiteral("valet --version"));
    const QString marker = QStringLiteral("Laravel Valet");
    if (!output.out.contains(marker))
        co_return;
    // Takes what follows the marker, so notices printed ahead of it are dropped: "Laravel Valet
    // 4.6.1" leaves " 4.6.1", which the loops below trim to "4.6.1". The check above guarantees
    // that a second piece exists.
    QString piece = output.out.trimmed().split(marker).value(1);
    // Only spaces and tabs are trimmed from the piece, not line breaks.
    while (!piece.isEmpty() && (piece.front() == QLatin1Char(' ') || piece.front() == QLatin1Char('\t')))
        piece.remove(0, 1);
    while (!piece.isEmpty() && (piece.back() == QLatin1Char(' ') || piece.back() == QLatin1Char('\t')))
        piece.chop(1);
    const auto found = VersionExtractor::from(piece);
    // Unlike output without the marker, which returns early, a marker with no version after it
    // clears the version that was stored.
    version = found ? VersionNumber::parse(*found) : std::nullopt;
}

QCoro::Task<> Valet::loadConfiguration()
{
    // The work may run off the main thread, so it captures the file system and not this. It
    // catches its own exceptions and reports failure as an empty optional; the config member is
    // assigned only after the await, back in this coroutine.
    auto work = [fs = container->filesystem]() -> std::optional<Configuration> {
        try {
            return Configuration::fromJson(
                fs->getStringFromFile(QStringLiteral("~/.config/valet/config.json")).toUtf8());
        } catch (const std::exception& error) {
            Log::err(QString::fromUtf8(error.what()));
            return std::nullopt;
        }
    };
    std::optional<Configuration> loaded = co_await runMachineWork(container, std::move(work));
    if (loaded)
        config = std::move(loaded);
}

void Valet::evaluateFeatureSupport()
{
    if (!version) {
        Log::err(QStringLiteral("Cannot determine features, as the version was not determined."));
        return;
    }
    // Majors 3 and 4 gain site isolation, 2 is accepted without it, and other majors log an error
    // and add nothing.
    switch (version->major) {
    case 3:
    case 4:
        Log::info(QStringLiteral("You are running Valet v%1. Support for site isolation is available.")
                      .arg(version->major));
        features.append(FeatureFlag::isolatedSites);
        break;
    case 2:
        Log::info(QStringLiteral("You are running Valet v2. Support for site isolation is disabled."));
        break;
    default:
        Log::err(QStringLiteral("This version of Valet is not supported."));
    }
}

void Valet::validateVersion()
{
    if (!version) {
        Log::err(QStringLiteral("Cannot validate Valet version if no Valet version was determined."));
        return;
    }
    // The features depend on Valet alone, so they are known even before a PHP is linked.
    evaluateFeatureSupport();
    if (!ValetPhpEnvironment::activeVersion(container)) {
        Log::info(QStringLiteral("Cannot validate Valet version if no PHP version is linked."));
        return;
    }
    const QString text = version->text();
    // Only a strictly older version raises the alert, so 2.16.2 itself passes.
    if (versionCompare(text, minimumVersion) == std::strong_ordering::less) {
        Log::warn(QStringLiteral("Valet version ") + text + QStringLiteral(" is too old! (recommended: ") +
                  minimumVersion + QLatin1Char(')'));
        // Copied now because the alert runs later from the event loop, when the version member may
        // already have been cleared or replaced.
        const VersionNumber installed = *version;
        later(this, [this, installed] { notifyAboutOutdatedValetVersion(installed); });
    } else {
        // The minimum is what is compared, not a version anyone is advised to go back to.
        Log::info(QStringLiteral("Valet version ") + text + QStringLiteral(" is recent enough, OK (the minimum is ") +
                  minimumVersion + QLatin1Char(')'));
    }
}

QCoro::Task<bool> Valet::hasPlatformIssues()
{
    // Runs the command afresh, because Composer's notice is in the output and
    // updateVersionNumber() keeps only the version.
    const ShellOutput output = co_await container->shell->pipe(QStringLiteral("valet --version"));
    co_return output.out.contains(QStringLiteral("Composer detected issues in your platform"));
}

QCoro::Task<> Valet::checkForLatestVersion()
{
    if (!version) {
        Log::warn(QStringLiteral("Could not check for latest version of Valet."));
        co_return;
    }
    // Declared outside the try block so that it can be used after it. The 0.0 is never stored:
    // either the await overwrites it or the catch returns.
    VersionNumber latest(0, 0);
    try {
        const QString package = QStringLiteral("laravel/valet");
        latest = co_await Packagist::getLatestStableVersion(container, package);
    } catch (const std::exception&) {
        Log::warn(QStringLiteral("Could not check for latest version of Valet."));
        co_return;
    }
    latestVersion = latest;
    const VersionNumber current = *version;
    // A missing patch counts as 0, so 4.6 and 4.6.0 are equal and no update is announced between
    // them.
    const auto patch = [](const VersionNumber& v) { return v.patch.value_or(0); };
    // The first part that differs decides, compared as a number. A latest of 4.10.0 beats 4.9.2
    // because 10 > 9 in the minor, and the patch is not looked at; a latest of 3.9.9 does not beat
    // 4.0.0.
    const bool newer = latest.major != current.major   ? latest.major > current.major
                       : latest.minor != current.minor ? latest.minor > current.minor
                                                       : patch(latest) > patch(current);
    if (newer) {
        Log::info(QStringLiteral("The latest version of Valet is ") + latest.text() +
                  QStringLiteral("; current is ") + current.text() + QLatin1Char('.'));
        later(this, [this] { Q_EMIT menuRebuildRequested(); });
    } else {
        Log::info(QStringLiteral("You are running the latest version of Valet (") + latest.text() +
                  QStringLiteral(")."));
    }
}

QCoro::Task<bool> Valet::phpFpmConfigurationValid()
{
    const std::optional<VersionNumber> active = ValetPhpEnvironment::activeVersion(container);
    if (!active) {
        Log::info(QStringLiteral("Cannot check PHP-FPM status: no version of PHP is active"));
        co_return true;
    }
    // The configuration folders are named by major and minor only, so an active 8.3.4 is looked up
    // under 8.3.
    const QString text = QStringLiteral("%1.%2").arg(active->major).arg(active->minor);
    const QString etc = container->paths->etcPath();
    auto work = [fs = container->filesystem, etc, text] {
        if (text == QLatin1String("5.6")) {
            // PHP 5.6 keeps the pool in its main file; read it, nothing is run.
            try {
                return fs->getStringFromFile(etc + QStringLiteral("/php/5.6/php-fpm.conf"))
                    .contains(QStringLiteral("valet.sock"));
            } catch (const std::exception&) {
                // A file that cannot be read counts as not set up for Valet, which leads
                // notifyAboutBrokenPhpFpm() to show its alert.
                return false;
            }
        }
        // For the other versions the pool file's existence is the whole test; its contents are not
        // read.
        return fs->fileExists(etc + QStringLiteral("/php/") + text +
                              QStringLiteral("/php-fpm.d/valet-fpm.conf"));
    };
    co_return co_await runMachineWork(container, std::move(work));
}

QCoro::Task<> Valet::reloadSites()
{
    if (!config)
        co_return;
    // The local pointer keeps this scanner alive across the awaits below, even if setScanner()
    // replaces the member meanwhile.
    const std::shared_ptr<DomainScanner> scan = scanner();
    QList<std::shared_ptr<ValetSite>> found = co_await scan->resolveSites(config->paths);
    // The sites are kept by folder; the scanner of the disk hands them over in that order already.
    const auto byFolder = [](const auto& a, const auto& b) {
        // Has to be the same comparison as the disk scanner's own sort; with another one the check
        // below would fail and every reload would sort again on the main thread.
        return QString::compare(a->absolutePath, b->absolutePath, Qt::CaseSensitive) < 0;
    };
    // Stable, so sites that share a folder, such as two links to the same project, keep the
    // scanner's order.
    if (!std::is_sorted(found.begin(), found.end(), byFolder))
        std::stable_sort(found.begin(), found.end(), byFolder);
    const QString home = container->paths ? container->paths->homePath() : QString();
    const QString nginxFolder = home + QStringLiteral("/.config/valet/Nginx");
    QList<std::shared_ptr<ValetProxy>> foundProxies = co_await scan->resolveProxies(nginxFolder);
    // Comes after the sort, so that a default site added here stays at the end and is not moved
    // into folder order.
    found = co_await appendingDefaultSite(std::move(found));
    // The sites of the last scan that nothing else holds (no open list shows them) go a share at a
    // time.
    releaseInShares(std::exchange(sites, std::move(found)), this);
    // Nothing may suspend between the two exchanges, or other code on the main thread could see
    // the new sites beside the old proxies.
    releaseInShares(std::exchange(proxies, std::move(foundProxies)), this);
    Log::info(
        QStringLiteral("%1 sites & %2 proxies have been scanned.").arg(sites.size()).arg(proxies.size()));
}

QCoro::Task<QList<std::shared_ptr<ValetSite>>>
Valet::appendingDefaultSite(QList<std::shared_ptr<ValetSite>> list)
{
    if (!config || !config->defaultSite)
        co_return list;
    const std::shared_ptr<ValetSite> site = co_await scanner()->resolveSite(*config->defaultSite);
    // A default site whose folder is gone or whose link is broken resolves to null, and the list
    // goes back unchanged.
    if (!site)
        co_return list;
    // Folder and name must both match. Two links to one project share absolutePath but differ in
    // name and count as separate sites, while a default site that also lies in a configured path
    // is not listed twice.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& other) {
        return other->absolutePath == site->absolutePath && other->name == site->name;
    });
    if (!listed)
        list.append(site);
    co_return list;
}

QCoro::Task<> Valet::notifyAboutBrokenPhpFpm()
{
    // With no active PHP the check answers true, so that case stays silent here.
    if (co_await phpFpmConfigurationValid())
        co_return;
    later(this, [] {
        KwAlert()
            .withInformation(localized(QStringLiteral("alert.php_fpm_broken.title")),
                             localized(QStringLiteral("alert.php_fpm_broken.info")),
                             localized(QStringLiteral("alert.php_fpm_broken.description")))
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::urgentRequestAttention);
    });
}

void Valet::notifyAboutUnsupportedTld()
{
    // Without a configuration the domain is unknown, and nothing is claimed about it.
    if (!config || config->tld == QLatin1String("test"))
        return;
    if (!container->preferences ||
        !container->preferences->isEnabled(PreferenceName::warnAboutNonStandardTLD))
        return;
    // The alert runs after this method has returned, so the lambda carries the preferences itself;
    // the button's handler needs them for as long as the alert is open.
    later(this, [preferences = container->preferences] {
        KwAlert()
            .withInformation(localized(QStringLiteral("alert.warnings.tld_issue.title")),
                             localized(QStringLiteral("alert.warnings.tld_issue.subtitle")),
                             localized(QStringLiteral("alert.warnings.tld_issue.description")))
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .withTertiary(localized(QStringLiteral("alert.do_not_tell_again")),
                          [preferences](KwAlertVC& alert) {
                              // Turning the preference off makes the isEnabled() check above
                              // return early on later calls.
                              preferences->set(PreferenceName::warnAboutNonStandardTLD, false, true);
                              alert.close(KwAlert::thirdButton);
                          })
            .show(KwAlertUrgency::urgentRequestAttention);
    });
}

void Valet::notifyAboutOutdatedValetVersion(VersionNumber installed)
{
    KwAlert()
        .withInformation(
            localized(QStringLiteral("alert.min_valet_version.title")),
            localized(QStringLiteral("alert.min_valet_version.info")).arg(installed.text(), minimumVersion),
            QString())
        .withPrimary(localized(QStringLiteral("generic.ok")))
        .show(KwAlertUrgency::urgentRequestAttention);
}
