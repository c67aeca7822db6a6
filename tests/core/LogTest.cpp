/*
 * Checks the shared logger by what reaches descriptor 1 and what ends up in the session log file,
 * and then the start-up lines of SystemContext. A StdoutCapture swaps the process's standard
 * output for a temporary file, and asking it for its lines ends the capture. The logger is one
 * object for the whole process, so the LogTest fixture resets it after each test. The file tests
 * build on LogFileTest, whose temporary home, production run policy and bound container must be in
 * place before cli() raises the level and thereby has the file prepared.
 */
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/SystemContext.h"
#include "core/testing/TestableFileSystem.h"
#include "support/ScopedRunPolicy.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Whatever the process writes to standard output while it lives (a file, not a pipe, so that
// a long capture cannot block the writer).
class StdoutCapture
{
public:
    StdoutCapture()
    {
        // Text still in the stdio buffer belongs to the time before the capture; unflushed, it
        // would land in the temporary file and show up as a captured line.
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = ::dup(1);
        ::dup2(fileno(m_file), 1);
    }
    ~StdoutCapture() { finish(); }

    // Ends the capture, so later output goes to the real standard output again, and a second call
    // returns the same text. A final line break leaves an empty last part, which is dropped:
    // "a\nb\n" splits into "a", "b" and "" and yields two lines, while no output at all yields an
    // empty list.
    QStringList lines()
    {
        finish();
        QStringList result = m_text.split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private:
    void finish()
    {
        // A null m_file marks a finished capture, so the destructor does nothing after lines() and
        // the saved descriptor is not closed twice.
        if (!m_file)
            return;
        // Must come before descriptor 1 is put back, or captured text still in the buffer would go
        // to the real output.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        // Descriptor 1 was a duplicate of this file's and shared its offset, which now stands at
        // the end of what was written.
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        std::fclose(m_file);
        m_file = nullptr;
        m_text = QString::fromUtf8(bytes);
    }

    std::FILE* m_file = nullptr;
    int m_saved = -1;
    QString m_text;
};

// Leaves the shared logger as a new one after each test.
class LogTest : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so in LogFileTest the home and the
    // container still exist while the logger is reset.
    void TearDown() override { Log::shared().resetForTesting(); }
};

// The session log for real: not a test run as far as the logger can tell, a home of its own
// and a bound container, whose real file system tells whether the log file exists.
class LogFileTest : public LogTest
{
protected:
    // Members are built in declaration order, not in the order of this list: the temporary home
    // comes first, so it is already in force when makeContainer binds the container.
    LogFileTest()
        : m_notUnderTest(kwtest::ScopedRunPolicy::production), m_container(makeContainer()), m_scoped(m_container)
    {
    }

    static std::shared_ptr<Container> makeContainer()
    {
        auto container = std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/bash"));
        container->bind(true, false);
        return container;
    }

    QString logFile() const { return home.file(QStringLiteral(".config/karstwell/last_session.log")); }
    // The marker text keeps a file that cannot be opened apart from an empty one, which the tests
    // compare with an empty array.
    QByteArray logContents() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Setting this level is what prepares the file, on each call and not just on a change of
    // level. The capture keeps anything printed on the way out of the test's output.
    void cli()
    {
        StdoutCapture quiet;
        Log::shared().setVerbosity(Log::Verbosity::cli);
    }

    kwtest::TempHome home;
    kwtest::ScopedRunPolicy m_notUnderTest;
    std::shared_ptr<Container> m_container;
    App::ScopedContainer m_scoped;
};

} // namespace

// --- levels ------------------------------------------------------------------------------------

struct LevelCase
{
    Log::Verbosity verbosity;
    QStringList printed;
};

class LogLevels : public LogTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(LogLevels, EachMessagePrintsWhenItsLevelIsActive)
{
    // Set before the capture starts, so that nothing printed by the switch itself counts as a
    // message.
    Log::shared().setVerbosity(GetParam().verbosity);
    StdoutCapture out;
    Log::err(QStringLiteral("error"));
    Log::warn(QStringLiteral("warning"));
    Log::info(QStringLiteral("info"));
    Log::perf(QStringLiteral("perf"));
    Log::separator(Log::Verbosity::info);
    Log::shared().line(QStringLiteral("line"));
    EXPECT_EQ(out.lines(), GetParam().printed);
}

const QString kSeparator(34, QLatin1Char('='));

// The separator is asked for at info level, so it appears from info upwards, while line() prints
// even at the lowest level. The performance and cli rows are equal because cli differs in the
// file, not in what is printed.
INSTANTIATE_TEST_SUITE_P(
    Verbosities, LogLevels,
    ::testing::Values(
        LevelCase{Log::Verbosity::always, {"line"}},
        LevelCase{Log::Verbosity::error, {"[E] error", "line"}},
        LevelCase{Log::Verbosity::warning, {"[E] error", "[W] warning", "line"}},
        LevelCase{Log::Verbosity::info, {"[E] error", "[W] warning", "info", kSeparator, "line"}},
        LevelCase{Log::Verbosity::performance, {"[E] error", "[W] warning", "info", "[P] perf", kSeparator, "line"}},
        LevelCase{Log::Verbosity::cli, {"[E] error", "[W] warning", "info", "[P] perf", kSeparator, "line"}}));

TEST_F(LogTest, TheDefaultIsWarning)
{
    EXPECT_EQ(Log::shared().verbosity(), Log::Verbosity::warning);
}

TEST_F(LogTest, ItemsThatAreNotTextArePrintedByTheirDescription)
{
    StdoutCapture out;
    Log::warn(42);
    Log::err(2.5);
    EXPECT_EQ(out.lines(), (QStringList{QStringLiteral("[W] 42"), QStringLiteral("[E] 2.5")}));
}

TEST(LogVerbosity, RawValuesAboveFiveMakeNoLevel)
{
    for (int raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(Log::verbosityFromRaw(raw).value_or(Log::Verbosity::always), static_cast<Log::Verbosity>(raw));
    EXPECT_FALSE(Log::verbosityFromRaw(6));
    EXPECT_FALSE(Log::verbosityFromRaw(-1));
}

// Has the same kind of home and container as LogFileTest but leaves the run policy alone, so the
// policy is what makes the difference. Not even the folder for the log may appear.
TEST_F(LogTest, UnderTestsCliWritesNoFileButStillPrints)
{
    kwtest::TempHome home;
    auto container = std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/bash"));
    container->bind(true, false);
    App::ScopedContainer scoped(container);

    Log::shared().setVerbosity(Log::Verbosity::cli);
    StdoutCapture out;
    Log::err(QStringLiteral("still printed"));
    EXPECT_EQ(out.lines(), QStringList{QStringLiteral("[E] still printed")});
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral(".config/karstwell"))));
}

// --- the session log file --------------------------------------------------------------------

TEST_F(LogFileTest, CliPreparesAnEmptyFileThatOnlyTheUserCanRead)
{
    cli();
    ASSERT_TRUE(QFileInfo(logFile()).isFile());
    EXPECT_EQ(logContents(), QByteArray());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner and nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, EveryActiveMessageIsAppendedAsOneLine)
{
    cli();
    {
        StdoutCapture quiet;
        Log::err(QStringLiteral("one"));
        Log::info(QStringLiteral("two"));
        Log::shared().line(QStringLiteral("three"));
        Log::perf(QStringLiteral("four"));
        Log::separator(Log::Verbosity::info);
        Log::warn(QStringLiteral("caf\u00e9"));
    }
    // The file holds the same text as the output, in call order and as UTF-8: U+00E9 becomes the
    // two bytes C3 A9.
    EXPECT_EQ(logContents(), QByteArray("[E] one\ntwo\nthree\n[P] four\n") + kSeparator.toUtf8()
                                 + QByteArray("\n[W] caf\xC3\xA9\n"));
}

TEST_F(LogFileTest, PreparingAgainEmptiesTheFile)
{
    cli();
    {
        StdoutCapture quiet;
        Log::err(QStringLiteral("from before"));
    }
    cli();
    EXPECT_EQ(logContents(), QByteArray());
}

TEST_F(LogFileTest, BelowCliNothingReachesTheFile)
{
    cli();
    Log::shared().setVerbosity(Log::Verbosity::performance);
    StdoutCapture out;
    Log::perf(QStringLiteral("printed only"));
    EXPECT_EQ(out.lines(), QStringList{QStringLiteral("[P] printed only")});
    EXPECT_EQ(logContents(), QByteArray());
}

TEST_F(LogFileTest, AFileRemovedDuringTheSessionIsNotMadeAgain)
{
    cli();
    ASSERT_TRUE(QFile::remove(logFile()));
    {
        StdoutCapture quiet;
        Log::err(QStringLiteral("dropped"));
    }
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(LogFileTest, TheSessionLogIsTheRealFileWhateverTheContainersFileSystem)
{
    // Under a test configuration the container's files are in memory; the session log is not.
    for (const bool withFiles : {false, true}) {
        SCOPED_TRACE(withFiles ? "in-memory file system" : "no file system");
        if (withFiles)
            m_container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/fake/home"));
        else
            m_container->filesystem.reset();
        // Prepares the file afresh in each pass, so the second pass finds its own line and not
        // two.
        cli();
        {
            StdoutCapture quiet;
            Log::err(QStringLiteral("kept"));
        }
        EXPECT_EQ(logContents(), QByteArray("[E] kept\n"));
    }
}

// SIGKILL lets no destructor run and no stdio buffer be flushed, so a line survives only if it has
// left the process by the time the logging call returns.
TEST_F(LogFileTest, ALineLoggedIsKeptWhenTheProgramIsKilledRightAfter)
{
    cli();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        for (int i = 0; i < 1000; ++i)
            Log::err(QStringLiteral("line %1").arg(i));
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Each of the 1000 lines ends in a line break, so the split gives 1001 parts, the last one
    // empty, and index 999 holds the final message.
    const QList<QByteArray> lines = logContents().split('\n');
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines[999], QByteArray("[E] line 999"));
}

TEST_F(LogFileTest, LinesFromManyThreadsArriveWholeAndOnce)
{
    cli();
    constexpr int threads = 8;
    constexpr int perThread = 200;
    {
        StdoutCapture quiet;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    Log::err(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
        for (std::thread& w : writers)
            w.join();
    }
    const QList<QByteArray> lines = logContents().split('\n');
    ASSERT_EQ(lines.size(), threads * perThread + 1); // the last line break ends an empty rest
    // Holds, for each thread, the line number expected next. Threads may interleave freely, but
    // each one's own lines must count up from 0 without gaps or repeats.
    QVector<int> next(threads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 5) << line.toStdString();
        const int t = parts[2].toInt();
        EXPECT_EQ(parts[4].toInt(), next[t]++) << "lines of one thread out of order";
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], perThread);
}

// --- the system context's start-up lines -----------------------------------------------------

TEST_F(LogTest, TheSystemContextNamesArchitectureAndShellOutsideTests)
{
    // Without the production policy SystemContext writes nothing, as the next test shows.
    kwtest::ScopedRunPolicy notUnderTest(kwtest::ScopedRunPolicy::production);
    Log::shared().setVerbosity(Log::Verbosity::always); // written at every level
    StdoutCapture out;
    SystemContext usable(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    // This shell does not exist, so the context reports /bin/zsh in its place, while /bin/bash
    // above is kept.
    SystemContext missing(QStringLiteral("x86_64"), QStringLiteral("/nonexistent/shell"));
    EXPECT_EQ(out.lines(), (QStringList{QStringLiteral("Karstwell is running with the architecture: arm64"),
                                        QStringLiteral("Using the following resolved shell: /bin/bash"),
                                        QStringLiteral("Karstwell is running with the architecture: x86_64"),
                                        QStringLiteral("Using the following resolved shell: /bin/zsh")}));
}

TEST_F(LogTest, UnderTestsTheSystemContextWritesNothing)
{
    Log::shared().setVerbosity(Log::Verbosity::cli);
    StdoutCapture out;
    SystemContext context(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    SystemContext fromTheSystem;
    EXPECT_EQ(out.lines(), QStringList());
    EXPECT_FALSE(fromTheSystem.architecture.isEmpty());
}
