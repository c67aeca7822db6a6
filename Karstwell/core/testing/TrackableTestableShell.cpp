/*
 * Runs the scripted shell's own methods between a start and a completion in the command tracker.
 * The id from queueStart() links the two, also when several asynchronous runs overlap.
 */
#include "core/testing/TrackableTestableShell.h"

TrackableTestableShell::TrackableTestableShell(std::shared_ptr<CommandTracker> commandTracker,
                                               QHash<QString, BatchFakeShellOutput> expectations,
                                               bool allowsDelayedCommands, QString path,
                                               std::shared_ptr<TestableFileSystem> filesystem)
    : TestableShell(std::move(expectations), allowsDelayedCommands, std::move(path), std::move(filesystem)),
      commandTracker(std::move(commandTracker))
{
}

ShellOutput TrackableTestableShell::sync(const QString& line)
{
    const QUuid id = commandTracker->queueStart(line);
    // The qualified name selects the base version; a plain sync(line) would call this override
    // again without end.
    ShellOutput output = TestableShell::sync(line);
    commandTracker->queueCompletion(id);
    return output;
}

QCoro::Task<ShellOutput> TrackableTestableShell::pipe(QString line)
{
    // The local pointer keeps the tracker alive across the suspension and sends the completion to
    // the tracker that got the start, even if the member is reassigned meanwhile.
    auto history = commandTracker;
    const QUuid id = history->queueStart(line);
    // The line is moved away here, so it has to be recorded before this call.
    ShellOutput output = co_await TestableShell::pipe(std::move(line));
    history->queueCompletion(id);
    co_return output;
}

QCoro::Task<ShellOutput> TrackableTestableShell::pipe(QString line, Seconds timeout)
{
    auto history = commandTracker;
    const QUuid id = history->queueStart(line);
    ShellOutput output = co_await TestableShell::pipe(std::move(line), timeout);
    history->queueCompletion(id);
    co_return output;
}

QCoro::Task<ShellRun> TrackableTestableShell::attach(QString line, ShellOutputHandler didReceiveOutput,
                                                     Seconds withTimeout)
{
    auto history = commandTracker;
    const QUuid id = history->queueStart(line);
    ShellRun run = co_await TestableShell::attach(std::move(line), std::move(didReceiveOutput), withTimeout);
    history->queueCompletion(id);
    co_return run;
}
