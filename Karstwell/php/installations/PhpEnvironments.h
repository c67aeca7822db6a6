#pragma once

#include "php/formula/HomebrewPackage.h"
#include "core/versions/VersionNumber.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ActivePhpInstallation;
class Container;
class PhpConfigurationFile;
class PhpInstallation;
class PhpSwitcherDelegate;

// The one object that knows which PHP versions Homebrew has installed and which is active.
// Main thread only, except brewPhpAlias(), which any thread may read.
class PhpEnvironments : public QObject
{
    Q_OBJECT
public:
    explicit PhpEnvironments(Container* container);
    ~PhpEnvironments() override;

    Container* container;

    // A weak reference; the object must also be a PhpSwitcherDelegate.
    void setDelegate(QObject* delegate);
    PhpSwitcherDelegate* delegate() const;

    bool isBusy() const { return m_isBusy; }
    void setBusy(bool busy);

    // major.minor texts, newest first.
    const QStringList& availablePhpVersions() const { return m_availablePhpVersions; }
    void setAvailablePhpVersions(QStringList versions) { m_availablePhpVersions = std::move(versions); }
    const QStringList& incompatiblePhpVersions() const { return m_incompatiblePhpVersions; }
    void setIncompatiblePhpVersions(QStringList versions) { m_incompatiblePhpVersions = std::move(versions); }
    // One installation per available version, keyed by major.minor.
    const QMap<QString, std::shared_ptr<PhpInstallation>>& cachedPhpInstallations() const
    {
        return m_cachedPhpInstallations;
    }
    void setCachedPhpInstallations(QMap<QString, std::shared_ptr<PhpInstallation>> installations)
    {
        m_cachedPhpInstallations = std::move(installations);
    }

    const std::shared_ptr<ActivePhpInstallation>& currentInstall() const { return m_currentInstall; }
    void setCurrentInstall(std::shared_ptr<ActivePhpInstallation> install);

    // major.minor of the version the plain `php` formula stands for; guarded by a lock.
    std::optional<QString> brewPhpAlias() const;
    // Homebrew's formula of a major.minor version: "php" for the version the plain formula
    // stands for (as far as `environments` knows; none knows nothing), else "php@<version>".
    static QString formulaName(const PhpEnvironments* environments, const QString& version);
    void setBrewPhpAlias(std::optional<QString> alias);

    const std::optional<HomebrewPackage>& homebrewPackage() const { return m_homebrewPackage; }
    void setHomebrewPackage(std::optional<HomebrewPackage> package) { m_homebrewPackage = std::move(package); }

    // Sets brewPhpAlias from the package and corrects it from the plain php's php-config.
    QCoro::Task<> determinePhpAlias();

    // major.minor of the linked version (runs php-config synchronously without a package).
    std::optional<QString> currentVersion() const;
    // An installed, preferably released, version to fall back to.
    std::optional<QString> fallbackVersion() const;

    // Detects the installed versions; reloads queue up behind each other, never overlapping.
    QCoro::Task<QSet<QString>> reloadPhpVersions();
    // One detection; callers use reloadPhpVersions().
    QCoro::Task<QSet<QString>> detectPhpVersions();
    // The supported versions named by "php@<version>" entries of an opt listing.
    QCoro::Task<QSet<QString>> extractPhpVersions(QStringList names, bool checkBinaries);

    // Available versions that satisfy a constraint; "|" separates alternatives.
    QList<VersionNumber> validVersions(const QString& constraint) const;
    // Whether the active installation now is the given major.minor (remembered when so).
    bool validateSwitch(const QString& version);
    // The loaded configuration file of the active installation that defines the key, the one
    // PHP reads last first. Nothing until the active installation is known here.
    virtual std::shared_ptr<PhpConfigurationFile> getConfigFile(const QString& key);

    // The versions detection considers Valet able to serve (all without a known Valet version).
    QSet<QString> valetSupportedVersions() const;

Q_SIGNALS:
    // Emitted after every assignment of isBusy / currentInstall, inside the assignment, so any
    // number of listeners (the status menu, the extension manager, the ini editor) can follow.
    void busyChanged();
    void installationChanged();

private:
    struct Detection;
    // Blocking: the versions of the listing, with their php binaries checked when asked.
    static QSet<QString> extractVersions(Container* container, const QStringList& names, bool checkBinaries);

    QPointer<QObject> m_delegate;
    bool m_isBusy = false;
    QStringList m_availablePhpVersions;
    QStringList m_incompatiblePhpVersions;
    QMap<QString, std::shared_ptr<PhpInstallation>> m_cachedPhpInstallations;
    std::shared_ptr<Detection> m_pendingDetection;
    std::shared_ptr<ActivePhpInstallation> m_currentInstall;
    mutable std::mutex m_aliasLock;
    std::optional<QString> m_brewPhpAlias;
    std::optional<HomebrewPackage> m_homebrewPackage;
};
