/*
 * Forwards shell calls to another shell and brackets each run with a start and a completion in the
 * command history, matched by the id that queueStart returns. The blocking run does this in plain
 * sequence, while the coroutines complete the record once the awaited run has resumed them.
 */
#include "core/process/TrackedShell.h"

TrackedShell::TrackedShell(std::shared_ptr<ShellProtocol> shell, std::shared_ptr<CommandTracker> tracker)
    : shell(std::move(shell)), tracker(std::move(tracker))
{
}

QString TrackedShell::PATH() { return shell->PATH(); }

QHash<QString, QString> TrackedShell::exports() const { return shell->exports(); }

void TrackedShell::setExports(const QHash<QString, QString>& exports) { shell->setExports(exports); }

ShellOutput TrackedShell::sync(const QString& line)
{
    const QUuid id = tracker->queueStart(line);
    ShellOutput output = shell->sync(line);
    tracker->queueCompletion(id);
    return output;
}

// The asynchronous runs keep their own references to the shell and the history, so nothing of
// this wrapper is touched after a suspension.
QCoro::Task<ShellOutput> TrackedShell::pipe(QString line)
{
    auto inner = shell;
    auto history = tracker;
    // A QCoro task starts running when it is called, so the start is queued before the caller gets
    // the task back.
    const QUuid id = history->queueStart(line);
    ShellOutput output = co_await inner->pipe(line);
    history->queueCompletion(id);
    co_return output;
}

QCoro::Task<ShellOutput> TrackedShell::pipe(QString line, Seconds timeout)
{
    auto inner = shell;
    auto history = tracker;
    const QUuid id = history->queueStart(line);
    ShellOutput output = co_await inner->pipe(line, timeout);
    history->queueCompletion(id);
    co_return output;
}

QCoro::Task<ShellRun> TrackedShell::attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout)
{
    auto inner = shell;
    auto history = tracker;
    const QUuid id = history->queueStart(line);
    // Declared outside the try block so that the result is still there for the completion and the
    // return below.
    ShellRun run;
    try {
        run = co_await inner->attach(line, std::move(didReceiveOutput), withTimeout);
    } catch (...) {
        history->queueCompletion(id);
        throw;
    }
    history->queueCompletion(id);
    co_return run;
}

// Hands over the wrapped shell's own task: this is no coroutine, so it keeps no state here.
QCoro::Task<> TrackedShell::reloadEnvPath() { return shell->reloadEnvPath(); }
