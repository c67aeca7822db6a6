#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

class Container;

// The work of the other subsystems that the launch steps run, one call per step. The start-up
// sequence decides the order; this class hands each step to the subsystem that owns it. A test
// installs a subclass that records or replaces steps. The rollback preset, the Sites menu and the
// doctor's warnings belong to parts still to come and do nothing yet.
class LaunchServices
{
public:
    virtual ~LaunchServices() = default;

    // The program's instance; a default one until another is installed.
    static LaunchServices& shared();
    // For tests: another instance, or the default one back with nullptr.
    static void install(std::shared_ptr<LaunchServices> services);

    // Homebrew: the installed formulae that can run as services.
    virtual QCoro::Task<> detectServices(Container* container);
    // Homebrew: its version, stored and logged.
    virtual QCoro::Task<> determineBrewVersion(Container* container);
    // Homebrew: the installed and trusted taps and the state of each required tap.
    virtual QCoro::Task<> checkRequiredTaps(Container* container);
    // Homebrew: wrong links of the versioned PHP formulae in the opt folder.
    virtual QCoro::Task<> checkPhpSymlinks(Container* container);
    // How the program and nginx were installed.
    virtual void logInstallationChannel(Container* container);
    // Valet: the verdict on its version and the features it offers.
    virtual void validateValetVersion(Container* container);
    // Valet: its configuration file, then its sites and proxies; skipped while Valet is busy
    // with another reload.
    virtual QCoro::Task<> loadValetConfigurationAndSites(Container* container);
    // PHP-FPM's configuration for Valet, repaired where needed; then the broken-FPM and TLD notices.
    virtual QCoro::Task<> checkPhpFpmIssues(Container* container);
    virtual QCoro::Task<> notifyAboutBrokenPhpFpm(Container* container);
    virtual void notifyAboutUnsupportedTld(Container* container);
    // The services' status; returns how many services the manager knows.
    virtual QCoro::Task<int> reloadServicesStatus(Container* container);
    // Installed outside applications (editors, terminals), kept in App::detectedApplications.
    virtual QCoro::Task<> detectApplications(Container* container);
    // The preset that reverts the last applied one.
    virtual QCoro::Task<> loadRollbackPreset(Container* container);
    // Shows or hides the Sites menu of the main menu.
    virtual void setSitesMenuVisible(bool visible);
    // The environment doctor's warnings.
    virtual QCoro::Task<> checkWarnings(Container* container);
    // The latest stable Valet release.
    virtual QCoro::Task<> checkForLatestValetVersion(Container* container);

};
