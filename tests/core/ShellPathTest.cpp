/*
 * Obtains the PATH a login shell would give and checks what happens when that shell is slow,
 * silent or missing. Real bash and fish run with start-up files written into the test's home,
 * while small scripts stand in for shells that misbehave. Most of these calls pass a fallback of
 * their own, so the answer shows which source was used, and the captured log shows why. The last
 * part checks RealShell, which keeps the answer for later readers until a reload asks again, by
 * counting the runs of a script.
 */
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/LoginShellPath.h"
#include "core/process/RealShell.h"
#include "platform/Platform.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kFallback = QStringLiteral("/fallback/bin:/usr/bin");

// Makes an executable script in dir and returns its path, or an empty string if the file cannot be
// opened.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("#!/bin/sh\n").toUtf8() + body.toUtf8());
    // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A failed ASSERT leaves this helper only; the calling test records the failure but goes on.
void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Counts line breaks. A file that cannot be opened counts as 0, which is also the count for a
// script that has not run yet.
int lineCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

QString getPathWithFallback(const QString& shell, Seconds timeout, const QString& fallback = kFallback)
{
    return LoginShellPath::getPath(shell, timeout, [fallback] { return fallback; });
}

} // namespace

// --- asking a real login shell ------------------------------------------------------------

class LoginShellPathWithBash : public kwtest::TempHomeTest
{
protected:
    // A bash login shell reads .bash_profile before it carries out its command, so this text can
    // change PATH and print ahead of the answer.
    void profile(const QString& text) { writeFile(home.file(QStringLiteral(".bash_profile")), text); }
};

TEST_F(LoginShellPathWithBash, StartUpFilesShapeTheAnswer)
{
    profile(QStringLiteral("export PATH=/opt/homebrew/bin:$PATH\n"));
    Log::Capture capture;
    const QString path = getPathWithFallback(QStringLiteral("/bin/bash"), 5s);
    // Looks for the folder among the entries instead of comparing the whole text, because the rest
    // of PATH depends on the machine.
    EXPECT_TRUE(path.split(QLatin1Char(':')).contains(QStringLiteral("/opt/homebrew/bin"))) << path.toStdString();
    EXPECT_FALSE(path.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LoginShellPathWithBash, EverythingTheStartUpFilesPrintIsTakenTrimmed)
{
    profile(QStringLiteral("echo '  hello from the profile'\nexport PATH=/opt/homebrew/bin:$PATH\n"));
    const QString path = getPathWithFallback(QStringLiteral("/bin/bash"), 5s);
    // Trimming works on the ends of the whole output. The two blanks before hello go, while the
    // line break between the greeting and the path stays.
    EXPECT_TRUE(path.startsWith(QStringLiteral("hello from the profile\n"))) << path.toStdString();
    EXPECT_TRUE(path.contains(QStringLiteral("/opt/homebrew/bin:")));
}

TEST_F(LoginShellPathWithBash, StartUpFilesThatPrintMoreThanAPipeHoldsDoNotStallTheShell)
{
    // 200000 bytes exceed the usual 64 KiB of a Linux pipe. The shell would block in its start-up
    // file and run into the time-out unless its output is read while it runs.
    profile(QStringLiteral("head -c 200000 /dev/zero | tr '\\0' x; echo\n"));
    Log::Capture capture;
    QElapsedTimer timer;
    timer.start();
    const QString path = getPathWithFallback(QStringLiteral("/bin/bash"), 5s);
    EXPECT_TRUE(path.startsWith(QString(200000, QLatin1Char('x')) + QLatin1Char('\n')));
    EXPECT_FALSE(capture.contains(QStringLiteral("timed out")));
}

using LoginShellPathWithFish = kwtest::TempHomeTest;

TEST_F(LoginShellPathWithFish, FishsPathListIsReadAsFolders)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/fish")))
        GTEST_SKIP() << "fish is not installed";
    // Opening a file for writing does not create missing folders, so the configuration folder has
    // to exist first.
    QDir().mkpath(home.file(QStringLiteral(".config/fish")));
    writeFile(home.file(QStringLiteral(".config/fish/config.fish")),
              QStringLiteral("set -gx PATH /opt/homebrew/bin '/Users/jane/my tools' /usr/bin /bin\n"));
    // fish holds PATH as a list. The folder with a blank in its name shows that entries are joined
    // with colons and not split at blanks. The whole text can be compared because the
    // configuration replaces PATH entirely.
    EXPECT_EQ(getPathWithFallback(QStringLiteral("/usr/bin/fish"), 10s),
              QStringLiteral("/opt/homebrew/bin:/Users/jane/my tools:/usr/bin:/bin"));
}

// --- failures fall back -----------------------------------------------------------------------

TEST(LoginShellPath, AHangingShellIsEndedAtTheTimeOut)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The script leaves its own process id behind before it sleeps, so the test can find that
    // process later. Its 10 seconds are far beyond the limit of one.
    const QString shell = writeScript(dir, QStringLiteral("hang"), QStringLiteral("echo $$ > '%1'\nsleep 10\n").arg(pidFile));
    Log::Capture capture;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(getPathWithFallback(shell, 1s), kFallback);
    EXPECT_GE(timer.elapsed(), 900);
    // Two warnings are expected: the time-out leaves an empty result, which then goes through the
    // same check as a shell that printed nothing.
    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("[W] getPath() timed out after 1.0s \u2014 falling back to system PATH"),
                           QStringLiteral("[W] getPath() returned empty result, using system PATH from path_helper")}));

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // toLongLong gives 0 for text that is not a number, so this also catches an empty or damaged
    // file before the id is used.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(kwtest::waitUntilGone(pid));
}

TEST(LoginShellPath, AShellThatCannotStartFallsBack)
{
    Log::Capture capture;
    EXPECT_EQ(getPathWithFallback(QStringLiteral("/nonexistent/shell"), 3s), kFallback);
    // A failed start logs one warning and not the one about an empty result. The text between the
    // checked beginning and end is the reason for the failure, which is not compared.
    ASSERT_EQ(capture.lines().size(), 1);
    const QString warning = capture.lines().first();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("[W] getPath() failed to run shell at `/nonexistent/shell`: ")));
    EXPECT_TRUE(warning.endsWith(QStringLiteral(". Falling back to system PATH")));
}

TEST(LoginShellPath, AnEmptyAnswerFallsBack)
{
    QTemporaryDir dir;
    // Blanks alone become empty by trimming, so they count as no answer even though the shell ran
    // and exited normally.
    const QString shell = writeScript(dir, QStringLiteral("silent"), QStringLiteral("echo '   '\n"));
    Log::Capture capture;
    EXPECT_EQ(getPathWithFallback(shell, 3s), kFallback);
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("[W] getPath() returned empty result, using system PATH from path_helper")});
}

TEST(LoginShellPath, WithBothSourcesEmptyTheStandardPathIsUsed)
{
    QTemporaryDir dir;
    const QString shell = writeScript(dir, QStringLiteral("silent"), QStringLiteral("exit 0\n"));
    Log::Capture capture;
    // The shell prints nothing and the given fallback is empty, which leaves the platform's
    // standard path as the last resort.
    EXPECT_EQ(getPathWithFallback(shell, 3s, QString()), platform::standardPath());
    EXPECT_FALSE(platform::standardPath().isEmpty());
    EXPECT_EQ(capture.lines().last(), QStringLiteral("[E] System PATH was used as a fallback but is also empty"));
}

TEST(LoginShellPath, TheRealFallbackIsTheSystemPath)
{
    const QString fallback = RealShell::systemPathFromPathHelper();
    // Checked first because the comparison below would also hold if both sides were empty.
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_EQ(RealShell::getPath(QStringLiteral("/nonexistent/shell"), 1s), fallback);
}

struct HelperCase
{
    const char* output;
    const char* path;
};

class PathHelperOutput : public ::testing::TestWithParam<HelperCase>
{
};

TEST_P(PathHelperOutput, TheValueIsBetweenTheFirstTwoDoubleQuotes)
{
    EXPECT_EQ(LoginShellPath::pathFromPathHelperOutput(QString::fromUtf8(GetParam().output)),
              QString::fromUtf8(GetParam().path));
}

// Without a complete pair of double quotes the result is empty, as with PATH=/usr/bin or a quote
// that is not closed. In the text "a"b"c" the second quote ends the value, giving a and not
// everything up to the last quote.
INSTANTIATE_TEST_SUITE_P(Outputs, PathHelperOutput,
                         ::testing::Values(HelperCase{"PATH=\"/usr/local/bin:/usr/bin\"; export PATH;\n", "/usr/local/bin:/usr/bin"},
                                           HelperCase{"PATH=/usr/bin; export PATH;", ""},
                                           HelperCase{"PATH=\"/usr/bin", ""},
                                           HelperCase{"\"a\"b\"c\"", "a"},
                                           HelperCase{"", ""}));

TEST(LoginShellPath, SecondsAreWrittenAsDecimalNumbers)
{
    // A whole number keeps one decimal, while fractions are written without padding: 250 ms is
    // 0.25 and 1500 ms is 1.5.
    EXPECT_EQ(LoginShellPath::secondsText(3s), QStringLiteral("3.0"));
    EXPECT_EQ(LoginShellPath::secondsText(250ms), QStringLiteral("0.25"));
    EXPECT_EQ(LoginShellPath::secondsText(1500ms), QStringLiteral("1.5"));
}

// --- the cache of RealShell -------------------------------------------------------------------

class LoginShellPathCache : public ::testing::Test
{
protected:
    // Makes a shell that adds a line to its own counter file on every run. The pause of 0.3
    // seconds keeps the first run going long enough for other readers to arrive meanwhile.
    QString countingShell(const QString& name, const QString& answer)
    {
        return writeScript(dir, name,
                           QStringLiteral("echo run >> '%1'\nsleep 0.3\necho '%2'\n").arg(counter(name), answer));
    }
    QString counter(const QString& name) const { return dir.filePath(name + QStringLiteral(".runs")); }

    QTemporaryDir dir;
};

TEST_F(LoginShellPathCache, ConcurrentFirstReadersShareOneRun)
{
    RealShell shell(QStringLiteral("/kw-test/bin"), countingShell(QStringLiteral("login"), QStringLiteral("/fake/bin:/usr/bin")));
    // Sized before the threads start, so that each reader assigns its own element and none of them
    // makes the list grow.
    QStringList answers(4);
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&shell, &answers, i] { answers[i] = shell.PATH(); });
    // The test's own thread is the fourth reader, asking while the others may still be waiting for
    // the first run.
    answers[3] = shell.PATH();
    for (std::thread& t : readers)
        t.join();
    for (const QString& answer : answers)
        EXPECT_EQ(answer, QStringLiteral("/fake/bin:/usr/bin"));
    EXPECT_EQ(lineCount(counter(QStringLiteral("login"))), 1);

    // A read after the run has ended is answered from the cache, so the count stays at 1.
    EXPECT_EQ(shell.PATH(), QStringLiteral("/fake/bin:/usr/bin"));
    EXPECT_EQ(lineCount(counter(QStringLiteral("login"))), 1);
}

TEST_F(LoginShellPathCache, ReloadAsksTheResolvedLoginShellAgain)
{
    RealShell shell(QStringLiteral("/kw-test/bin"), countingShell(QStringLiteral("first"), QStringLiteral("/first/bin")));
    EXPECT_EQ(shell.PATH(), QStringLiteral("/first/bin"));

    // The reload asks the login shell of the application's container.
    const QString second = countingShell(QStringLiteral("second"), QStringLiteral("/second/bin"));
    // The container's login shell differs from the one given to the constructor, which makes
    // visible which of the two a reload asks.
    App::ScopedContainer scoped(std::make_shared<Container>(QStringLiteral("x86_64"), second));
    ASSERT_EQ(App::shared().container->systemContext.shell.resolved, second);
    kwtest::runTask(shell.reloadEnvPath());
    EXPECT_EQ(shell.PATH(), QStringLiteral("/second/bin"));
    EXPECT_EQ(lineCount(counter(QStringLiteral("first"))), 1);
    // One run in all: the reload stored the answer, and the PATH() after it did not start the
    // shell again.
    EXPECT_EQ(lineCount(counter(QStringLiteral("second"))), 1);

    kwtest::runTask(shell.reloadEnvPath());
    // A reload does not settle for the cached answer, even when the shell is the same as last
    // time, so the count goes from 1 to 2.
    EXPECT_EQ(lineCount(counter(QStringLiteral("second"))), 2);
}
