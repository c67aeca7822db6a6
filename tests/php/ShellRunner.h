#pragma once

#include "core/RunBlocking.h"
#include "core/ShellProtocol.h"

#include <QProcess>
#include <mutex>

namespace kwtest {

// Runs every line through the real /bin/sh, off the main thread, and keeps the lines it ran.
class ShellRunner : public ShellProtocol
{
public:
    explicit ShellRunner(QString path = QStringLiteral("/usr/bin:/bin")) : m_path(std::move(path)) {}

    QString PATH() override { return m_path; }
    QHash<QString, QString> exports() const override { return {}; }
    void setExports(const QHash<QString, QString>&) override {}

    ShellOutput sync(const QString& line) override
    {
        {
            std::scoped_lock guard(m_lock);
            m_lines << line;
        }
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        process.waitForFinished(10000);
        return {QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        // Jobs are named, never temporaries inside co_await: g++ 12 destroys such a capturing
        // lambda twice.
        auto job = [this, line]() { return sync(line); };
        co_return co_await runBlocking(std::move(job));
    }
    QCoro::Task<ShellOutput> pipe(QString line, double) override { return pipe(std::move(line)); }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler, double) override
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

private:
    QString m_path;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace kwtest
