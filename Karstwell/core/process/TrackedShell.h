#pragma once

#include "core/process/CommandTracker.h"
#include "core/process/ShellProtocol.h"

#include <memory>

// Records every run of the wrapped shell in the command history, the line exactly as passed.
// PATH, the exports and reloadEnvPath pass through unrecorded. Callable from any thread.
class TrackedShell : public ShellProtocol
{
public:
    TrackedShell(std::shared_ptr<ShellProtocol> shell, std::shared_ptr<CommandTracker> tracker);

    QString PATH() override;
    QHash<QString, QString> exports() const override;
    void setExports(const QHash<QString, QString>& exports) override;

    ShellOutput sync(const QString& line) override;
    QCoro::Task<ShellOutput> pipe(QString line) override;
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override;
    // A failure of the wrapped run still completes the record and reaches the caller unchanged.
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout) override;
    QCoro::Task<> reloadEnvPath() override;
    bool answersFromMemory() const override { return shell && shell->answersFromMemory(); }

    std::shared_ptr<ShellProtocol> shell;
    std::shared_ptr<CommandTracker> tracker;
};
