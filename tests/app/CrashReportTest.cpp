#include "StartupFixture.h"

#include "app/CrashReporter.h"
#include "core/testing/TestableWebApi.h"
#include "platform/CrashHandler.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <optional>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

using namespace kwtest;

class CrashReports : public StartupFixture
{
protected:
    // The reports go below a data folder of the test's own, as the program finds it.
    CrashReports() { dataHome.emplace("XDG_DATA_HOME", folder.path().toLocal8Bit()); }

    // A child that installs the handler and crashes, as the program would.
    void crashAChild()
    {
        const QString reports = CrashReporter::folder();
        EXPECT_EXIT(
            {
                CrashHandler::install(reports, QStringLiteral("1.0.0 (1)"));
                std::raise(SIGSEGV);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
    }
    QTemporaryDir folder;
    std::optional<ScopedEnv> dataHome;
};

TEST_F(CrashReports, ACrashingChildLeavesAPrivateReportThatTheNextStartFinds)
{
    crashAChild();
    const QStringList pending = CrashHandler::pendingReports(CrashReporter::folder());
    ASSERT_EQ(pending.size(), 1);
    const QString text = CrashHandler::load(pending.first());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Karstwell crash report\nSignal: 11 (SIGSEGV)\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Version: 1.0.0 (1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Backtrace:\n")));
    struct stat report{}, reports{};
    ASSERT_EQ(::stat(QFile::encodeName(pending.first()).constData(), &report), 0);
    ASSERT_EQ(::stat(QFile::encodeName(CrashReporter::folder()).constData(), &reports), 0);
    EXPECT_EQ(report.st_mode & 0777, 0600u);
    EXPECT_EQ(reports.st_mode & 0777, 0700u);
}

TEST_F(CrashReports, OnlyTheHandlersReportsArePendingOldestFirst)
{
    const QString reports = CrashReporter::folder();
    ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/crash-3.txt")));
    const auto write = [&](const QString& name, qint64 secondsAgo) {
        QFile file(reports + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("report");
        ASSERT_TRUE(file.flush()); // a write after the time is set would make it now again
        file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    };
    for (const auto& [name, age] : {std::pair{"crash-new.txt", 10}, {"crash-old.txt", 100}, {"notes.txt", 50},
                                    {"crash-1.log", 50}})
        write(QString::fromLatin1(name), age);
    EXPECT_EQ(CrashHandler::pendingReports(reports),
              QStringList({reports + QStringLiteral("/crash-old.txt"), reports + QStringLiteral("/crash-new.txt")}));
}

TEST_F(CrashReports, DecliningPurgesTheReportAndClosingTheAlertKeepsIt)
{
    crashAChild();
    alertAnswers = {12345}; // closed some other way
    runTask(CrashReporter::promptForPendingReport());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().urgency, KwAlertUrgency::urgentRequestAttention);
    EXPECT_EQ(alerts.first().tertiary, QString());
    EXPECT_EQ(CrashHandler::pendingReports(CrashReporter::folder()).size(), 1);

    alertAnswers = {KwAlert::secondButton};
    runTask(CrashReporter::promptForPendingReport());
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] The user has chosen not to send the report.")));
    EXPECT_TRUE(CrashHandler::pendingReports(CrashReporter::folder()).isEmpty());
}

TEST_F(CrashReports, AReportThatDidNotReachTheEndpointIsKeptForTheNextLaunch)
{
    TestableConfigurationLoader::apply(configuration, *container);
    crashAChild();
    alertAnswers = {KwAlert::firstButton};
    runTask(CrashReporter::promptForPendingReport()); // the demo machine has no crash endpoint
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Failed to send crash report: ")) ||
                log.contains(QStringLiteral("[CrashReporter] Client error when sending crash report: ")));
    EXPECT_EQ(CrashHandler::pendingReports(CrashReporter::folder()).size(), 1);
}

// A pending report is read as every user file is: one that is a link (to a device or to another
// file), a FIFO or too large is set aside with a log line, and the real one is still offered.
TEST_F(CrashReports, AReportThatBreaksTheFileRuleIsSetAsideAndTheNextOneIsOffered)
{
    crashAChild();
    const QString reports = CrashReporter::folder();
    const QStringList real = CrashHandler::pendingReports(reports);
    ASSERT_EQ(real.size(), 1);
    const QString outside = folder.filePath(QStringLiteral("id_ed25519"));
    {
        QFile key(outside);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    }
    const QString zero = reports + QStringLiteral("/crash-0-zero.txt");
    const QString link = reports + QStringLiteral("/crash-0-link.txt");
    const QString fifo = reports + QStringLiteral("/crash-0-fifo.txt");
    const QString large = reports + QStringLiteral("/crash-0-large.txt");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(CrashHandler::maximumReportSize + 1, 'x'));
    }
    // All older than the real report, so that they come first.
    for (const QString& path : {zero, link, fifo, large}) {
        const timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    EXPECT_EQ(CrashHandler::pendingReports(reports).size(), 5);

    alertAnswers = {KwAlert::secondButton};
    runTask(CrashReporter::promptForPendingReport());
    ASSERT_EQ(alerts.size(), 1) << "the real report is offered";
    EXPECT_TRUE(CrashHandler::pendingReports(reports).isEmpty());
    for (const QString& path : {zero, link, fifo, large}) {
        struct stat info{};
        EXPECT_EQ(::lstat(QFile::encodeName(path + QStringLiteral(".set-aside")).constData(), &info), 0)
            << path.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] A pending report was set aside, not offered: ") + path))
            << path.toStdString();
    }
    QFile key(outside);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
}

TEST(CrashResponses, EachKindOfAnswerIsLoggedAndOnlyTwoHundredsCountAsSent)
{
    Log::shared().setVerbosity(Log::Verbosity::info);
    Log::Capture log;
    const auto answer = [](int code) { return std::optional<WebApiResponse>(WebApiResponse{code, {}, QByteArray()}); };
    EXPECT_TRUE(CrashReporter::handleResponse(answer(201), {}));
    EXPECT_FALSE(CrashReporter::handleResponse(answer(404), {}));
    EXPECT_FALSE(CrashReporter::handleResponse(answer(503), {}));
    EXPECT_FALSE(CrashReporter::handleResponse(answer(302), {}));
    EXPECT_FALSE(CrashReporter::handleResponse(std::nullopt, QStringLiteral("timedOut")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Crash report sent successfully!")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Client error when sending crash report: 404")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Server error when sending crash report: 503")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Unexpected response code: 302")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CrashReporter] Failed to send crash report: timedOut")));
    Log::shared().setVerbosity(Log::Verbosity::warning);
}

TEST(CrashReporterDebugger, AProcessIsSeenAsDebuggedOnlyWhileSomethingTracesIt)
{
    const auto childSees = [](bool traced) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(2);
            ::_exit(CrashReporter::isDebuggerAttached() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childSees(false), 0);
    const int traced = childSees(true);
    if (traced == 2)
        GTEST_SKIP() << "this machine does not let a process be traced";
    EXPECT_EQ(traced, 1);
}
