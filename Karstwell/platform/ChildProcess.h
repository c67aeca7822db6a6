#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A process that could not be started; the message is the system's reason.
class ProcessLaunchError : public Error
{
public:
    using Error::Error;
};

// One child process whose standard output (and, when asked, standard error) arrive on pipes that
// the owner drains on one thread of its choice. Standard input is /dev/null, so a line that waits
// for input ends instead of hanging. Not thread-safe: one thread drives one child.
class ChildProcess
{
public:
    enum class Channel { out, err };
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        QString program; // a path, or a bare name looked up on PATH
        QStringList arguments;
        std::optional<QStringList> environment; // "NAME=value" entries; absent: the program's own
        bool captureErr = true;                 // false: standard error goes where ours goes
        // A session (and process group) of its own: the child cannot touch our terminal, and
        // terminate() reaches every process it started, not only the first.
        bool ownSession = false;
    };

    // Called for every read, in order per stream; empty data marks the end of that stream.
    // Returning false stops the drain. The data lies in a buffer the next read reuses: a handler
    // that keeps it copies it (appending it to a byte array does).
    using DataHandler = std::function<bool(Channel channel, const QByteArray& data)>;

    enum class Until { outputEnds, outputEndsAndExited };
    enum class Drained { done, timedOut, stopped };

    explicit ChildProcess(Options options);
    // A child that has not been reaped yet is reaped in the background, so none is left a zombie.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Throws ProcessLaunchError when the program cannot be started.
    void start();
    qint64 pid() const;

    // Reads the captured streams as the data arrives, until they have all ended (with
    // outputEndsAndExited: until the process has exited, and then what it left in the streams,
    // even while a background child of it keeps them open), the deadline has passed or the
    // handler stops.
    Drained drain(const DataHandler& handler, Until until, std::optional<Clock::time_point> deadline);

    int exitCode() const;
    bool terminatedBySignal() const;

    // Ends the process, and with ownSession its whole process group: SIGTERM first, SIGKILL for
    // whatever is left after the grace period. Reaps the child. Blocks for up to the grace period.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
    // Asks the process (with ownSession its whole group) to end with SIGTERM and waits up to
    // `grace` for the process itself to exit; true once it has exited and been reaped. Others of
    // its group may still be ending: terminate() sweeps them up.
    bool interrupt(std::chrono::milliseconds grace);

    // A deadline `timeout` from now; none for an infinite or not-a-number time-out.
    static std::optional<Clock::time_point> deadlineAfter(std::chrono::duration<double> timeout);

private:
    bool tryReap();
    void reapBlocking();
    bool waitForExit(std::optional<Clock::time_point> deadline);
    void closeFd(int& fd);

    Options m_options;
    qint64 m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    bool m_reaped = false;
    int m_status = 0;
};

} // namespace platform
