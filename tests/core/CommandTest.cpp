/*
 * Tests two ways of running a command: RealCommand, which starts a program and returns its output,
 * and TestableCommand, which answers from a table keyed by the command line. The real tests drive
 * /bin/sh with small scripts and cover trimming, standard error, crashes, unusable output, large
 * output and parallel runs. Failures come back as marker strings in place of the output, so the
 * tests compare against those. Where standard error is not merged, a scope guard keeps the
 * inherited stream quiet.
 */
#include "core/process/CommandProtocol.h"
#include "core/process/RealCommand.h"
#include "core/testing/TestableCommand.h"

#include <QFuture>
#include <QtConcurrent>
#include <fcntl.h>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString sh = QStringLiteral("/bin/sh");

// Passes the script as one argument after -c, so only the started shell interprets it. Each call
// has its own RealCommand, which lets the threaded test below use this helper without sharing an
// object.
QString runSh(const QString& script, bool trim = false, bool withStandardError = false)
{
    RealCommand command;
    return command.execute(sh, {QStringLiteral("-c"), script}, trim, withStandardError);
}

// Sends this process's standard error to /dev/null for a scope, so a tool that inherits it can
// write megabytes without flooding the test log.
class SilencedStandardError
{
public:
    // Keeps a duplicate of the original stream and then points descriptor 2 at /dev/null. Child
    // processes inherit that descriptor. It belongs to the whole process, so other threads are
    // silenced too while the object lives.
    SilencedStandardError() : m_saved(::dup(STDERR_FILENO))
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    // Puts the original stream back on descriptor 2, then closes the duplicate, which would
    // otherwise stay open after every use.
    ~SilencedStandardError()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

struct TrimCase
{
    const char* name;
    const char* format; // printf format producing the tool's output
    const char* written; // that output, as UTF-8
    const char* trimmed;
};

// GoogleTest picks this up by its name and signature, so messages show the case's name instead of
// the raw bytes of the struct.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class RealCommandTrimming : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(RealCommandTrimming, DropsEveryEmptyPieceOnlyWhenAsked)
{
    const TrimCase& c = GetParam();
    // The format lands between single quotes and is read by printf, so it may contain neither a
    // single quote nor a stray percent sign.
    const QString script = QStringLiteral("printf '%1'").arg(QString::fromUtf8(c.format));
    EXPECT_EQ(runSh(script, true), QString::fromUtf8(c.trimmed));
    EXPECT_EQ(runSh(script, false), QString::fromUtf8(c.written));
}

// The escapes are octal bytes: \\342\\200\\250 is E2 80 A8, the UTF-8 form of U+2028, and
// \\302\\205 is U+0085. For trimming, "one\n\ntwo\n" falls into "one", an empty piece, "two" and
// another empty piece; the empty ones go and the rest is joined to "one\ntwo". The names become
// parts of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealCommandTrimming,
    ::testing::Values(
        TrimCase{"TwoLinesWithABlankBetween", "one\\n\\ntwo\\n", "one\n\ntwo\n", "one\ntwo"},
        TrimCase{"OnlyLineBreaks", "\\n\\n\\n", "\n\n\n", ""},
        TrimCase{"CarriageReturnLineFeed", "a\\r\\nb\\r\\n", "a\r\nb\r\n", "a\nb"},
        TrimCase{"VerticalTabAndFormFeed", "a\\vb\\fc", "a\vb\fc", "a\nb\nc"},
        TrimCase{"UnicodeSeparators", "a\\342\\200\\250b\\342\\200\\251c", "a\u2028b\u2029c", "a\nb\nc"},
        TrimCase{"NextLine", "a\\302\\205b", "a\u0085b", "a\nb"},
        TrimCase{"LeadingBlankLines", "\\n\\nx", "\n\nx", "x"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(RealCommand, KeepsTheOutputUnchangedWithoutTrimming)
{
    EXPECT_EQ(runSh(QStringLiteral("printf 'one\\n\\ntwo\\n'")), QStringLiteral("one\n\ntwo\n"));
    // \\303\\251 are the two UTF-8 bytes of "é", which must come back as one character.
    EXPECT_EQ(runSh(QStringLiteral("printf 'caf\\303\\251\\n'")), QStringLiteral("café\n"));
}

TEST(RealCommand, StandardErrorCountsOnlyWhenAskedFor)
{
    const QString script = QStringLiteral("echo 'only on stderr' >&2");
    {
        SilencedStandardError silenced;
        // The script succeeds, but with nothing on standard output the answer is the read failure
        // marker.
        EXPECT_EQ(runSh(script), CommandProtocol::fileHandleReadFailure);
    }
    EXPECT_EQ(runSh(script, false, true), QStringLiteral("only on stderr\n"));
    // Merged into one pipe, in the order the tool wrote them.
    EXPECT_EQ(runSh(QStringLiteral("echo a; echo b >&2; echo c"), true, true), QStringLiteral("a\nb\nc"));
}

TEST(RealCommand, ANonZeroExitStatusStillGivesTheOutput)
{
    // The exit status is not reported to the caller; only the text comes back.
    EXPECT_EQ(runSh(QStringLiteral("echo 'went wrong'; exit 1"), true), QStringLiteral("went wrong"));
}

TEST(RealCommand, AToolKilledBySignalGivesTheSignalMarkerAndOneErrorLine)
{
    testing::internal::CaptureStdout();
    // $$ is the process number of the shell itself, so the started program dies by the signal, not
    // a child of it. The line it wrote beforehand is given up in favour of the marker.
    const QString output = runSh(QStringLiteral("echo written before; kill -9 $$"), true);
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, CommandProtocol::uncaughtSignal);
    // Fixes the marker's exact text, which the comparison with the constant alone would not do.
    EXPECT_EQ(output, QStringLiteral("KARSTWELL_COMMAND_UNCAUGHT_SIGNAL"));
    EXPECT_NE(log.find("[E] The command `/bin/sh w/ args: [\"-c\", \"echo written before; kill -9 $$\"]` likely "
                       "crashed. Returning UNCAUGHT_SIGNAL."),
              std::string::npos)
        << log;
}

TEST(RealCommand, NoUsableOutputGivesTheReadFailureMarker)
{
    EXPECT_EQ(CommandProtocol::fileHandleReadFailure, QStringLiteral("KARSTWELL_FILE_HANDLE_READ_FAILURE"));
    // A tool that succeeds silently gives the same marker as one that cannot be started, so a
    // caller cannot tell them apart by the result.
    EXPECT_EQ(runSh(QStringLiteral("true")), CommandProtocol::fileHandleReadFailure) << "nothing written";
    // Byte 0xFF (octal 377) never occurs in UTF-8. The valid "ok" before it is discarded with the
    // rest.
    EXPECT_EQ(runSh(QStringLiteral("printf 'ok\\377\\n'")), CommandProtocol::fileHandleReadFailure) << "not UTF-8";

    RealCommand command;
    EXPECT_EQ(command.execute(QStringLiteral("/nonexistent/tool"), {}, true), CommandProtocol::fileHandleReadFailure);
    // No PATH lookup: a bare name is not found on PATH.
    ASSERT_FALSE(QFile::exists(QStringLiteral("echo")));
    EXPECT_EQ(command.execute(QStringLiteral("echo"), {QStringLiteral("hi")}, true),
              CommandProtocol::fileHandleReadFailure);
    // Output of nothing but line breaks is a real (empty) answer, not a failure.
    EXPECT_EQ(runSh(QStringLiteral("printf '\\n\\n'"), true), QString());
}

TEST(RealCommand, OutputFarLargerThanAPipeBufferDoesNotBlock)
{
    // 3 MiB is far more than a pipe holds. A runner that waited for the exit before reading would
    // hang, because the tool could not finish writing.
    const int size = 3 * 1024 * 1024;
    // The zero bytes are turned into letters, so both the length and the content can be checked.
    const QString out = runSh(QStringLiteral("head -c %1 /dev/zero | tr '\\000' a").arg(size));
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(out.count(QLatin1Char('a')), size);

    // Megabytes on standard error, merged and not merged.
    const QString noisy = QStringLiteral("head -c %1 /dev/zero | tr '\\000' e >&2; echo done").arg(size);
    const QString merged = runSh(noisy, false, true);
    // The extra 5 characters are "done" and its line break.
    EXPECT_EQ(merged.size(), size + 5);
    EXPECT_TRUE(merged.endsWith(QStringLiteral("done\n")));
    // Needed only from here on: in the merged run above, standard error went into the pipe, while
    // now the tool inherits this process's stream.
    SilencedStandardError silenced;
    EXPECT_EQ(runSh(noisy, true), QStringLiteral("done"));
}

TEST(RealCommand, RunsConcurrentlyFromManyThreads)
{
    QList<QFuture<QString>> runs;
    // The pause makes runs overlap, and i is captured by value so that each one keeps its own
    // number.
    for (int i = 0; i < 8; ++i)
        runs.append(QtConcurrent::run([i] { return runSh(QStringLiteral("sleep 0.2; echo %1").arg(i), true); }));
    // result() waits for its run to finish. Each number must come back from its own run, so
    // mixed-up output would show.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(runs[i].result(), QString::number(i));
}

TEST(RealCommand, TheThreeArgumentFormLeavesStandardErrorOut)
{
    RealCommand command;
    CommandProtocol& runner = command;
    SilencedStandardError silenced;
    EXPECT_EQ(runner.execute(sh, {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}, true),
              QStringLiteral("out"));
}

TEST(TestableCommand, AnswersByTheExactCommandLine)
{
    // A key is the program, a space, then the arguments joined by spaces. The space is there even
    // without arguments, hence "/usr/bin/php ", and an empty first argument leaves two spaces
    // before -v.
    TestableCommand command({
        {QStringLiteral("/usr/bin/php -v"), QStringLiteral("PHP 8.2.0\n\n")},
        {QStringLiteral("/usr/bin/php "), QStringLiteral("no arguments")},
        {QStringLiteral("/usr/bin/php  -v"), QStringLiteral("empty first argument")},
    });
    // Stored text comes back unchanged: the flags are ignored.
    EXPECT_EQ(command.execute(QStringLiteral("/usr/bin/php"), {QStringLiteral("-v")}, true, true),
              QStringLiteral("PHP 8.2.0\n\n"));
    EXPECT_EQ(command.execute(QStringLiteral("/usr/bin/php"), {}, false), QStringLiteral("no arguments"));
    EXPECT_EQ(command.execute(QStringLiteral("/usr/bin/php"), {QString(), QStringLiteral("-v")}, false),
              QStringLiteral("empty first argument"));
    EXPECT_EQ(TestableCommand::commandLine(QStringLiteral("/a"), {}), QStringLiteral("/a "));
}

TEST(TestableCommand, AMissingCommandIsReportedByItsKey)
{
    TestableCommand command;
    testing::internal::CaptureStdout();
    const QString output = command.execute(QStringLiteral("/usr/bin/php"), {QStringLiteral("-m")}, true);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, CommandProtocol::fileHandleReadFailure);
    // The log names the key that was looked up, which is the text to add to the table.
    EXPECT_NE(log.find("`/usr/bin/php -m`"), std::string::npos) << log;

    // Outputs can be added after construction, and the same call then finds its answer.
    command.mergeOutputs({{QStringLiteral("/usr/bin/php -m"), QStringLiteral("[PHP Modules]")}});
    EXPECT_EQ(command.execute(QStringLiteral("/usr/bin/php"), {QStringLiteral("-m")}, true),
              QStringLiteral("[PHP Modules]"));
}
