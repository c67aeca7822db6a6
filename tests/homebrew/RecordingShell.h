#pragma once

#include "core/process/ShellProtocol.h"

#include <QHash>
#include <QList>
#include <QCoroTimer>
#include <QTimer>
#include <functional>
#include <mutex>

namespace kwtest {

// A shell double for Homebrew lines: records every line in the order it was run and answers each
// from a script keyed by the exact line (or by a prefix), with output chunks, an exit status,
// or a time-out. Unscripted lines print nothing and succeed. Completes asynchronously, as the
// real shell does.
class RecordingShell : public ShellProtocol
{
public:
    struct Answer
    {
        QStringList chunks = {}; // streamed in order (all on standard output)
        QString err = {};
        int exitCode = 0;
        bool timesOut = false;   // attach throws ShellError::timedOut
    };

    void answer(const QString& line, Answer a) { m_answers.insert(line, std::move(a)); }
    void answer(const QString& line, const QString& out, const QString& err = {})
    {
        m_answers.insert(line, Answer{{out}, err});
    }
    // Called with every line as it is run (for a clock that a command moves, say).
    std::function<void(const QString&)> onLine;
    // Lines that start with the prefix, when no exact answer is given.
    void answerPrefix(const QString& prefix, Answer a) { m_prefixAnswers.append({prefix, std::move(a)}); }

    QStringList lines() const
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }
    QList<Seconds> timeouts() const
    {
        std::scoped_lock lock(m_lock);
        return m_timeouts;
    }
    void clear()
    {
        std::scoped_lock lock(m_lock);
        m_lines.clear();
        m_timeouts.clear();
    }

    QString PATH() override { return QStringLiteral("/opt/homebrew/bin:/usr/bin:/bin"); }
    QHash<QString, QString> exports() const override { return m_exports; }
    void setExports(const QHash<QString, QString>& exports) override { m_exports = exports; }

    ShellOutput sync(const QString& line) override
    {
        const Answer a = record(line, -1s);
        return {a.chunks.join(QString()), a.err};
    }
    QCoro::Task<ShellOutput> pipe(QString line) override { return pipe(std::move(line), -1s); }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override
    {
        const Answer a = record(line, timeout);
        co_await later();
        if (a.timesOut)
            co_return ShellOutput{};
        co_return ShellOutput{a.chunks.join(QString()), a.err};
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        const Answer a = record(line, timeout);
        co_await later();
        for (const QString& chunk : a.chunks)
            if (handler)
                handler(chunk, ShellStream::stdOut);
        if (!a.err.isEmpty() && handler)
            handler(a.err, ShellStream::stdErr);
        if (a.timesOut)
            throw ShellError(ShellError::Kind::timedOut);
        ShellRun run;
        run.process.exitCode = a.exitCode;
        run.output = {a.chunks.join(QString()), a.err};
        co_return run;
    }
    QCoro::Task<> reloadEnvPath() override { co_return; }

private:
    static QCoro::Task<> later()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }

    Answer record(const QString& line, Seconds timeout)
    {
        if (onLine)
            onLine(line);
        std::scoped_lock lock(m_lock);
        m_lines << line;
        m_timeouts << timeout;
        if (const auto it = m_answers.constFind(line); it != m_answers.constEnd())
            return *it;
        for (const auto& [prefix, a] : m_prefixAnswers)
            if (line.startsWith(prefix))
                return a;
        return {};
    }

    mutable std::mutex m_lock;
    QStringList m_lines;
    QList<Seconds> m_timeouts;
    QHash<QString, Answer> m_answers;
    QList<std::pair<QString, Answer>> m_prefixAnswers;
    QHash<QString, QString> m_exports;
};

} // namespace kwtest
