// The karstwell:// socket: only the user's own socket and process ever receive a URL, and a
// socket someone answers on is never taken over.
#include "core/Durations.h"
#include "platform/SingleInstance.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int otherUid = 4321;

bool canRunAsAnotherUser()
{
    return ::getuid() == 0 && QFile::exists("/usr/bin/setpriv") && QFile::exists("/usr/bin/python3");
}

// A listener of another user on `path`: it accepts one connection and writes what it received
// to `received` (an empty file when nothing came).
class ForeignListener
{
public:
    ForeignListener(const QString& path, const QString& received)
    {
        const QString script = QStringLiteral(
                                   "import socket,sys\n"
                                   "s=socket.socket(socket.AF_UNIX)\n"
                                   "s.bind(sys.argv[1]); s.listen(1)\n"
                                   "print('ready', flush=True)\n"
                                   "s.settimeout(3)\n"
                                   "c,_=s.accept(); c.settimeout(2)\n"
                                   "data=b''\n"
                                   "try:\n"
                                   "    data=c.recv(100)\n"
                                   "except Exception:\n"
                                   "    pass\n"
                                   "open(sys.argv[2],'wb').write(data)\n");
        m_process.start("/usr/bin/setpriv", {QStringLiteral("--reuid=%1").arg(otherUid), QStringLiteral("--regid=%1").arg(otherUid),
                                             "--clear-groups", "/usr/bin/python3", "-c", script, path, received});
        m_process.waitForStarted(5000);
        m_process.waitForReadyRead(10000);
        ready = m_process.readAllStandardOutput().contains("ready");
    }
    ~ForeignListener()
    {
        if (!m_process.waitForFinished(12000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    void finish() { m_process.waitForFinished(12000); }
    bool ready = false;

private:
    QProcess m_process;
};

} // namespace

TEST(InstanceSocket, ASocketOfAnotherUserNeverReceivesAUrl)
{
    if (!canRunAsAnotherUser())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    struct Case
    {
        const char* what;
        bool giveFileToUs; // the file is then ours; only the peer's credentials tell
    } cases[] = {{"their file and their process", false}, {"our file but their process", true}};
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("k%1.sock").arg(n));
        const QString received = dir.filePath(QStringLiteral("got%1").arg(n++));
        ForeignListener listener(path, received);
        ASSERT_TRUE(listener.ready) << c.what;
        if (c.giveFileToUs) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), ::getuid(), ::getgid()), 0);
        }
        SingleInstance instance(path);
        EXPECT_FALSE(instance.sendToRunning("karstwell://switch/php/8.2", 1000ms)) << c.what;
        listener.finish();
        QFile got(received);
        if (got.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(got.readAll().isEmpty()) << c.what;
        }
    }
}

TEST(InstanceSocket, AStaleSocketIsReplacedButOneThatAnswersIsLeftToItsInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.sock");
    {
        // Left by a crashed instance: bound, never listened on, never removed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QList<QByteArray> received;
    QObject::connect(&first, &SingleInstance::messageReceived, &first, [&](const QByteArray& m) { received << m; });

    // A second start of the same moment: the name answers, so it is left alone and the message
    // is handed over.
    bool listened = true;
    bool answered = false;
    bool handed = false;
    std::thread other([&] {
        SingleInstance second(path);
        listened = second.listen();
        answered = second.otherInstanceAnswered();
        handed = answered && second.sendToRunning("karstwell://phpinfo");
    });
    const QDeadlineTimer deadline(10000);
    while (received.isEmpty() && !deadline.hasExpired())
        kwtest::spinFor(10);
    other.join();
    EXPECT_FALSE(listened);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, QList<QByteArray>{"karstwell://phpinfo"});
}

TEST(InstanceSocket, TheSocketLivesInAFolderOnlyTheUserCanEnter)
{
    QTemporaryDir runtime;
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_TRUE(SingleInstance::defaultName().startsWith(runtime.path() + "/karstwell-"));
    // A runtime folder others can enter is not used: the cache folder's private one is.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    const QString fallback = SingleInstance::defaultName();
    EXPECT_FALSE(fallback.startsWith(runtime.path()));
    const QString folder = QFileInfo(fallback).path();
    EXPECT_TRUE(folder.endsWith("/karstwell/instance"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    if (had)
        qputenv("XDG_RUNTIME_DIR", previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
