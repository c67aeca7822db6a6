#pragma once

#include "core/versions/VersionNumber.h"
#include "valet/ValetConfiguration.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class Container;
class DomainScanner;
class ValetListable;
class ValetProxy;
class ValetSite;

// The one Valet record: whether Valet is installed, its version, latest release, configuration
// and features, and the sites and proxies it serves. Main thread.
class Valet : public QObject
{
    Q_OBJECT
public:
    enum class FeatureFlag
    {
        isolatedSites
    };
    using Configuration = ValetConfiguration;

    // The oldest Valet the program works well with.
    static inline const QString minimumVersion = QStringLiteral("2.16.2");

    explicit Valet(Container* container);
    ~Valet() override;
    Container* container;

    // Made on first read (a scanner of Valet's folders); a write replaces it.
    std::shared_ptr<DomainScanner> scanner();
    void setScanner(std::shared_ptr<DomainScanner> scanner) { m_scanner = std::move(scanner); }

    // The installed Valet's version; absent until "valet --version" was read.
    std::optional<VersionNumber> version;
    // The latest stable release Packagist named.
    std::optional<VersionNumber> latestVersion;
    // The last configuration that was read successfully.
    std::optional<Configuration> config;
    // The sites and proxies of the last reload; sites in path order, the default site last.
    QList<std::shared_ptr<ValetSite>> sites;
    QList<std::shared_ptr<ValetProxy>> proxies;
    // Set by whoever reloads (see reloadSites); Valet never changes it itself.
    bool isBusy = false;
    // Only grows (each evaluation adds), except when the caller resets it.
    QList<FeatureFlag> features;

    // With KARSTWELL_MARKETING_MODE in the environment, every reload lists the demonstration sites.
    void useFakeScannerInMarketingMode();

    // Computed on first read and kept for the whole run; a write replaces the kept answer.
    bool installed();
    void setInstalled(bool installed) { m_installed = installed; }

    // The sites, then the proxies, whose certificate has expired by now.
    QList<std::shared_ptr<ValetListable>> domainsWithExpiredCertificates() const;
    // The sites followed by the proxies, as the domain list shows them.
    QList<std::shared_ptr<ValetListable>> getDomainListable() const;

    // Reads the version from "valet --version"; leaves it alone when Valet does not answer.
    QCoro::Task<> updateVersionNumber();
    // Reads "~/.config/valet/config.json"; a failure keeps the configuration there was.
    QCoro::Task<> loadConfiguration();
    // Adds the features the version offers, by its major number.
    void evaluateFeatureSupport();
    // Logs whether the version is recent enough; an old one raises the outdated alert.
    void validateVersion();
    // Whether Composer complains about the platform when Valet starts.
    QCoro::Task<bool> hasPlatformIssues();
    // Asks Packagist for the latest release; a newer one asks for the status menu's rebuild.
    QCoro::Task<> checkForLatestVersion();
    // Whether PHP-FPM of the active PHP is set up for Valet; true without an active PHP.
    QCoro::Task<bool> phpFpmConfigurationValid();
    // Scans the configured folders and the nginx folder; both lists change together at the end.
    // Callers keep to the busy protocol: skip while isBusy, else set it, load the configuration,
    // reload, clear it. Without a configuration nothing changes.
    QCoro::Task<> reloadSites();
    QCoro::Task<QList<std::shared_ptr<ValetSite>>>
    appendingDefaultSite(QList<std::shared_ptr<ValetSite>> sites);

    // The alerts about what Valet knows. Each shows in a task of its own, after the call returns.
    QCoro::Task<> notifyAboutBrokenPhpFpm();
    void notifyAboutUnsupportedTld();
    void notifyAboutOutdatedValetVersion(VersionNumber version);

Q_SIGNALS:
    // A newer Valet exists: the status menu rebuilds itself and offers the upgrade.
    void menuRebuildRequested();

private:
    std::optional<bool> m_installed;
    std::shared_ptr<DomainScanner> m_scanner;
};
