#pragma once

#include "core/testing/BatchFakeShellOutput.h"
#include "core/process/ShellProtocol.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <optional>

class TestableFileSystem;

// The shell's scripted double: starts no process and answers every line from its expectations,
// keyed by the exact line. An answer's transactions then change the in-memory file system, the
// answers themselves or the reported PATH, so later lines and file reads see the machine after
// the command. Any thread may call it; streamed runs complete asynchronously on the caller's
// (event-loop) thread, as the real shell does. It lives as long as the container holding it.
class TestableShell : public ShellProtocol
{
public:
    static inline const QString noExpectedOutput = QStringLiteral("No Expected Output");
    static inline const QString defaultPath =
        QStringLiteral("/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");

    // Without a file system no transaction of any kind is ever applied.
    explicit TestableShell(QHash<QString, BatchFakeShellOutput> expectations = {}, bool allowsDelayedCommands = false,
                           QString path = defaultPath, std::shared_ptr<TestableFileSystem> filesystem = nullptr);

    QString PATH() override;
    QHash<QString, QString> exports() const override;
    void setExports(const QHash<QString, QString>& exports) override;

    // Blocks the calling thread for the delays when they are allowed; never slowed down by
    // SLOW_SHELL_MODE.
    ShellOutput sync(const QString& line) override;
    // pipe(line, 60).
    QCoro::Task<ShellOutput> pipe(QString line) override;
    QCoro::Task<ShellOutput> pipe(QString line, double timeout) override;
    // Never fails and does not enforce the time-out. A matched line gets the shared finished
    // process; an unmatched one a process that never ran, no callback and no transactions.
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, double withTimeout) override;
    // Nothing to reload: the PATH is what the double was given.
    QCoro::Task<> reloadEnvPath() override;

    // Carries out the transactions in list order, each completely before the next.
    void apply(const QList<FakeShellTransaction>& transactions);

    std::optional<BatchFakeShellOutput> expectation(const QString& line) const;
    void setExpectation(const QString& line, const BatchFakeShellOutput& output);
    bool allowsDelayedCommands() const;
    void setAllowsDelayedCommands(bool allows);
    void setPath(const QString& path);

    // The process record every matched streamed run returns: /usr/bin/true, exited with 0.
    static const ShellProcess& finishedProcess();

    const std::shared_ptr<TestableFileSystem> filesystem;

private:
    struct MutableState
    {
        QString path;
        bool allowsDelayedCommands = false;
        QHash<QString, BatchFakeShellOutput> expectations;
        QHash<QString, QString> exports;
    };

    void applyToFileSystem(const FakeShellTransaction& transaction);

    // Guards every field of the state; held only to copy a field in or out, never while waiting,
    // calling back or applying transactions.
    mutable std::mutex m_lock;
    MutableState m_state;
};
