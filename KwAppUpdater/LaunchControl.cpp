/*
 * Finds the processes that run from application bundles, asks them to quit, waits for them to go,
 * and starts bundles. LaunchControl reaches processes only through workspace(), which is either
 * the system's /proc scan or an installed replacement. A quit request is followed by polling, and
 * each poll lists the processes afresh rather than watching the ones that were signalled. Between
 * polls the coroutine is suspended on a timer, so the calling thread needs a running Qt event
 * loop.
 */
#include "KwAppUpdater/LaunchControl.h"

#include "KwAppUpdater/BundleInfo.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace KwAppUpdater {

namespace {

// Goes on from the event loop after a time. The object the timer reports to belongs to the wait,
// which the waiting coroutine's frame holds: a frame destroyed while it waits takes the timer along.
struct Pause
{
    std::chrono::milliseconds length;
    std::unique_ptr<QObject> receiver{};
    // Even a zero length goes through the event loop, so pending events get their turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Created on suspension, in the waiting thread, so the timer fires in that thread's loop.
        // Destroying the receiver cancels the callback, which would otherwise resume a destroyed
        // frame.
        receiver = std::make_unique<QObject>();
        QTimer::singleShot(length, Qt::PreciseTimer, receiver.get(), [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// A snapshot of one process: the identifier is the one found during the scan, while isTerminated()
// asks the system anew on each call.
class ProcessApplication : public RunningApplication
{
public:
    ProcessApplication(pid_t pid, QString identifier) : m_pid(pid), m_identifier(std::move(identifier)) {}

    std::optional<QString> bundleIdentifier() const override { return m_identifier; }

    bool isTerminated() const override
    {
        // Signal 0 delivers nothing and only probes the pid. Other errors, such as EPERM, mean
        // that the process exists, so only ESRCH counts as gone.
        if (::kill(m_pid, 0) != 0 && errno == ESRCH)
            return true;
        // A process that has ended but was not reaped yet is gone for our purpose.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The line reads "pid (name) state ...", and the name may itself contain spaces and
        // brackets, hence the search for the last ')'. In "42 (a) b) Z 1" it is at index 8, and
        // the state 'Z' at index 10. A line without ')' counts as still running.
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
    }

    bool terminate() override { return ::kill(m_pid, SIGTERM) == 0; }

private:
    pid_t m_pid;
    QString m_identifier;
};

// Holds null until a replacement is installed. It returns a reference so that the setter can
// assign through it; access is not synchronised.
std::shared_ptr<ApplicationWorkspace>& installedWorkspace()
{
    static std::shared_ptr<ApplicationWorkspace> workspace;
    return workspace;
}

} // namespace

std::vector<std::shared_ptr<RunningApplication>> SystemApplicationWorkspace::runningApplications()
{
    std::vector<std::shared_ptr<RunningApplication>> result;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        // Skips entries that aren't processes, such as "self" and "sys", and this process too: it
        // must not signal itself or wait for its own end.
        if (!ok || pid == self)
            continue;
        struct stat info
        {
        };
        if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &info) != 0 ||
            info.st_uid != me)
            continue;
        // Processes may vanish during the scan. The error_code overload turns that, or a link that
        // can't be read, into a skipped entry instead of an exception.
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/" + entry.toStdString() + "/exe", error);
        if (error)
            continue;
        const QString bundle = BundleInfo::bundleOfExecutable(QString::fromStdString(exe.string()));
        if (bundle.isEmpty())
            continue;
        const auto bundleInfo = BundleInfo::read(bundle);
        const QString identifier =
            bundleInfo ? bundleInfo->value(QStringLiteral("CFBundleIdentifier")).toString() : QString();
        if (identifier.isEmpty())
            continue;
        result.push_back(std::make_shared<ProcessApplication>(pid, identifier));
    }
    return result;
}

bool SystemApplicationWorkspace::startBundle(const QString& bundlePath)
{
#ifdef Q_OS_MACOS
    // A new instance even when one runs already.
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-n"), bundlePath});
#endif
    const QString program = BundleInfo::executablePath(bundlePath);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    return QProcess::startDetached(program, {}, bundlePath);
}

// Nothing here suspends; it is a coroutine only to fit the interface, and startBundle() has
// finished by the time the task is returned.
QCoro::Task<bool> SystemApplicationWorkspace::openApplication(QString bundlePath)
{
    co_return startBundle(bundlePath);
}

ApplicationWorkspace& LaunchControl::workspace()
{
    static SystemApplicationWorkspace system;
    if (auto& installed = installedWorkspace())
        return *installed;
    return system;
}

// Passing null brings the system's workspace back.
void LaunchControl::setWorkspaceForTesting(std::shared_ptr<ApplicationWorkspace> workspace)
{
    installedWorkspace() = std::move(workspace);
}

std::vector<std::shared_ptr<RunningApplication>>
LaunchControl::runningApplications(const QStringList& bundleIdentifiers)
{
    std::vector<std::shared_ptr<RunningApplication>> matching;
    for (auto& application : workspace().runningApplications()) {
        const auto identifier = application->bundleIdentifier();
        // An application without an identifier never matches, and one that ended since the scan is
        // dropped so that it can't prolong a wait.
        if (identifier && bundleIdentifiers.contains(*identifier, Qt::CaseSensitive) &&
            !application->isTerminated())
            matching.push_back(application);
    }
    return matching;
}

// The list is taken by value because the coroutine still needs it after suspending. Results of
// terminate() are not examined: a process that didn't get or obey the request keeps matching, and
// the wait reports false. With no match at all the result is true at once.
QCoro::Task<bool> LaunchControl::terminateApplications(QStringList bundleIdentifiers,
                                                       std::chrono::duration<double> timeout,
                                                       std::chrono::duration<double> pollInterval)
{
    for (auto& application : runningApplications(bundleIdentifiers))
        application->terminate();
    co_return co_await waitForTermination(bundleIdentifiers, timeout, pollInterval);
}

QCoro::Task<bool> LaunchControl::waitForTermination(QStringList bundleIdentifiers,
                                                    std::chrono::duration<double> timeout,
                                                    std::chrono::duration<double> pollInterval)
{
    // Seconds become milliseconds: 1.5 gives 1500, and a negative time-out becomes 0, which skips
    // the loop and leaves the single check at the end. A poll interval of 0.01 is raised to 50 ms.
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout.count()) * 1000));
    const int sleepMs = int(std::max(pollInterval.count(), 0.05) * 1000);
    while (!deadline.hasExpired()) {
        if (runningApplications(bundleIdentifiers).empty())
            co_return true;
        co_await Pause{std::chrono::milliseconds(sleepMs)};
    }
    // Catches applications that quit during the last pause. That pause isn't shortened to fit the
    // deadline: with a time-out of 1 s and an interval of 0.3 s, this check comes at about 1.2 s.
    co_return runningApplications(bundleIdentifiers).empty();
}

} // namespace KwAppUpdater
