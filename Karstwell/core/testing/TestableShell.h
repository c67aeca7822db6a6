#pragma once

#include "core/testing/BatchFakeShellOutput.h"
#include "core/process/ShellProtocol.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <optional>

class DeferredShellAnswers;
class TestableFileSystem;

// The shell's scripted double: starts no process and answers every line from its expectations,
// keyed by the exact line. An answer's transactions then change the in-memory file system, the
// answers themselves or the reported PATH, so later lines and file reads see the machine after
// the command. Any thread may call it; streamed runs complete asynchronously on the caller's
// (event-loop) thread, as the real shell does. A run keeps what it reads (the answers, the PATH,
// the file system) alive by itself, so a run still waiting when the double is replaced or dropped
// finishes against the machine it started on and never reaches into a freed double.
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
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override;
    // Never fails and does not enforce the time-out. A matched line gets the shared finished
    // process; an unmatched one a process that never ran, no callback and no transactions.
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout) override;
    // Nothing to reload: the PATH is what the double was given.
    QCoro::Task<> reloadEnvPath() override;

    // Carries out the transactions in list order, each completely before the next.
    void apply(const QList<FakeShellTransaction>& transactions);

    std::optional<BatchFakeShellOutput> expectation(const QString& line) const;
    void setExpectation(const QString& line, const BatchFakeShellOutput& output);
    // Answers for lines the expectations lack, each decoded when first asked for and then kept as
    // an expectation; one that does not decode is logged and counts as no answer.
    void deferExpectations(std::shared_ptr<const DeferredShellAnswers> answers);
    bool allowsDelayedCommands() const;
    // Unless delays are allowed, which a sync() waits out.
    bool answersFromMemory() const override { return !allowsDelayedCommands(); }
    void setAllowsDelayedCommands(bool allows);
    void setPath(const QString& path);

    // The process record every matched streamed run returns: /usr/bin/true, exited with 0.
    static const ShellProcess& finishedProcess();

    const std::shared_ptr<TestableFileSystem> filesystem;

private:
    // Everything a run reads or changes, shared by the double and every run it started; the lock
    // guards every field and is held only to copy a field in or out, never while waiting, calling
    // back or applying transactions.
    struct SharedState
    {
        mutable std::mutex lock;
        QString path;
        bool allowsDelayedCommands = false;
        QHash<QString, BatchFakeShellOutput> expectations;
        std::shared_ptr<const DeferredShellAnswers> deferred;
        QHash<QString, QString> exports;

        std::optional<BatchFakeShellOutput> expectation(const QString& line);
        void setExpectation(const QString& line, const BatchFakeShellOutput& output);
        bool delayed() const;
    };

    static void apply(SharedState& state, TestableFileSystem* filesystem,
                      const QList<FakeShellTransaction>& transactions);
    static void applyToFileSystem(TestableFileSystem& filesystem, const FakeShellTransaction& transaction);
    // The answer's pieces with any piece that reads a file filled in from the file system.
    static BatchFakeShellOutput resolved(BatchFakeShellOutput batch, TestableFileSystem* filesystem);

    const std::shared_ptr<SharedState> m_state = std::make_shared<SharedState>();
};
