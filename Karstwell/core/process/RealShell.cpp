/*
 * Turns a shell line into a launcher call and runs it in one of two ways: sync blocks the calling
 * thread and drains the child there, while attach hands the run to a pool thread and awaits its
 * outcome through a promise. pipe is attach without a handler, with failures turned into a log
 * entry and empty output. Exports are read when a line is prepared; the cached PATH plays no part
 * in that and only answers PATH(). Each of the two has its own mutex.
 */
#include "core/process/RealShell.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellOutputBuffer.h"
#include "core/process/ShellQuote.h"
#include "platform/ChildProcess.h"
#include "platform/Platform.h"

#include <QCoroFuture>
#include <QProcessEnvironment>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using platform::ChildProcess;

namespace {

// Streamed runs can last minutes (a Homebrew install); they get threads of their own instead of
// taking the global pool from short blocking work.
QThreadPool& attachPool()
{
    // Never deleted: QThreadPool's destructor waits for running work, so destroying the pool at
    // exit would hold the program until the last streamed run ended.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // A run beyond the 256th waits in the queue; its time limit starts counting only once its
        // shell has been started.
        p->setMaxThreadCount(256);
        return p;
    }();
    return *pool;
}

QString crashedMessage(const QString& line)
{
    return QStringLiteral("The command `") + line + QStringLiteral("` likely crashed. Returning empty output.");
}

// Whole output of a synchronous run: text only when all of it is valid UTF-8.
QString decodeOrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

ChildProcess::Options optionsFor(const RealShell::PreparedProcess& prepared, bool ownSession)
{
    return ChildProcess::Options{prepared.process.launchPath, prepared.process.arguments, prepared.environment,
                                 true, ownSession};
}

// Call this only after a drain that waited for the exit as well as the end of output; before that
// there is no exit status to copy.
void recordTermination(ShellProcess& process, const ChildProcess& child)
{
    process.exitCode = child.exitCode();
    process.terminatedBySignal = child.terminatedBySignal();
}

// Exactly one of the two is set. attach looks at error first and otherwise dereferences run
// without a check.
struct AttachOutcome
{
    std::optional<ShellRun> run;
    std::exception_ptr error;
};

// The body of one streamed run, on its own thread.
void runAttached(RealShell::PreparedProcess prepared, const ShellOutputHandler& handler, Seconds timeout,
                 const std::shared_ptr<QPromise<AttachOutcome>>& promise)
{
    // Every path through runAttached must call this once, since the coroutine in attach stays
    // suspended until the promise finishes.
    const auto deliver = [&promise](AttachOutcome outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };

    ChildProcess child(optionsFor(prepared, /*ownSession*/ true));
    try {
        child.start();
    } catch (...) {
        // A launch failure travels as a value to the awaiting coroutine; escaping from a pool
        // thread, the exception would end the program.
        deliver({std::nullopt, std::current_exception()});
        return;
    }

    // Standard output can be large (a build log, a dump): a run with a handler hands it over
    // and keeps none of it. Standard error is small and is what failure messages quote.
    ShellOutputBuffer out;
    out.keep = !handler;
    ShellOutputBuffer err;
    std::exception_ptr handlerError;
    const auto drained = child.drain(
        [&](ChildProcess::Channel channel, const QByteArray& data) {
            const bool isOut = channel == ChildProcess::Channel::out;
            // append returns only whole characters. If a read ends after the first byte of "é" (C3
            // A9), that byte is held back, the text is empty and the handler is not called until
            // the next read completes it.
            const QString text = (isOut ? out : err).append(data);
            if (!text.isEmpty() && handler) {
                try {
                    handler(text, isOut ? ShellStream::stdOut : ShellStream::stdErr);
                } catch (...) {
                    // The exception is kept while the drain stops and the shell is ended, then
                    // attach rethrows it to its caller.
                    handlerError = std::current_exception();
                    return false;
                }
            }
            return true;
        },
        ChildProcess::Until::outputEndsAndExited, ChildProcess::deadlineAfter(timeout));

    if (drained == ChildProcess::Drained::done) {
        recordTermination(prepared.process, child);
        deliver({ShellRun{prepared.process, ShellOutput{out.contents, err.contents}}, nullptr});
        return;
    }
    // The run's process has ended by the time the caller hears of the failure, so a caller that
    // retries never meets the abandoned run still at work; what else the line started is swept
    // up afterwards.
    if (!child.interrupt(std::chrono::milliseconds(1000)))
        child.terminate(std::chrono::milliseconds(0));
    deliver({std::nullopt, drained == ChildProcess::Drained::timedOut ? std::make_exception_ptr(ShellError())
                                                                       : handlerError});
    child.terminate();
}

} // namespace

RealShell::RealShell(QString binPath, QString preferredShell)
    : RealShell(std::move(binPath), std::move(preferredShell), platform::shellLauncher())
{
}

RealShell::RealShell(QString b, QString p, QString l)
    : binPath(std::move(b)), preferredShell(std::move(p)), launchPath(std::move(l))
{
}

// Fills the cache from preferredShell once; after that only reloadEnvPath replaces the value, and
// it may ask a different shell.
QString RealShell::PATH()
{
    std::scoped_lock lock(m_pathLock);
    if (!m_PATH)
        m_PATH = getPath(preferredShell, 3s);
    return *m_PATH;
}

QHash<QString, QString> RealShell::exports() const
{
    std::scoped_lock lock(m_exportsLock);
    return m_exports;
}

// Affects lines prepared from now on; a run already prepared keeps the environment it was given.
void RealShell::setExports(const QHash<QString, QString>& exports)
{
    std::scoped_lock lock(m_exportsLock);
    m_exports = exports;
}

RealShell::PreparedProcess RealShell::getShellProcess(const QString& line) const
{
    PreparedProcess prepared;
    prepared.process.launchPath = launchPath;
    // The line goes in unquoted because it is shell code and may hold pipes or redirections.
    // "$PATH" is left for the launched shell to expand, so the bin folder lands in front of
    // whatever that shell has.
    prepared.process.arguments = {QStringLiteral("--noprofile"), QStringLiteral("-norc"), QStringLiteral("--login"),
                         QStringLiteral("-c"),
                         QStringLiteral("export PATH=") + shellQuote(binPath) + QStringLiteral(":\"$PATH\" && ") + line};
    const QHash<QString, QString> extra = exports();
    if (!extra.isEmpty()) {
        // A given environment stands in for the inherited one, so it starts from the program's
        // full set; an export with the same name as an existing variable wins.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        prepared.environment = environment.toStringList();
    }
    return prepared;
}

void RealShell::log(const ShellProcess& process, const ShellOutput& output) const
{
    QString command = process.launchPath;
    if (process.arguments.isEmpty()) {
        command += QStringLiteral(" \"\"");
    } else {
        // Stops before the last argument, which is the whole line after -c and is shown in quotes
        // as one piece.
        for (qsizetype i = 0; i + 1 < process.arguments.size(); ++i)
            command += QLatin1Char(' ') + process.arguments.at(i);
        command += QStringLiteral(" \"") + process.arguments.last() + QLatin1Char('"');
    }
    QString text = QStringLiteral("\n<") + QString(23, QLatin1Char('~')) + QStringLiteral("\n$ ") + command
                   + QStringLiteral("\n\n[OUT]:\n") + output.out;
    if (!output.err.isEmpty())
        text += QStringLiteral("[ERR]:\n") + output.err;
    text += QString(24, QLatin1Char('~')) + QStringLiteral(">\n");
    Log::info(text);
}

// Blocks without a time limit. A launch failure or a signal gives empty output, but a non-zero
// exit code does not: whatever the line printed is returned.
ShellOutput RealShell::sync(const QString& line)
{
    PreparedProcess prepared = getShellProcess(line);
    if (qEnvironmentVariableIsSet("SLOW_SHELL_MODE"))
        std::this_thread::sleep_for(std::chrono::seconds(3));

    ChildProcess child(optionsFor(prepared, /*ownSession*/ false));
    try {
        child.start();
    } catch (const platform::ProcessLaunchError& e) {
        Log::warn(QStringLiteral("Command failed: ") + line + QStringLiteral(": ") + e.message());
        return ShellOutput::empty();
    }
    // Both streams are drained together, so neither can fill up and stall the line.
    QByteArray out;
    QByteArray err;
    // The raw bytes are gathered first and decoded in one go afterwards, so a character split
    // between two reads comes out whole.
    child.drain(
        [&](ChildProcess::Channel channel, const QByteArray& data) {
            (channel == ChildProcess::Channel::out ? out : err) += data;
            return true;
        },
        ChildProcess::Until::outputEndsAndExited, std::nullopt);
    ShellProcess& process = prepared.process;
    recordTermination(process, child);

    if (process.terminatedBySignal) {
        Log::err(crashedMessage(line));
        return ShellOutput::empty();
    }
    const ShellOutput output{decodeOrEmpty(out), decodeOrEmpty(err)};
    if (Log::isCli())
        log(process, output);
    return output;
}

QCoro::Task<ShellOutput> RealShell::pipe(QString line)
{
    return pipe(std::move(line), noTimeLimit);
}

QCoro::Task<ShellOutput> RealShell::pipe(QString line, Seconds timeout)
{
    ShellRun run;
    QString failure;
    try {
        // The empty handler makes the run keep its standard output, which is returned below. A
        // time-out arrives here as a thrown ShellError.
        run = co_await attach(line, ShellOutputHandler(), timeout);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // failure doubles as the error flag, so an exception with an empty message needs a text
        // here; otherwise the default-made run would pass for a success.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        Log::warn(QStringLiteral("Command failed: ") + line + QStringLiteral(": ") + failure);
        co_return ShellOutput::empty();
    }
    if (run.process.terminatedBySignal) {
        Log::err(crashedMessage(line));
        co_return ShellOutput::empty();
    }
    if (Log::isCli())
        log(run.process, run.output);
    co_return run.output;
}

// The arguments are taken by value because the coroutine outlives the call expression. Launch
// failures, time-outs and handler exceptions are thrown to the awaiting caller.
QCoro::Task<ShellRun> RealShell::attach(QString line, ShellOutputHandler didReceiveOutput, Seconds withTimeout)
{
    if (qEnvironmentVariableIsSet("SLOW_SHELL_MODE")) {
        Log::info(QStringLiteral("[SLOW SHELL] ") + line);
        // Unlike the sleep in sync, this pause leaves the thread free.
        co_await delay(3s);
    }
    PreparedProcess prepared = getShellProcess(line);

    // Shared with the pool thread, so the run can still deliver its outcome if this coroutine is
    // destroyed while waiting.
    auto promise = std::make_shared<QPromise<AttachOutcome>>();
    QFuture<AttachOutcome> future = promise->future();
    promise->start();
    attachPool().start([prepared, didReceiveOutput, withTimeout, promise] {
        runAttached(prepared, didReceiveOutput, withTimeout, promise);
    });

    AttachOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.run);
}

QCoro::Task<> RealShell::reloadEnvPath()
{
    QString shell = preferredShell;
    // The shell resolved for the container takes precedence; preferredShell serves only while
    // there is no container.
    if (auto container = ProgramState::shared().container)
        shell = container->systemContext.shell.resolved;
    // The work is made before the co_await: g++ 12 destroys a capturing lambda written inside a
    // co_await operand twice.
    auto lookup = runBlocking([shell] { return RealShell::getPath(shell, 3s); });
    const QString path = co_await std::move(lookup);
    // Locked only after the lookup: readers get the old PATH meanwhile, and a mutex must not be
    // held across a suspension.
    std::scoped_lock lock(m_pathLock);
    m_PATH = path;
}
