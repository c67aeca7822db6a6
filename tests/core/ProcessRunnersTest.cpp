#include "core/process/ProcessRunners.h"
#include "support/RunTask.h"
#include "core/process/RealCommand.h"
#include "core/process/RealShell.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <functional>
#include <vector>
#include <QProcess>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

TEST(ProcessRunners, OutputIsReturnedUntrimmed)
{
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("echo one; echo two")), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("  printf ' padded '")), QStringLiteral(" padded "));
}

TEST(ProcessRunners, StandardErrorIsNotPartOfTheOutput)
{
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("echo only-an-error >&2")), QString());
}

TEST(ProcessRunners, TheLineRunsUnchangedWithTheProgramsEnvironment)
{
    kwtest::ScopedEnv probe("KW_RUNNER_PROBE", "seen");
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("echo \"$KW_RUNNER_PROBE|$PATH\"")),
              QStringLiteral("seen|") + qEnvironmentVariable("PATH") + QLatin1Char('\n'));
}

TEST(ProcessRunners, OutputLargerThanAPipeHoldsArrivesWhole)
{
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("head -c 500000 /dev/zero | tr '\\0' z")).size(), 500000);
}

// Every runner ends a run when the tool itself exits and hands back what it wrote, whether or not
// a child it left in the background still holds the output open.
TEST(ProcessRunners, EveryRunnerReturnsWhenTheToolExitsWithItsOutput)
{
    RealShell shell(QStringLiteral("/kw-test/bin"), QStringLiteral("/bin/false"));
    RealCommand command;
    const std::vector<std::pair<const char*, std::function<QString(const QString&)>>> runners = {
        {"shellRunReturningOutput", [](const QString& line) { return shellRunReturningOutput(line); }},
        {"RealShell::sync", [&](const QString& line) { return shell.sync(line).out; }},
        {"RealShell::pipe with a time-out", [&](const QString& line) { return kwtest::runTask(shell.pipe(line, 5s)).out; }},
        {"RealShell::pipe", [&](const QString& line) { return kwtest::runTask(shell.pipe(line)).out; }},
        {"RealCommand", [&](const QString& line) {
             return command.execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line}, false);
         }},
    };
    for (const auto& [name, run] : runners) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(run(QStringLiteral("echo a; (sleep 3; echo late) &")), QStringLiteral("a\n"));
        // More than a pipe holds, the last of it still in the pipe when the tool exits.
        EXPECT_EQ(run(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' z; (sleep 3) &")).size(), 300000);
        // A tool that closes its output and goes on is waited for.
        timer.restart();
        EXPECT_EQ(run(QStringLiteral("echo early; exec >&-; sleep 0.5")), QStringLiteral("early\n"));
        EXPECT_GE(timer.elapsed(), 450);
    }
}

TEST(ProcessRunners, DiscardingRunsTheLineToTheEndOfItsOutput)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    shellRunDiscardingOutput(QStringLiteral("echo ignored; touch '%1'").arg(marker));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// The name is asked of the user database; it is the one `id -un` prints, without its line end.
TEST(ProcessRunners, CurrentUserNameIsTheLoginNameWithoutALineBreak)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(currentUserName(), QString::fromLocal8Bit(entry->pw_name));
    QProcess id;
    id.start(QStringLiteral("/usr/bin/id"), {QStringLiteral("-un")});
    ASSERT_TRUE(id.waitForFinished(30000));
    EXPECT_EQ(currentUserName() + QLatin1Char('\n'), QString::fromUtf8(id.readAllStandardOutput()));
}

TEST(Measurement, TellsElapsedMillisecondsWithThreeDecimals)
{
    Measurement measurement;
    QThread::usleep(1500);
    const double ms = measurement.milliseconds();
    EXPECT_GE(ms, 1.5);
    EXPECT_LT(ms, 1500.0) << "microseconds would read 1500 or more";
    const double thousandths = ms * 1000.0;
    EXPECT_NEAR(thousandths, std::round(thousandths), 1e-6);
}
