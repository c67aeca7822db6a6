#pragma once

#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"

#include <QProcess>
#include <mutex>

namespace kwtest {

// Runs every line through the real /bin/sh and keeps the lines it ran (safe to read from any
// thread), for tests that want the effect of a line on disk rather than a scripted answer.
class SystemShell : public ShellProtocol
{
public:
    struct Options
    {
        // (Every field has an initializer so a designated list may name only some.)
        QString path = {};             // what PATH() answers
        QString workingDirectory = {}; // where each line runs; empty for the test's own
        bool offMainThread = false;    // pipe and attach run the line on a worker thread
    };

    SystemShell() = default;
    explicit SystemShell(Options options) : m_options(std::move(options)) {}

    QString PATH() override { return m_options.path; }
    QHash<QString, QString> exports() const override { return {}; }
    void setExports(const QHash<QString, QString>&) override {}

    ShellOutput sync(const QString& line) override
    {
        {
            std::scoped_lock guard(m_lock);
            m_lines << line;
        }
        QProcess process;
        if (!m_options.workingDirectory.isEmpty())
            process.setWorkingDirectory(m_options.workingDirectory);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        process.waitForFinished(10000);
        return {QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        if (!m_options.offMainThread)
            co_return sync(line);
        // Jobs are named, never temporaries inside co_await: g++ 12 destroys such a capturing
        // lambda twice.
        auto job = [this, line]() { return sync(line); };
        co_return co_await runBlocking(std::move(job));
    }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds) override { return pipe(std::move(line)); }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler, Seconds) override
    {
        ShellRun run;
        run.output = co_await pipe(std::move(line));
        co_return run;
    }
    QCoro::Task<> reloadEnvPath() override { co_return; }

    QStringList lines() const
    {
        std::scoped_lock guard(m_lock);
        return m_lines;
    }
    void clearLines()
    {
        std::scoped_lock guard(m_lock);
        m_lines.clear();
    }

private:
    Options m_options;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace kwtest
