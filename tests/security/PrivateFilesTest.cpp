// The files that may hold a secret (the session log, the settings, crash reports) are the user's
// alone from their first moment: another user who watches for them, in a home others may enter,
// reads nothing.
#include "core/Log.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "platform/CrashHandler.h"
#include "platform/PrivateFolder.h"
#include "support/RunTask.h"
#include "support/ScopedRunPolicy.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool canRunAsAnotherUser()
{
    return ::getuid() == 0 && QFile::exists("/usr/bin/setpriv") && QFile::exists("/usr/bin/python3");
}

// Another user (nobody) who tries to open `path` from before it exists until told to stop, and
// once it has it open reads everything that is written to it.
class ForeignReader
{
public:
    explicit ForeignReader(const QString& path)
    {
        ::chmod(QFile::encodeName(m_out.path()).constData(), 0777);
        const QString script = QStringLiteral(
            "import os,sys,time\n"
            "path,out,stop=sys.argv[1:4]\n"
            "got=b''\n"
            "fd=None\n"
            "print('ready',flush=True)\n"
            "while not os.path.exists(stop):\n"
            "    if fd is None:\n"
            "        try:\n"
            "            fd=os.open(path,os.O_RDONLY|os.O_NONBLOCK)\n"
            "        except OSError:\n"
            "            continue\n"
            "    chunk=os.read(fd,65536)\n"
            "    if chunk:\n"
            "        got+=chunk\n"
            "    else:\n"
            "        time.sleep(0.001)\n"
            "if fd is not None:\n"
            "    got+=os.read(fd,1<<20)\n"
            "open(out,'wb').write(got)\n");
        m_process.start(QStringLiteral("/usr/bin/setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script, path, outFile(), stopFile()});
        m_process.waitForStarted(5000);
        m_process.waitForReadyRead(10000);
        ready = m_process.readAllStandardOutput().contains("ready");
    }
    ~ForeignReader()
    {
        stop();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // What it read by now.
    QByteArray stop()
    {
        QFile(stopFile()).open(QIODevice::WriteOnly);
        m_process.waitForFinished(10000);
        QFile file(outFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no answer>");
    }
    bool ready = false;

private:
    QString outFile() const { return m_out.filePath(QStringLiteral("read")); }
    QString stopFile() const { return m_out.filePath(QStringLiteral("stop")); }
    QTemporaryDir m_out;
    QProcess m_process;
};

// A home others may enter, under the user's usual umask.
struct OpenHome
{
    OpenHome()
    {
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        previousMask = ::umask(022);
    }
    ~OpenHome() { ::umask(previousMask); }
    kwtest::TempHome home;
    mode_t previousMask;
};

mode_t modeOf(const QString& path)
{
    struct stat info{};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(PrivateFiles, AnotherUserHoldingTheSessionLogsPathFromTheFirstMomentReadsNothing)
{
    if (!canRunAsAnotherUser())
        GTEST_SKIP() << "needs root, setpriv and python3 to act as another user";
    OpenHome open;
    const QString log = open.home.file(QStringLiteral(".config/karstwell/last_session.log"));
    ForeignReader reader(log);
    ASSERT_TRUE(reader.ready);
    {
        kwtest::ScopedRunPolicy sessionLog([](platform::RunPolicy& policy) { policy.writesSessionLog = true; });
        // Every preparation makes the file anew: each is a moment the other user may catch.
        for (int session = 0; session < 20; ++session) {
            Log::shared().setVerbosity(Log::Verbosity::cli);
            for (int line = 0; line < 4; ++line)
                Log::shared().line(QStringLiteral("session %1 line %2: ~/Sites/shop").arg(session).arg(line));
            kwtest::spinFor(2);
        }
        Log::shared().resetForTesting();
    }
    EXPECT_EQ(reader.stop(), QByteArray());
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(open.home.file(QStringLiteral(".config/karstwell"))), 0700u);
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("session 19 line 3"));
}

TEST(PrivateFiles, AnotherUserWatchingTheSettingsFileReadsNothing)
{
    if (!canRunAsAnotherUser())
        GTEST_SKIP() << "needs root, setpriv and python3 to act as another user";
    OpenHome open;
    const QString file = open.home.file(QStringLiteral(".config/karstwell/defaults.ini"));
    ForeignReader reader(file);
    ASSERT_TRUE(reader.ready);
    {
        UserDefaultsOnSettings defaults(file);
        for (int i = 0; i < 5; ++i) {
            defaults.set(QStringLiteral("custom_shortcut"), QStringLiteral("value %1").arg(i));
            defaults.flush();
        }
    }
    EXPECT_EQ(reader.stop(), QByteArray());
    EXPECT_EQ(modeOf(open.home.file(QStringLiteral(".config/karstwell"))), 0700u);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("value 4"));
    written.close();

    // A folder an earlier version made open to others is closed as soon as the settings are read.
    ::chmod(QFile::encodeName(open.home.file(QStringLiteral(".config/karstwell"))).constData(), 0755);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    UserDefaultsOnSettings again(file);
    EXPECT_EQ(again.stringForKey(QStringLiteral("custom_shortcut")), QStringLiteral("value 4"));
    EXPECT_EQ(modeOf(open.home.file(QStringLiteral(".config/karstwell"))), 0700u);
}

// Every folder made on the way to the reports, and to the copy made for viewing, is private in the
// call that makes it; a report is never written through a link.
TEST(PrivateFiles, CrashReportsAndEveryFolderMadeForThemArePrivateFromTheStart)
{
    OpenHome open;
    const QString data = open.home.file(QStringLiteral(".local/share"));
    const QString reports = data + QStringLiteral("/karstwell/crash-reports");
    EXPECT_EXIT(
        {
            CrashHandler::install(reports, QStringLiteral("1.0.0 (1)"));
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    for (const QString& folder : {open.home.file(QStringLiteral(".local")), data, data + QStringLiteral("/karstwell"), reports})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    const QStringList pending = CrashHandler::pendingReports(reports);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(modeOf(pending.first()), 0600u);

    // A folder the user had left open is narrowed before anything goes in it.
    const QString older = open.home.file(QStringLiteral("older"));
    ASSERT_TRUE(QDir().mkpath(older));
    ::chmod(QFile::encodeName(older).constData(), 0755);
    EXPECT_EQ(platform::makePrivateFolder(older), QString());
    EXPECT_EQ(modeOf(older), 0700u);
    // What is not a folder of the user's own is refused, a link to one included.
    ASSERT_EQ(::symlink(QFile::encodeName(older).constData(), QFile::encodeName(open.home.file("link")).constData()), 0);
    EXPECT_NE(platform::makePrivateFolder(open.home.file(QStringLiteral("link"))), QString());
    QFile(open.home.file(QStringLiteral("plain"))).open(QIODevice::WriteOnly);
    EXPECT_NE(platform::makePrivateFolder(open.home.file(QStringLiteral("plain/below"))), QString());
}
