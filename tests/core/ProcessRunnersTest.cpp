#include "core/process/ProcessRunners.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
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

TEST(ProcessRunners, TheEndOfTheOutputEndsTheRun)
{
    // A child that keeps the output open is waited for ...
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("echo a; (sleep 0.3; echo b) &")), QStringLiteral("a\nb\n"));
    // ... but a line that closes its output and goes on is not.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(shellRunReturningOutput(QStringLiteral("echo early; exec >&-; sleep 3")), QStringLiteral("early\n"));
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(ProcessRunners, DiscardingRunsTheLineToTheEndOfItsOutput)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    shellRunDiscardingOutput(QStringLiteral("echo ignored; touch '%1'").arg(marker));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST(ProcessRunners, CurrentUserNameIsTheLoginNameWithoutALineBreak)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(currentUserName(), QString::fromLocal8Bit(entry->pw_name));
}

TEST(Measurement, TellsElapsedMillisecondsWithThreeDecimals)
{
    Measurement measurement;
    QThread::usleep(1500);
    const double ms = measurement.milliseconds();
    EXPECT_GE(ms, 1.5);
    EXPECT_LT(ms, 200.0);
    const double thousandths = ms * 1000.0;
    EXPECT_NEAR(thousandths, std::round(thousandths), 1e-6);
}
