#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace KwAppUpdater {

// A running application as launch control sees it.
class RunningApplication
{
public:
    virtual ~RunningApplication() = default;
    virtual std::optional<QString> bundleIdentifier() const = 0;
    virtual bool isTerminated() const = 0;
    // A polite request to quit (never a forced end); true when it was delivered.
    virtual bool terminate() = 0;
};

// Lists the running applications and starts application bundles.
class ApplicationWorkspace
{
public:
    virtual ~ApplicationWorkspace() = default;
    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications() = 0;
    // Starts the bundle's program as a new, independent process; true when it started.
    virtual QCoro::Task<bool> openApplication(QString bundlePath) = 0;
};

// The system's workspace: on Linux every process of this user whose program lies in a bundle's
// "Contents/MacOS/" folder is an application with that bundle's identifier; quitting is SIGTERM.
class SystemApplicationWorkspace : public ApplicationWorkspace
{
public:
    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override;
    QCoro::Task<bool> openApplication(QString bundlePath) override;
    // Starts the bundle's program detached, in the bundle's folder; true when it started.
    static bool startBundle(const QString& bundlePath);
};

// Asks running applications to quit and waits until they are gone.
class LaunchControl
{
public:
    // The workspace in use (the system's unless a test installed another).
    static ApplicationWorkspace& workspace();
    static void setWorkspaceForTesting(std::shared_ptr<ApplicationWorkspace> workspace);

    // Running, not terminated applications whose identifier equals one of the given exactly.
    static std::vector<std::shared_ptr<RunningApplication>>
    runningApplications(const QStringList& bundleIdentifiers);
    // Asks each matching application to quit, then waits; true when none runs any more.
    static QCoro::Task<bool> terminateApplications(QStringList bundleIdentifiers,
                                                   std::chrono::duration<double> timeout,
                                                   std::chrono::duration<double> pollInterval);
    // Checks until none matches or the time-out has passed; sleeps at least 0.05 s between checks.
    static QCoro::Task<bool> waitForTermination(QStringList bundleIdentifiers,
                                                std::chrono::duration<double> timeout,
                                                std::chrono::duration<double> pollInterval);
};

} // namespace KwAppUpdater
