#pragma once

#include "KwAlert/KwAlert.h"
#include "core/Log.h"
#include "core/process/ShellProtocol.h"
#include "core/testing/FakeFile.h"
#include "platform/Opener.h"
#include "platform/Terminal.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Container;
class SingleInstance;

namespace acceptance {

// Notes every line the program hands the demo machine's shell, as the machine answers it.
class RecordingShell : public ShellProtocol
{
public:
    explicit RecordingShell(std::shared_ptr<ShellProtocol> inner) : m_inner(std::move(inner)) {}
    QString PATH() override { return m_inner->PATH(); }
    QHash<QString, QString> exports() const override { return m_inner->exports(); }
    void setExports(const QHash<QString, QString>& exports) override { m_inner->setExports(exports); }
    ShellOutput sync(const QString& line) override
    {
        note(line);
        if (const auto answer = refusal(line))
            return *answer;
        return m_inner->sync(line);
    }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        note(line);
        if (const auto answer = refusal(line))
            return answered(*answer);
        return m_inner->pipe(std::move(line));
    }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override
    {
        note(line);
        if (const auto answer = refusal(line))
            return answered(*answer);
        return m_inner->pipe(std::move(line), timeout);
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        note(line);
        if (const auto answer = refusal(line))
            return streamed(*answer, std::move(handler));
        return m_inner->attach(std::move(line), std::move(handler), timeout);
    }
    QCoro::Task<> reloadEnvPath() override { return m_inner->reloadEnvPath(); }
    bool answersFromMemory() const override { return m_inner->answersFromMemory(); }

    // The lines so far, with the quotes around each word taken out.
    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }

    // The machine's Homebrew refuses lines containing the text (quotes taken out): they are
    // answered with the output given and change nothing; a streamed one hands that output over
    // and ends with status 1. Until refuseNothing().
    void refuse(const QString& containing, ShellOutput answer)
    {
        QMutexLocker lock(&m_lock);
        m_refused.append({containing, std::move(answer)});
    }
    void refuseNothing()
    {
        QMutexLocker lock(&m_lock);
        m_refused.clear();
    }

private:
    std::optional<ShellOutput> refusal(QString line) const
    {
        line.remove(QLatin1Char('\''));
        QMutexLocker lock(&m_lock);
        for (const auto& [containing, answer] : m_refused)
            if (line.contains(containing))
                return answer;
        return std::nullopt;
    }
    static QCoro::Task<ShellOutput> answered(ShellOutput output) { co_return output; }
    static QCoro::Task<ShellRun> streamed(ShellOutput output, ShellOutputHandler handler)
    {
        if (!output.out.isEmpty())
            handler(output.out, ShellStream::stdOut);
        if (!output.err.isEmpty())
            handler(output.err, ShellStream::stdErr);
        ShellRun run;
        run.process.exitCode = 1;
        run.output = std::move(output);
        co_return run;
    }
    void note(QString line)
    {
        QMutexLocker lock(&m_lock);
        m_lines << line.remove(QLatin1Char('\''));
    }
    mutable QMutex m_lock;
    QStringList m_lines;
    QList<std::pair<QString, ShellOutput>> m_refused;
    std::shared_ptr<ShellProtocol> m_inner;
};

// Karstwell as main() starts it, on the demo machine, with the outside world observed: what the
// desktop was asked to open, the alerts the user saw (answered with their last button, so that
// nothing destructive is confirmed), the notifications, the terminal started, the shell's lines.
struct RunningProgram
{
    static RunningProgram& shared();

    std::shared_ptr<Container> container;
    std::shared_ptr<RecordingShell> shell;
    SingleInstance* instance = nullptr;
    QString socketName;
    QList<KwAlertRequest> alerts;
    // The user answers this many of the next alerts with their first button (confirms them).
    int confirmNext = 0;
    QList<platform::OpenRequest> opened;
    QList<QUrl> browsed;
    QList<platform::TerminalStart> terminals;
    std::unique_ptr<Log::Capture> log;

    // The demo machine's files now.
    FakeFiles files() const;
    // Posted notifications' titles so far.
    QStringList notifications() const;
    // Sends a message as a second start of the program does, over the program's socket.
    bool sendAsSecondStart(const QByteArray& message);
    // Closes every window the program has open and waits until its work has settled.
    void settle();
    // Links the PHP version (major.minor) through the program's own switch, unless it is linked.
    void link(const QString& version);
    // The linked PHP version (major.minor), as the program knows it.
    QString linkedVersion() const;

private:
    RunningProgram();
};

} // namespace acceptance
