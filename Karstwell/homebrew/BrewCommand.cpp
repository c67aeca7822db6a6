/*
 * Runs Homebrew command lines for the concrete commands and turns their output into log entries,
 * progress and errors. run() and runRemoval() each build an output handler and pass it to
 * attachAndJudge(), which waits for the shell and throws BrewCommandError on a time-out, a failed
 * start or a bad exit. In run(), each chunk goes through handleOutputLine() to progress() and,
 * when it shows a step, on to report(), which delivers it on the main thread. The log of a run is
 * shared between its handler and the judging code, so an error carries what was printed before it.
 */
#include "homebrew/BrewCommand.h"

#include "core/ErrorText.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ConditionalCommand.h"
#include "homebrew/LogRedaction.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cmath>

namespace {

// Plain seconds in atomics, so a running command can read them while a test sets them. Each value
// is atomic by itself; the pair is not changed as one.
std::atomic<double> installTimeout{900};
std::atomic<double> removalTimeout{300};

// "15 minutes", "5 minutes" or, for a shortened test time-out, its seconds.
QString duration(Seconds span)
{
    const double seconds = span.count();
    // Only whole minutes are shown as minutes: 900 gives "15 minutes", while 90 leaves a remainder
    // of 30 and gives "90 seconds".
    if (std::fmod(seconds, 60) == 0)
        return QStringLiteral("%1 minutes").arg(seconds / 60);
    return QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

Seconds BrewCommandTimeouts::install()
{
    return Seconds(installTimeout);
}

Seconds BrewCommandTimeouts::removal()
{
    return Seconds(removalTimeout);
}

void BrewCommandTimeouts::setForTesting(Seconds install, Seconds removal)
{
    // Zero is kept as a real time-out; only values below zero bring back the default.
    installTimeout = install < 0s ? 900 : install.count();
    removalTimeout = removal < 0s ? 300 : removal.count();
}

QString BrewCommand::versionExports()
{
    // Ends in "; " because brewLine() puts the executable directly behind it without a separator
    // of its own.
    return QStringLiteral("export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_INSTALL_UPGRADE=true; "
                          "export HOMEBREW_NO_INSTALL_CLEANUP=true; export HOMEBREW_NO_ASK=true; ");
}

QString BrewCommand::extensionExports()
{
    return QStringLiteral("export HOMEBREW_NO_INSTALL_UPGRADE=true; export HOMEBREW_NO_INSTALL_CLEANUP=true; "
                          "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_ASK=true; ");
}

QString BrewCommand::brewLine(const QString& exports, const QString& brew, const QString& verb, const QStringList& words,
                              const QString& suffix)
{
    // Only the executable and the words are quoted. The exports, the verb and the suffix reach the
    // shell as they stand, so text that varies belongs in words.
    return exports + shellQuote(brew) + QLatin1Char(' ') + verb + QLatin1Char(' ') + shellQuoteAll(words) + suffix;
}

void BrewCommand::report(const BrewProgressCallback& onProgress, const BrewCommandProgress& progress)
{
    if (!onProgress)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main thread to queue to, so the receiver is called
    // right here.
    if (!app || QThread::currentThread() == app->thread()) {
        onProgress(progress);
        return;
    }
    // The receiver and the progress are captured by value because the queued call runs after this
    // function has returned, when the caller's references may be gone.
    QMetaObject::invokeMethod(app, [onProgress, progress] { onProgress(progress); }, Qt::QueuedConnection);
}

std::optional<QString> BrewCommand::packageName(const QString& chunk)
{
    // Later tests overwrite earlier ones, so with several markers in a chunk the last one tested
    // wins. With both "==> Fetching" and "==> Pouring" present, the name comes from the pouring
    // line, which agrees with the step progress() picks.
    QString pattern;
    if (chunk.contains(QLatin1String("==> Fetching")))
        pattern = QStringLiteral("==> Fetching (\\S+)");
    if (chunk.contains(QLatin1String("==> Downloading")))
        pattern = QStringLiteral("==> Downloading (\\S+)");
    if (chunk.contains(QLatin1String("==> Installing")))
        pattern = QStringLiteral("==> Installing (\\S+)");
    if (chunk.contains(QLatin1String("==> Pouring")))
        pattern = QStringLiteral("==> Pouring (\\S+)");
    if (pattern.isEmpty())
        return std::nullopt;
    const QRegularExpression expression(pattern);
    // Takes the first match in the chunk, up to the next white space: "==> Pouring
    // php-8.4.1.tar.gz" yields "php-8.4.1.tar.gz". A marker with nothing after it yields no name.
    const auto match = expression.match(chunk);
    if (!expression.isValid() || !match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<std::pair<double, QString>> BrewCommand::progress(const QString& chunk)
{
    // The package goes on a second line in brackets, and is left out when the chunk names none.
    const auto step = [&](double fraction, const char* key, bool withPackage) {
        QString text = localized(QLatin1String(key));
        if (withPackage)
            if (const auto name = packageName(chunk))
                text += QStringLiteral("\n(") + *name + QLatin1Char(')');
        return std::make_optional(std::make_pair(fraction, text));
    };
    // Has to come before the general download test: a manifest download carries the same marker
    // and would otherwise report 0.25 instead of 0.1.
    if (chunk.contains(QLatin1String("==> Downloading")) && chunk.contains(QLatin1String("/manifests/")))
        return step(0.1, "varozu.steps.fetching", false);
    // From here the tests go from the latest step back to the earliest, so a chunk holding both
    // "==> Downloading" and "==> Pouring" reports 0.8. The fractions are fixed per marker and know
    // nothing of earlier chunks, so with several packages the value can fall again.
    if (chunk.contains(QLatin1String("==> Summary")))
        return step(0.9, "varozu.steps.summary", false);
    if (chunk.contains(QLatin1String("==> Pouring")))
        return step(0.8, "varozu.steps.pouring", true);
    if (chunk.contains(QLatin1String("==> Installing")))
        return step(0.6, "varozu.steps.installing_package", true);
    if (chunk.contains(QLatin1String("==> Downloading")))
        return step(0.25, "varozu.steps.downloading", true);
    if (chunk.contains(QLatin1String("==> Fetching")))
        return step(0.1, "varozu.steps.fetching", false);
    return std::nullopt;
}

void BrewCommand::handleOutputLine(const QString& chunk, BrewCommandLog& log, const BrewProgressCallback& onProgress,
                                   const QString& title)
{
    if (!chunk.isEmpty())
        log.append(chunk);
    if (const auto step = progress(chunk))
        report(onProgress, BrewCommandProgress{step->first, title, step->second});
}

namespace {

// One streamed run with its time-out; a time-out or a failed start is thrown as the command's
// error, a non-zero status with `failure` as its message.
QCoro::Task<> attachAndJudge(ShellProtocol* shell, QString command, Seconds timeout, QString failure,
                             ShellOutputHandler handler, std::shared_ptr<BrewCommandLog> log, QString timeoutLogLine)
{
    ShellRun run;
    try {
        // The command and the handler are parameters taken by value, so they live in this
        // coroutine until the shell is done. The shell is a bare pointer and must outlive the
        // wait.
        run = co_await shell->attach(command, handler, timeout);
    } catch (const ShellError&) {
        // The command goes into the program's log only in redacted form; the error shown to the
        // user does not contain it.
        Log::err(timeoutLogLine + redactedForLog(command));
        // Appended before the lines are copied into the error, so the time-out note is the last
        // entry the error carries.
        log->append(QStringLiteral("Terminated after timeout (>%1) as decided by Karstwell.").arg(duration(timeout)));
        throw BrewCommandError(QStringLiteral("The command timed out after %1.").arg(duration(timeout)), log->lines());
    } catch (const std::exception& error) {
        Log::err(QStringLiteral("Failed to execute brew command: ") + redactedForLog(command) + QStringLiteral(" - ") +
                 QString::fromUtf8(error.what()));
        throw BrewCommandError(QStringLiteral("Failed to execute command: ") + errorText(error),
                               log->lines());
    }
    // A run ended by a signal counts as failed even if its exit code reads 0.
    if (run.process.exitCode != 0 || run.process.terminatedBySignal)
        throw BrewCommandError(failure, log->lines());
}

} // namespace

QCoro::Task<> BrewCommand::run(ShellProtocol* shell, QString command, BrewProgressCallback onProgress)
{
    auto log = std::make_shared<BrewCommandLog>();
    // Fetched once before the run: the handler then needs only captured values and never touches
    // this command object from the output thread.
    const QString title = getCommandTitle();
    // Logged line by line, so a credential split across two chunks is redacted whole.
    auto logged = std::make_shared<Log::LineBuffer>(Log::Verbosity::performance, "[P] ");
    // The shared pointers are captured by value, so the log and the line buffer exist for as long
    // as any copy of the handler does. Both output streams are treated alike.
    ShellOutputHandler handler = [log, logged, onProgress, title](const QString& chunk, ShellStream) {
        logged->add(chunk);
        handleOutputLine(chunk, *log, onProgress, title);
    };
    const Seconds timeout = BrewCommandTimeouts::install();
    co_await attachAndJudge(shell, command, timeout, QStringLiteral("The command failed to run correctly."), handler,
                            log, QStringLiteral("The `brew` command timed out after %1: ").arg(duration(timeout)));
}

QCoro::Task<> BrewCommand::runRemoval(ShellProtocol* shell, QString command, QString failure)
{
    auto log = std::make_shared<BrewCommandLog>();
    auto logged = std::make_shared<Log::LineBuffer>(Log::Verbosity::performance, "[P] ");
    // Collects output for the error but leaves out progress(), so removals report no steps.
    ShellOutputHandler handler = [log, logged](const QString& chunk, ShellStream) {
        if (!chunk.isEmpty()) {
            logged->add(chunk);
            log->append(chunk);
        }
    };
    const Seconds timeout = BrewCommandTimeouts::removal();
    co_await attachAndJudge(shell, command, timeout, failure, handler, log,
                            QStringLiteral("The `brew remove` command timed out after %1: ").arg(duration(timeout)));
}

QCoro::Task<> BrewCommand::tapAndCheckRequiredTaps(Container* container, ShellProtocol* shell,
                                                    BrewProgressCallback onProgress)
{
    const QStringList taps = BrewDiagnostics::requiredTaps();
    QList<ConditionalCommand> commands;
    for (const QString& tap : taps)
        commands << ConditionalCommand{QStringLiteral("brew tap ") + tap, true};
    // One tap at a time, in list order. A failing tap throws out of run(), so the later taps and
    // the trust check are not reached.
    for (const QString& line : ConditionalCommand::includedCommands(commands))
        co_await run(shell, line, onProgress);

    BrewDiagnostics& diagnostics = BrewDiagnostics::of(container);
    if (!co_await diagnostics.checkTapTrustSupport())
        co_return;
    // The trust check looks only at taps known to be installed, so the listing must be read again
    // after the tap commands above.
    co_await diagnostics.loadInstalledTaps();
    // Loaded explicitly because untrustedRequiredTaps() reads the trust list only if it was never
    // loaded; a tap the user has trusted since then would still look untrusted.
    co_await diagnostics.loadTrustedTaps();
    const QStringList untrusted = co_await diagnostics.untrustedRequiredTaps();
    if (!untrusted.isEmpty())
        throw BrewCommandError(localized(QStringLiteral("varozu.steps.untrusted_tap")).arg(untrusted.join(QStringLiteral(", "))));
}
