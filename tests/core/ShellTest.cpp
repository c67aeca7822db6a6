/*
 * Runs real command lines through RealShell and checks the text, log lines, timing and leftover
 * processes that result. The tests cover three ways to run a line: sync blocks, while pipe and
 * attach are coroutines driven to their end by runTask. Small coroutine wrappers turn an attach
 * result or exception into a plain value and measure the time, and a locked chunk log gathers what
 * a streaming handler receives. Log checks use a capture that must exist before the run, and some
 * tests first raise the verbosity of the shared log. The last tests feed the output decoder and
 * the stream's JSON form directly, without any process.
 */
#include "core/Log.h"
#include "core/process/RealShell.h"
#include "core/process/ShellOutputBuffer.h"
#include "core/JsonDecodingError.h"
#include "platform/Platform.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>

namespace {

// The tests compare this folder only as text at the front of PATH, so nothing has to exist there.
const QString kBin = QStringLiteral("/kw-test/bin");

RealShell makeShell()
{
    return RealShell(kBin, QStringLiteral("/bin/false"));
}

struct Chunk
{
    QString text;
    ShellStream stream;
    // Noted at the moment of delivery, because the thread can't be told from the chunk afterwards.
    bool onMainThread;
};

// Collects the chunks of a streamed run; the handler runs on the run's own thread.
struct ChunkLog
{
    // Guards the list, which the handler fills from another thread than the one that reads it.
    std::mutex lock;
    QList<Chunk> chunks;

    ShellOutputHandler handler()
    {
        // The handler keeps a pointer to this log, so the log must outlive the run it is passed
        // to.
        QThread* main = QCoreApplication::instance()->thread();
        return [this, main](const QString& text, ShellStream stream) {
            std::scoped_lock guard(lock);
            chunks.append({text, stream, QThread::currentThread() == main});
        };
    }
    // Gives one stream's text regardless of where the reads happened to cut it. Use it when the
    // chunk borders depend on timing.
    QString joined(ShellStream stream)
    {
        std::scoped_lock guard(lock);
        QString all;
        for (const Chunk& c : chunks)
            if (c.stream == stream)
                all += c.text;
        return all;
    }
    // Keeps the chunk borders, for tests in which the cut itself matters.
    QStringList texts(ShellStream stream)
    {
        std::scoped_lock guard(lock);
        QStringList list;
        for (const Chunk& c : chunks)
            if (c.stream == stream)
                list << c.text;
        return list;
    }
};

// A run that returned fills the first field and leaves the error empty. A run that threw leaves
// the first field unset, which the tests check before they look inside.
struct TimedOutcome
{
    std::optional<ShellRun> run;
    QString error;
    qint64 elapsedMs = 0;
};

// The line and the handler are taken by value so that they live in the coroutine's frame while it
// is suspended. The shell is only pointed to and must outlive the task.
QCoro::Task<TimedOutcome> attachTimed(RealShell* shell, QString line, ShellOutputHandler handler, Seconds timeout)
{
    TimedOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        outcome.run = co_await shell->attach(line, handler, timeout);
    } catch (const ShellError&) {
        // Handlers are tried in order, so this one stands before the general one. The fixed word
        // lets a test tell this error from every other exception.
        outcome.error = QStringLiteral("ShellError");
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    // Taken after the handlers, so a time-out is measured just like a normal end.
    outcome.elapsedMs = timer.elapsed();
    co_return outcome;
}

// Catches nothing: an exception from pipe would reach the test. The tests expect pipe to turn
// failures into empty output instead.
QCoro::Task<std::pair<ShellOutput, qint64>> pipeTimed(RealShell* shell, QString line, Seconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    ShellOutput output = co_await shell->pipe(line, timeout);
    co_return std::make_pair(output, timer.elapsed());
}

using kwtest::processGone;
using kwtest::readPid;
using kwtest::waitUntilGone;

// Raises the shared log's verbosity for as long as the object lives. The destructor restores it
// even when an assertion leaves the test early, so later tests don't inherit the setting.
class CliVerbosity
{
public:
    CliVerbosity() { Log::shared().setVerbosity(Log::Verbosity::cli); }
    ~CliVerbosity() { Log::shared().resetForTesting(); }
};

} // namespace

// --- synchronous and piped runs -------------------------------------------------------------

struct SplitCase
{
    const char* line;
    const char* out;
    const char* err;
};

class ShellOutputSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(ShellOutputSplit, SyncAndPipeSeparateTheStreams)
{
    RealShell shell = makeShell();
    const SplitCase& c = GetParam();
    const ShellOutput expected{QString::fromUtf8(c.out), QString::fromUtf8(c.err)};
    EXPECT_EQ(shell.sync(QString::fromUtf8(c.line)), expected);
    EXPECT_EQ(kwtest::runTask(shell.pipe(QString::fromUtf8(c.line))), expected);
}

// The doubled backslashes leave the octal escapes for the shell's printf, which writes the bytes
// C3 A9. These must come back decoded as the single character é.
INSTANTIATE_TEST_SUITE_P(Lines, ShellOutputSplit,
                         ::testing::Values(SplitCase{"echo hi", "hi\n", ""},
                                           SplitCase{"echo oops >&2", "", "oops\n"},
                                           SplitCase{"echo a; echo b >&2; echo c", "a\nc\n", "b\n"},
                                           // A failing line is not a failure: the caller decides.
                                           SplitCase{"echo partial; exit 3", "partial\n", ""},
                                           SplitCase{"printf 'caf\\303\\251'", "caf\u00e9", ""}));

TEST(RealShell, HomebrewBinFolderComesFirstOnPath)
{
    RealShell shell = makeShell();
    const QString path = shell.sync(QStringLiteral("echo \"$PATH\"")).out.trimmed();
    EXPECT_TRUE(path.startsWith(kBin + QLatin1Char(':'))) << path.toStdString();
    // Skips the folder and its colon. What remains must be the program's own PATH, so nothing a
    // login profile does may change it.
    EXPECT_EQ(path.mid(kBin.size() + 1), qEnvironmentVariable("PATH"));
}

TEST(RealShell, AHomebrewBinFolderWithSpacesOrShellCharactersStaysOneFolder)
{
    QTemporaryDir dir;
    // Unquoted, the space would end the assignment and the semicolon would start a second command
    // that creates the marker.
    const QString bin = dir.path() + QStringLiteral("/my bin;touch marker");
    QDir().mkpath(bin);
    QFile tool(bin + QStringLiteral("/kw-tool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho found\n");
    tool.close();
    // The shell finds the tool by searching PATH, and without the execute bit it could not run it.
    tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);

    RealShell shell(bin, QStringLiteral("/bin/false"));
    const QString path = shell.sync(QStringLiteral("cd '%1' && echo \"$PATH\"").arg(dir.path())).out.trimmed();
    EXPECT_TRUE(path.startsWith(bin + QLatin1Char(':'))) << path.toStdString();
    EXPECT_EQ(shell.sync(QStringLiteral("kw-tool")).out, QStringLiteral("found\n"));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/marker")));
}

TEST(RealShell, SyncDrainsBothStreamsTogether)
{
    // Far more than a pipe holds on each stream: reading one after the other would stall.
    RealShell shell = makeShell();
    // Standard error is written in full before standard output starts. A reader waiting for the
    // end of standard output first would leave the shell blocked on a full error pipe.
    const ShellOutput output = shell.sync(
        QStringLiteral("head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"));
    EXPECT_EQ(output.out, QString(300000, QLatin1Char('o')));
    EXPECT_EQ(output.err, QString(300000, QLatin1Char('e')));
}

TEST(RealShell, SyncGivesEmptyTextForOutputThatIsNotUtf8)
{
    RealShell shell = makeShell();
    // The byte FF can't occur in UTF-8. One such byte empties the whole stream, even the valid a
    // and b around it, while the other stream is decoded on its own and keeps its text.
    const ShellOutput output = shell.sync(QStringLiteral("printf 'a\\377b'; echo fine >&2"));
    EXPECT_EQ(output.out, QString());
    EXPECT_EQ(output.err, QStringLiteral("fine\n"));
}

TEST(RealShell, ACrashedLineGivesEmptyOutputAndAnError)
{
    RealShell shell = makeShell();
    // The shell kills itself, so it ends by a signal and not with an exit code. Both streams have
    // text by then, which shows that sync and pipe discard it.
    const QString line = QStringLiteral("echo before; echo more >&2; kill -9 $$");
    const QString message = QStringLiteral("[E] The command `") + line
                            + QStringLiteral("` likely crashed. Returning empty output.");
    {
        // Each run gets its own capture, so its message is counted apart from that of the other
        // run.
        Log::Capture capture;
        EXPECT_EQ(shell.sync(line), ShellOutput::empty());
        EXPECT_EQ(capture.lines(), QStringList{message});
    }
    {
        Log::Capture capture;
        EXPECT_EQ(kwtest::runTask(shell.pipe(line)), ShellOutput::empty());
        EXPECT_EQ(capture.lines(), QStringList{message});
    }
    // attach itself reports the run; the caller looks at how it ended.
    const TimedOutcome outcome = kwtest::runTask(attachTimed(&shell, line, {}, 10s));
    ASSERT_TRUE(outcome.run);
    EXPECT_TRUE(outcome.run->process.terminatedBySignal);
    EXPECT_EQ(outcome.run->output.out, QStringLiteral("before\n"));
}

TEST(RealShell, AtCliEachRunIsLoggedAsOneBlock)
{
    CliVerbosity cli;
    RealShell shell = makeShell();
    // The part of the block that both runs share. The exported folder stands in single quotes,
    // with the old PATH in double quotes after it, and the line itself follows the last &&.
    const QString head = QStringLiteral("\n<~~~~~~~~~~~~~~~~~~~~~~~\n$ ") + shell.launchPath
                         + QStringLiteral(" --noprofile -norc --login -c \"export PATH='") + kBin
                         + QStringLiteral("':\"$PATH\" && ");
    const QString tail = QStringLiteral("~~~~~~~~~~~~~~~~~~~~~~~~>\n");
    {
        Log::Capture capture;
        shell.sync(QStringLiteral("echo hi"));
        EXPECT_EQ(capture.lines(), QStringList{head + QStringLiteral("echo hi\"\n\n[OUT]:\nhi\n") + tail});
    }
    {
        Log::Capture capture;
        kwtest::runTask(shell.pipe(QStringLiteral("echo oops >&2")));
        // The error section appears only when there is error text, as the run above shows. The
        // output heading stays even with nothing below it.
        EXPECT_EQ(capture.lines(),
                  QStringList{head + QStringLiteral("echo oops >&2\"\n\n[OUT]:\n[ERR]:\noops\n") + tail});
    }
}

TEST(RealShell, BelowCliNothingIsLogged)
{
    // No verbosity is raised here, so the test relies on earlier ones having reset the shared log.
    RealShell shell = makeShell();
    Log::Capture capture;
    shell.sync(QStringLiteral("echo hi"));
    kwtest::runTask(shell.pipe(QStringLiteral("echo hi")));
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(RealShell, LogBlockOfAProcessWithoutArguments)
{
    CliVerbosity cli;
    RealShell shell = makeShell();
    Log::Capture capture;
    // Logging needs no real run: a process value built by hand is enough. An empty argument list
    // is still shown as a pair of quotes.
    shell.log(ShellProcess{QStringLiteral("/bin/sh"), {}, 0, false}, ShellOutput{QStringLiteral("x\n"), {}});
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("\n<~~~~~~~~~~~~~~~~~~~~~~~\n$ /bin/sh \"\"\n\n[OUT]:\nx\n"
                                                          "~~~~~~~~~~~~~~~~~~~~~~~~>\n")});
}

TEST(RealShell, TheLauncherAcceptsTheBashOptions)
{
    // The lines are started with bash's options; a launcher that rejects them would give nothing.
    RealShell shell = makeShell();
    EXPECT_EQ(shell.launchPath, platform::shellLauncher());
    // The expansion yields the word only if BASH_VERSION is set and not empty. Another shell would
    // print a bare newline.
    EXPECT_EQ(shell.sync(QStringLiteral("echo ${BASH_VERSION:+bash}")).out, QStringLiteral("bash\n"));
}

// --- exports ----------------------------------------------------------------------------------

TEST(RealShell, WithoutExportsTheRunInheritsTheProgramsEnvironment)
{
    RealShell shell = makeShell();
    // An absent value means inheriting, which is different from an environment that is present but
    // empty.
    EXPECT_FALSE(shell.getShellProcess(QStringLiteral("true")).environment.has_value());
    // Inherited as it is at the moment of the run, not as it was when the shell was made.
    kwtest::ScopedEnv probe("KW_SHELL_PROBE", "fresh value");
    EXPECT_EQ(shell.sync(QStringLiteral("echo \"$KW_SHELL_PROBE\"")).out, QStringLiteral("fresh value\n"));
}

TEST(RealShell, ExportsAreAddedToTheProgramsEnvironment)
{
    RealShell shell = makeShell();
    kwtest::ScopedEnv kept("KW_SHELL_KEPT", "kept");
    kwtest::ScopedEnv replaced("KW_SHELL_REPLACED", "old");
    shell.setExports({{QStringLiteral("A"), QStringLiteral("1")},
                      {QStringLiteral("KW_SHELL_REPLACED"), QStringLiteral("new value")}});
    EXPECT_EQ(shell.exports().value(QStringLiteral("A")), QStringLiteral("1"));

    // The grep counts how often the replaced name occurs in the environment. The expected 1 shows
    // that the export takes the old entry's place and does not stand beside it.
    const QString line = QStringLiteral("echo \"$A|$KW_SHELL_KEPT|$KW_SHELL_REPLACED|$HOME\"; "
                                        "env | grep -c '^KW_SHELL_REPLACED='");
    const QString expected = QStringLiteral("1|kept|new value|") + qEnvironmentVariable("HOME") + QStringLiteral("\n1\n");
    EXPECT_EQ(shell.sync(line).out, expected);
    EXPECT_EQ(kwtest::runTask(shell.pipe(line)).out, expected);

    // Setting exports replaces the whole set, so an empty one takes back the earlier additions.
    // The form ${A-unset} prints its word only for a variable that is not set at all, so an A left
    // behind as empty would be noticed.
    shell.setExports({});
    EXPECT_EQ(shell.sync(QStringLiteral("echo \"${A-unset}|$KW_SHELL_REPLACED\"")).out, QStringLiteral("unset|old\n"));
}

// --- streamed runs ----------------------------------------------------------------------------

TEST(RealShellAttach, ChunksAreTaggedByStreamAndAddUpToWhatWasWritten)
{
    RealShell shell = makeShell();
    ChunkLog chunks;
    const TimedOutcome outcome = kwtest::runTask(attachTimed(
        &shell, QStringLiteral("echo a; echo b >&2; sleep 0.1; echo c; echo d >&2; exit 4"), chunks.handler(), 10s));
    ASSERT_TRUE(outcome.run) << outcome.error.toStdString();
    EXPECT_EQ(chunks.joined(ShellStream::stdOut), QStringLiteral("a\nc\n"));
    EXPECT_EQ(chunks.joined(ShellStream::stdErr), QStringLiteral("b\nd\n"));
    // Standard output went to the handler only; standard error is kept for failure messages.
    EXPECT_EQ(outcome.run->output.out, QString());
    EXPECT_EQ(outcome.run->output.err, QStringLiteral("b\nd\n"));
    // A non-zero exit code is returned as a value. It does not make attach throw.
    EXPECT_EQ(outcome.run->process.exitCode, 4);
    EXPECT_FALSE(outcome.run->process.terminatedBySignal);
    // The handler must not be expected on the main thread, so one that touches main-thread objects
    // has to pass the work over.
    for (const Chunk& c : chunks.chunks)
        EXPECT_FALSE(c.onMainThread);
}

TEST(RealShellAttach, ACharacterSplitBetweenTwoReadsArrivesWhole)
{
    // The second read lands in the buffer the first one used: the waiting bytes must be kept apart.
    struct Case
    {
        const char* line;
        ShellStream stream;
        QStringList chunks;
        QString whole;
    };
    // The sleep forces two reads. In the first case x and C3 arrive, x is delivered and C3 waits;
    // then A9 and y arrive and give "éy". In the second case the first read completes no
    // character, and no empty chunk is delivered for it, so the handler is called once.
    const Case cases[] = {
        {"printf 'x\\303'; sleep 0.3; printf '\\251y'", ShellStream::stdOut,
         {QStringLiteral("x"), QStringLiteral("\u00e9y")}, QStringLiteral("x\u00e9y")},
        {"printf '\\342\\202'; sleep 0.3; printf '\\254 euro'", ShellStream::stdOut,
         {QStringLiteral("\u20ac euro")}, QStringLiteral("\u20ac euro")},
        {"printf 'x\\303' >&2; sleep 0.3; printf '\\251y' >&2", ShellStream::stdErr,
         {QStringLiteral("x"), QStringLiteral("\u00e9y")}, QStringLiteral("x\u00e9y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RealShell shell = makeShell();
        ChunkLog chunks;
        const TimedOutcome outcome =
            kwtest::runTask(attachTimed(&shell, QString::fromLatin1(c.line), chunks.handler(), 10s));
        ASSERT_TRUE(outcome.run) << outcome.error.toStdString();
        EXPECT_EQ(chunks.texts(c.stream), c.chunks);
        EXPECT_EQ(chunks.joined(c.stream), c.whole);
        // Standard output is handed over only; standard error is kept as well.
        EXPECT_EQ(outcome.run->output.out, QString());
        EXPECT_EQ(outcome.run->output.err, c.stream == ShellStream::stdErr ? c.whole : QString());
    }
}

TEST(RealShellAttach, InvalidBytesBecomeReplacementCharacters)
{
    RealShell shell = makeShell();
    // Without a handler both streams are collected. Unlike sync, attach keeps the valid text
    // around a bad byte: a, FF, b becomes a, U+FFFD, b.
    const TimedOutcome outcome = kwtest::runTask(
        attachTimed(&shell, QStringLiteral("printf 'a\\377b'; printf 'c\\303' >&2"), {}, 10s));
    ASSERT_TRUE(outcome.run) << outcome.error.toStdString();
    EXPECT_EQ(outcome.run->output.out, QStringLiteral("a\ufffdb"));
    // An incomplete character at the very end is decoded too, not lost.
    EXPECT_EQ(outcome.run->output.err, QStringLiteral("c\ufffd"));
}

TEST(RealShellAttach, ATimedOutLineEndsWithEverythingItStarted)
{
    QTemporaryDir dir;
    const QString shellPid = dir.filePath(QStringLiteral("shell.pid"));
    const QString childPid = dir.filePath(QStringLiteral("child.pid"));
    RealShell shell = makeShell();
    ChunkLog chunks;
    // Both pid files are written before "started" is printed, and the final wait keeps the shell
    // alive until the time limit ends it.
    const QString line = QStringLiteral("echo $$ > '%1'; sleep 30 & echo $! > '%2'; echo started; wait")
                             .arg(shellPid, childPid);
    const TimedOutcome outcome = kwtest::runTask(attachTimed(&shell, line, chunks.handler(), 1s));
    EXPECT_EQ(outcome.error, QStringLiteral("ShellError"));
    // The bound lies a little under the limit of 1000 ms to allow for timer tolerance.
    EXPECT_GE(outcome.elapsedMs, 900);
    // What was delivered stays delivered.
    EXPECT_EQ(chunks.joined(ShellStream::stdOut), QStringLiteral("started\n"));

    // The run's own process is gone by the time the caller hears of the time-out; what it
    // started follows.
    const qint64 shellProcess = readPid(shellPid);
    const qint64 child = readPid(childPid);
    // Without a real pid the checks below would say nothing about the processes of this line.
    ASSERT_GT(shellProcess, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(processGone(shellProcess)) << "the timed-out shell was still running when the caller resumed";
    EXPECT_TRUE(waitUntilGone(child)) << "the sleep child of the timed-out line is still running";
}

TEST(RealShellAttach, AChildThatIgnoresTerminationIsEndedAsWell)
{
    QTemporaryDir dir;
    const QString childPid = dir.filePath(QStringLiteral("child.pid"));
    RealShell shell = makeShell();
    // The inner shell ignores TERM, and the sleep it starts inherits that. The outer single quotes
    // leave $$ to the inner shell, so the file holds the child's pid and not that of the outer
    // shell.
    const QString line =
        QStringLiteral("sh -c 'trap \"\" TERM; echo $$ > \"%1\"; sleep 30' & sleep 30").arg(childPid);
    const TimedOutcome outcome = kwtest::runTask(attachTimed(&shell, line, {}, 500ms));
    EXPECT_EQ(outcome.error, QStringLiteral("ShellError"));
    const qint64 child = readPid(childPid);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitUntilGone(child));
}

TEST(RealShellAttach, AnInfiniteTimeOutWaitsForTheExitAndNotForABackgroundChild)
{
    RealShell shell = makeShell();
    // The shell exits at once, but a background child keeps standard output open: the run ends
    // with the shell, as every runner's does.
    const TimedOutcome outcome = kwtest::runTask(attachTimed(
        &shell, QStringLiteral("(sleep 0.6; echo late) & echo early"), {}, noTimeLimit));
    ASSERT_TRUE(outcome.run) << outcome.error.toStdString();
    // The background child writes "late" only after 0.6 seconds, when the run has already ended
    // with its shell, so that text is not part of the output.
    EXPECT_EQ(outcome.run->output.out, QStringLiteral("early\n"));
    // Comparisons with NaN are false, so such a limit needs care. Here it must not cut off a line
    // that takes 0.2 seconds.
    const TimedOutcome nan = kwtest::runTask(
        attachTimed(&shell, QStringLiteral("sleep 0.2; echo ok"), {}, Seconds(std::numeric_limits<double>::quiet_NaN())));
    ASSERT_TRUE(nan.run) << nan.error.toStdString();
    EXPECT_EQ(nan.run->output.out, QStringLiteral("ok\n"));
}

TEST(RealShellAttach, ALauncherThatCannotStartFailsWithoutCallingTheHandler)
{
    // The third argument replaces the launcher. The path doesn't exist, so the failure comes at
    // the start and no line is ever run.
    RealShell shell(kBin, QStringLiteral("/bin/false"), QStringLiteral("/nonexistent/launcher"));
    ChunkLog chunks;
    const TimedOutcome outcome = kwtest::runTask(attachTimed(&shell, QStringLiteral("echo hi"), chunks.handler(), 5s));
    EXPECT_FALSE(outcome.run);
    EXPECT_FALSE(outcome.error.isEmpty());
    // A failed start must stay distinguishable from a time-out, which is reported as ShellError.
    EXPECT_NE(outcome.error, QStringLiteral("ShellError"));
    EXPECT_TRUE(chunks.chunks.isEmpty());

    Log::Capture capture;
    EXPECT_EQ(kwtest::runTask(shell.pipe(QStringLiteral("echo hi"))), ShellOutput::empty());
    // Pipe logs the same error text that attach threw and gives empty output in its place.
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[W] Command failed: echo hi: ") + outcome.error});
    EXPECT_EQ(shell.sync(QStringLiteral("echo hi")), ShellOutput::empty());
}

TEST(RealShellAttach, RunsDoNotWaitForEachOther)
{
    // The first line waits for a file that only the second creates.
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("flag"));
    RealShell shell = makeShell();
    // A QCoro task starts running when it is called, so both lines are under way before either is
    // awaited. If runs were queued, the first would wait for its flag until its 5 seconds were
    // over and give empty output.
    auto first = shell.pipe(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; echo one").arg(flag), 5s);
    auto second = shell.pipe(QStringLiteral("touch '%1'; echo two").arg(flag), 5s);
    // Tasks can be moved but not copied. The second is awaited first, as it is the one that
    // releases the other.
    EXPECT_EQ(kwtest::runTask(std::move(second)).out, QStringLiteral("two\n"));
    EXPECT_EQ(kwtest::runTask(std::move(first)).out, QStringLiteral("one\n"));
}

TEST(RealShellPipe, ATimeOutGivesEmptyOutputAndAWarning)
{
    RealShell shell = makeShell();
    Log::Capture capture;
    // The word "early" is written long before the limit but is dropped: pipe gives no partial
    // output on a time-out. A handler passed to attach would already have received it.
    const auto [output, elapsed] = kwtest::runTask(pipeTimed(&shell, QStringLiteral("echo early; sleep 5"), 1s));
    EXPECT_EQ(output, ShellOutput::empty());
    EXPECT_GE(elapsed, 900);
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[W] Command failed: echo early; sleep 5: timedOut")});
}

TEST(RealShellPipe, WithoutATimeOutALongLineRunsToItsEnd)
{
    RealShell shell = makeShell();
    Log::Capture capture;
    const auto [output, elapsed] = kwtest::runTask(pipeTimed(
        &shell, QStringLiteral("sleep 1.2; echo done"), noTimeLimit));
    EXPECT_EQ(output.out, QStringLiteral("done\n"));
    // Shows that the run really waited for the sleep of 1.2 seconds, with a small margin for the
    // timer.
    EXPECT_GE(elapsed, 1100);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(RealShellAttach, SlowShellModeDelaysAndAnnouncesTheRun)
{
    // Set before the shell is made and kept until the test ends, so it holds for the whole run.
    kwtest::ScopedEnv slow("SLOW_SHELL_MODE", "1");
    CliVerbosity cli; // the announcement is written at info level
    RealShell shell = makeShell();
    Log::Capture capture;
    const TimedOutcome outcome = kwtest::runTask(attachTimed(&shell, QStringLiteral("echo hi"), {}, 10s));
    ASSERT_TRUE(outcome.run);
    // The line itself takes almost no time, so nearly all of these three seconds is the added
    // delay.
    EXPECT_GE(outcome.elapsedMs, 2950);
    ASSERT_FALSE(capture.lines().isEmpty());
    // Only the first line is compared, because at this verbosity the run may log more after its
    // announcement.
    EXPECT_EQ(capture.lines().first(), QStringLiteral("[SLOW SHELL] echo hi"));
}

// --- the streaming decoder --------------------------------------------------------------------

struct DecodeCase
{
    // Becomes part of the test's name, so it must be unique in the list and use only characters
    // that GoogleTest accepts there.
    const char* name;
    std::vector<QByteArray> reads; // an empty read ends the stream
    QStringList expected;          // the text each read completes
};

class ShellOutputBufferDecoding : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ShellOutputBufferDecoding, DeliversWholeCharacters)
{
    ShellOutputBuffer buffer;
    QStringList got;
    QString all;
    for (const QByteArray& read : GetParam().reads) {
        // Each read gives exactly one entry, which is empty when the read completes no character.
        // The number of expected texts therefore equals the number of reads.
        got << buffer.append(read);
        all += got.last();
    }
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(buffer.contents, all);

    // A buffer that does not keep its text hands over the same pieces.
    ShellOutputBuffer passing;
    // Must be set before the first read. Only the storing is switched off: bytes of an unfinished
    // character still have to wait inside the buffer.
    passing.keep = false;
    QStringList handed;
    for (const QByteArray& read : GetParam().reads)
        handed << passing.append(read);
    EXPECT_EQ(handed, got);
    EXPECT_EQ(passing.contents, QString());
}

// In FourByteSplitAfterThree, F0 9F 98 gives nothing and 80 completes the character. In
// IncompleteRestAtTheEnd, E2 82 waits until the empty read turns it into one replacement. ED A0 80
// gives three, since A0 can't follow ED and each byte fails alone. The literal "\xAC" "b" is split
// because b is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Reads, ShellOutputBufferDecoding,
    ::testing::Values(
        DecodeCase{"TwoByteSplit", {"\xC3", "\xA9"}, {"", "\u00e9"}},
        DecodeCase{"ThreeByteSplitTwice", {"a\xE2", "\x82", "\xAC" "b"}, {"a", "", "\u20acb"}},
        DecodeCase{"FourByteSplitAfterThree", {"\xF0\x9F\x98", "\x80"}, {"", "\U0001F600"}},
        DecodeCase{"CompleteCharacterAtTheEnd", {"\xE2\x82\xAC"}, {"\u20ac"}},
        DecodeCase{"IncompleteRestAtTheEnd", {"ok\xE2\x82", ""}, {"ok", "\ufffd"}},
        DecodeCase{"StrayContinuationIsDecodedAtOnce", {"x\x80"}, {"x\ufffd"}},
        DecodeCase{"InvalidLeadIsDecodedAtOnce", {"\xFF"}, {"\ufffd"}},
        // Each ill-formed sequence gives one replacement, and decoding goes on after it.
        DecodeCase{"TruncatedSequenceBeforeText", {"\xE2\x82z"}, {"\ufffdz"}},
        DecodeCase{"SurrogateAndOverlongAreInvalid", {"\xED\xA0\x80|\xC0\xAF"}, {"\ufffd\ufffd\ufffd|\ufffd\ufffd"}},
        DecodeCase{"EndOfStreamAlone", {""}, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellOutputBuffer, ClosedIsSetExactlyByTheEmptyRead)
{
    ShellOutputBuffer buffer;
    buffer.append("a");
    EXPECT_FALSE(buffer.closed);
    buffer.append({});
    EXPECT_TRUE(buffer.closed);
}

// --- values -----------------------------------------------------------------------------------

TEST(ShellStream, JsonHasOneKeyWithAnEmptyObject)
{
    // The compact form has no whitespace, so the bytes can be compared exactly.
    EXPECT_EQ(QJsonDocument(ShellStreams::toJson(ShellStream::stdIn).toObject()).toJson(QJsonDocument::Compact),
              QByteArray("{\"stdIn\":{}}"));
    // Includes all three streams, so a name that is written one way and read another would show up
    // here.
    for (ShellStream s : {ShellStream::stdOut, ShellStream::stdErr, ShellStream::stdIn})
        EXPECT_EQ(ShellStreams::fromJson(ShellStreams::toJson(s)), s);
}

TEST(ShellStream, DecodingRejectsOtherShapes)
{
    // Each key would be valid alone, so only their number can be the reason for the rejection.
    QJsonObject two{{QStringLiteral("stdOut"), QJsonObject()}, {QStringLiteral("stdErr"), QJsonObject()}};
    // Written out by hand because the message is compared too, which EXPECT_THROW does not do.
    try {
        ShellStreams::fromJson(two);
        FAIL() << "two keys decoded";
    } catch (const JsonDecodingError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid number of keys found, expected one."));
    }
    EXPECT_THROW(ShellStreams::fromJson(QJsonObject()), JsonDecodingError);
    // The shape is right, with one key and an empty object, so here it is the unknown name that
    // must be rejected.
    EXPECT_THROW(ShellStreams::fromJson(QJsonObject{{QStringLiteral("stdWhat"), QJsonObject()}}), JsonDecodingError);
}
