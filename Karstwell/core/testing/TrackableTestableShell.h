#pragma once

#include "core/process/CommandTracker.h"
#include "core/testing/TestableShell.h"

#include <memory>

// The scripted shell that also fills the command history: each call of the four runs gives one
// entry, started before the answer and completed after its last piece and transactions.
// PATH, the exports and reloadEnvPath record nothing.
class TrackableTestableShell : public TestableShell
{
public:
    TrackableTestableShell(std::shared_ptr<CommandTracker> commandTracker,
                           QHash<QString, BatchFakeShellOutput> expectations = {}, bool allowsDelayedCommands = false,
                           QString path = defaultPath, std::shared_ptr<TestableFileSystem> filesystem = nullptr);

    ShellOutput sync(const QString& line) override;
    QCoro::Task<ShellOutput> pipe(QString line) override;
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override;
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout) override;

    std::shared_ptr<CommandTracker> commandTracker;
};
