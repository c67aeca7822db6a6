// The karstwell:// socket: only the user's own socket and process ever receive a URL, and a
// socket someone answers on is never taken over.
#include "core/Durations.h"
#include "platform/SingleInstance.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <cstring>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {

// The environment variables a start may or may not have, for one scope.
struct StartEnvironment
{
    StartEnvironment(const QString& home, std::optional<QString> runtime, std::optional<QString> cache)
        : m_home("HOME", QFile::encodeName(home)),
          m_runtime("XDG_RUNTIME_DIR", runtime ? QFile::encodeName(*runtime) : QByteArray()),
          m_cache("XDG_CACHE_HOME", cache ? QFile::encodeName(*cache) : QByteArray())
    {
        if (!runtime)
            qunsetenv("XDG_RUNTIME_DIR");
        if (!cache)
            qunsetenv("XDG_CACHE_HOME");
    }
    kwtest::ScopedEnv m_home;
    kwtest::ScopedEnv m_runtime;
    kwtest::ScopedEnv m_cache;
};

// Where the socket goes for this user whatever the environment: the runtime folder the system
// gives the user when it has one, else below the home when that fits, else the short folder.
QString expectedFolder(const QString& home, bool homeFits)
{
    const QString runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    struct stat info{};
    if (::lstat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
        return runtime;
    return homeFits ? home + QStringLiteral("/.cache/karstwell/instance") : QStringLiteral("/tmp/karstwell-%1").arg(::getuid());
}

// A home folder whose path is long: its cache folder's socket path would not fit an address.
QString longHomeIn(const QTemporaryDir& base)
{
    const QString home = base.path() + QStringLiteral("/home-of-a-user-with-a-long-name/") + QString(60, QLatin1Char('j'));
    QDir().mkpath(home);
    ::chmod(QFile::encodeName(home).constData(), 0700);
    return home;
}

} // namespace

// Every start of the same user finds the same socket, whatever its environment holds, in a
// folder only the user can enter, at a path that fits a socket's address.
TEST(InstanceSocket, EveryStartOfTheUserFindsTheSamePlaceWhateverItsEnvironment)
{
    QTemporaryDir base;
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QString shortHome = base.path() + QStringLiteral("/jane");
    QDir().mkpath(shortHome);
    const QString longHome = longHomeIn(base);
    ASSERT_GE(longHome.size(), 54);
    for (const QString& home : {shortHome, longHome}) {
        const QList<std::pair<std::optional<QString>, std::optional<QString>>> environments{
            {std::nullopt, std::nullopt},
            {runtime.path(), std::nullopt},
            {runtime.path(), home + QStringLiteral("/elsewhere")},
            {QStringLiteral("/nonexistent"), std::nullopt},
            {std::nullopt, base.path() + QStringLiteral("/cache")},
        };
        QStringList places;
        for (const auto& [xdgRuntime, xdgCache] : environments) {
            StartEnvironment environment(home, xdgRuntime, xdgCache);
            places << SingleInstance::defaultName();
        }
        places.removeDuplicates();
        ASSERT_EQ(places.size(), 1) << places.join(QLatin1Char(' ')).toStdString();
        const QString place = places.first();
        EXPECT_LT(QFile::encodeName(place).size(), qsizetype(sizeof(sockaddr_un::sun_path))) << place.toStdString();
        EXPECT_EQ(QFileInfo(place).path(), expectedFolder(home, home == shortHome)) << place.toStdString();
        struct stat info{};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(place).path()).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        // It listens there, and another start of another environment hands its message to it.
        SingleInstance running(place);
        ASSERT_TRUE(running.listen()) << running.failure().toStdString();
        QList<QByteArray> received;
        QObject::connect(&running, &SingleInstance::messageReceived, &running, [&](const QByteArray& m) { received << m; });
        std::atomic<bool> handed{false};
        std::thread other([&] {
            SingleInstance second(place);
            handed = second.sendToRunning("karstwell://phpinfo");
        });
        EXPECT_TRUE(kwtest::spinUntil([&] { return !received.isEmpty(); }));
        other.join();
        EXPECT_TRUE(handed);
    }
    // Homes name their own sockets.
    StartEnvironment one(shortHome, std::nullopt, std::nullopt);
    const QString first = SingleInstance::defaultName();
    StartEnvironment two(longHome, std::nullopt, std::nullopt);
    EXPECT_NE(SingleInstance::defaultName(), first);
}

#ifdef KW_PROGRAM_PATH
// The built program, started again and again at the same moment by the same user from different
// environments (a login session's, and one without XDG_RUNTIME_DIR) with a long home folder: one
// instance runs, every other start hands over to it. Each round starts from a killed instance's
// socket, which the first start of the round must replace; ten starts at a time.
TEST(InstanceSocket, SimultaneousStartsFromMixedEnvironmentsWithALongHomeRunOneInstance)
{
    QTemporaryDir base;
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QString home = longHomeIn(base);
    QString socket;
    {
        StartEnvironment environment(home, std::nullopt, std::nullopt);
        socket = SingleInstance::defaultName();
    }
    QProcessEnvironment common = QProcessEnvironment::systemEnvironment();
    for (const QString& name : common.keys())
        if (name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("DBUS_SESSION_BUS_ADDRESS") ||
            name == QLatin1String("KARSTWELL_TEST_CONFIGURATION"))
            common.remove(name);
    common.insert(QStringLiteral("HOME"), home);
    common.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Under the address sanitizer a start that hands over ends at once, and fontconfig, which
    // finds no cache in the new home, keeps what it parsed past the exit: the leak check is off for
    // these children alone, so that their output is not lost to its report.
    const QString sanitizer = common.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        common.insert(QStringLiteral("ASAN_OPTIONS"),
                      QString(sanitizer).replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
    const auto environmentFor = [&](int start) {
        QProcessEnvironment environment = common;
        if (start % 2 == 0)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        if (start % 3 == 0)
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache-%1").arg(start));
        return environment;
    };
    constexpr int rounds = 10;
    constexpr int startsAtOnce = 10;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < startsAtOnce; ++i) {
            auto start = std::make_unique<QProcess>();
            start->setProcessEnvironment(environmentFor(round * startsAtOnce + i));
            start->setProcessChannelMode(QProcess::MergedChannels);
            start->setWorkingDirectory(home);
            starts.push_back(std::move(start));
        }
        for (auto& start : starts)
            start->start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("karstwell://phpinfo")});
        const auto running = [&] {
            int count = 0;
            for (auto& start : starts)
                count += start->state() != QProcess::NotRunning;
            return count;
        };
        // Every start but one ends (how it ends once it has handed over is not this test's matter);
        // the one left keeps running. A start that could not listen would stay, at its alert.
        EXPECT_TRUE(kwtest::spinUntil([&] { return running() <= 1; }, 90000)) << "round " << round;
        kwtest::spinFor(300);
        EXPECT_EQ(running(), 1) << "round " << round;
        int handedOver = 0;
        QByteArray outputs;
        for (auto& start : starts) {
            if (start->state() != QProcess::NotRunning)
                continue;
            const QByteArray output = start->readAll();
            handedOver += output.contains("Karstwell is already running; the URL was handed to it.");
            outputs += output.left(2000) + "\n---\n";
        }
        EXPECT_GE(handedOver, 1) << "round " << round << ":\n" << outputs.toStdString();
        // Killed, so that the next round finds its socket left behind.
        for (auto& start : starts) {
            if (start->state() != QProcess::NotRunning) {
                start->kill();
                start->waitForFinished(10000);
            }
        }
    }
    ::unlink(QFile::encodeName(socket).constData());
}
#endif

namespace {

// A stream socket and the address of `path`.
int socketFor(const QString& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// A plain client connection of this user's to `path` (blocking), or -1.
int connectRaw(const QString& path)
{
    sockaddr_un address;
    const int fd = socketFor(path, address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound and listening at `path` that never accepts.
int listenRaw(const QString& path)
{
    sockaddr_un address;
    const int fd = socketFor(path, address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendRaw(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t sent = ::send(fd, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
        if (sent <= 0)
            return; // the other end is gone
        written += sent;
    }
}

// The other end closed the connection (what is still to read is read first).
bool closedByPeer(int fd)
{
    char buffer[256];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0)
            continue;
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// An instance at a path (of its own folder, unless one is given) that keeps every message it is
// handed.
struct Receiving
{
    Receiving() : Receiving(QString()) {}
    explicit Receiving(const QString& at) : path(at.isEmpty() ? folder.filePath("k.sock") : at), running(path)
    {
        QObject::connect(&running, &SingleInstance::messageReceived, &running,
                         [this](const QByteArray& m) { received << m; });
    }
    QTemporaryDir folder;
    QString path;
    SingleInstance running;
    QList<QByteArray> received;
};

quint64 inodeOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.st_ino);
}

} // namespace

TEST(InstanceSocket, AMessageIsHandedOnOnlyWhenItsLineArrivesWholeAndShortEnough)
{
    Receiving instance;
    const QString path = instance.path;
    ASSERT_TRUE(instance.running.listen());
    QList<QByteArray>& received = instance.received;

    const QByteArray longest(SingleInstance::maximumMessageSize, 'a');
    const QByteArray tooLong(SingleInstance::maximumMessageSize + 1, 'b');
    struct Case
    {
        const char* what;
        QList<QByteArray> pieces;
        QList<QByteArray> expected;
    } cases[] = {
        {"split in three", {"karstwell://", "switch/php/", "8.2\n"}, {"karstwell://switch/php/8.2"}},
        {"the line end alone", {"karstwell://phpinfo", "\n"}, {"karstwell://phpinfo"}},
        {"only the first line counts", {"karstwell://phpinfo\nkarstwell://switch/php/8.4\n"}, {"karstwell://phpinfo"}},
        {"an empty line", {"\n"}, {""}},
        {"the longest there may be, in pieces", {longest.left(3000), longest.mid(3000, 3000), longest.mid(6000), "\n"}, {longest}},
        {"one byte too long, in pieces", {tooLong.left(5000), tooLong.mid(5000), "\n"}, {}},
        {"too long with its line end", {tooLong + "\n"}, {}},
    };
    for (const Case& c : cases) {
        received.clear();
        const int fd = connectRaw(path);
        ASSERT_GE(fd, 0) << c.what;
        for (const QByteArray& piece : c.pieces) {
            sendRaw(fd, piece);
            kwtest::spinFor(5); // lets the listener read what came so far
        }
        // Handed on or dropped, the connection is closed by the listener.
        EXPECT_TRUE(kwtest::spinUntil([&] { return closedByPeer(fd); })) << c.what;
        ::close(fd);
        kwtest::spinFor(5);
        EXPECT_EQ(received, c.expected) << c.what;
    }
}

TEST(InstanceSocket, APeerThatClosesEarlyOrNeverFinishesHandsNothingOnAndOthersStillGetThrough)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.sock");
    kwtest::spinFor(5);
    const int descriptorsBefore = openDescriptors();
    {
        Receiving instance(path);
        SingleInstance& running = instance.running;
        ASSERT_TRUE(running.listen());
        QList<QByteArray>& received = instance.received;

        // Closes before its line ends.
        const int early = connectRaw(path);
        ASSERT_GE(early, 0);
        sendRaw(early, "karstwell://switch/php/8.1");
        ::close(early);
        // Never finishes: three of them at once, held open.
        QList<int> stalled;
        for (int i = 0; i < 3; ++i) {
            const int fd = connectRaw(path);
            ASSERT_GE(fd, 0);
            sendRaw(fd, "karstwell://switch/php/7.");
            stalled << fd;
        }
        // Two senders at the same time, while the others hang on.
        std::atomic<bool> handed[2] = {false, false};
        std::atomic<bool> done[2] = {false, false};
        std::thread first([&] {
            SingleInstance sender(path);
            handed[0] = sender.sendToRunning("karstwell://phpinfo", 5000ms);
            done[0] = true;
        });
        std::thread second([&] {
            SingleInstance sender(path);
            handed[1] = sender.sendToRunning("karstwell://switch/php/8.4", 5000ms);
            done[1] = true;
        });
        const bool bothDone = kwtest::spinUntil([&] { return done[0] && done[1]; }, 20000);
        first.join();
        second.join();
        ASSERT_TRUE(bothDone);
        EXPECT_TRUE(handed[0]);
        EXPECT_TRUE(handed[1]);
        std::sort(received.begin(), received.end());
        EXPECT_EQ(received, (QList<QByteArray>{"karstwell://phpinfo", "karstwell://switch/php/8.4"}));

        // The stalled peers are dropped in the end.
        for (int fd : stalled) {
            EXPECT_TRUE(kwtest::spinUntil([&] { return closedByPeer(fd); }, 20000));
            ::close(fd);
        }
        kwtest::spinFor(5);
        EXPECT_EQ(received.size(), 2);
    }
    // Nothing is left open: not the listener, not a connection.
    EXPECT_TRUE(kwtest::spinUntil([&] { return openDescriptors() <= descriptorsBefore; }))
        << openDescriptors() << " open, " << descriptorsBefore << " before";
}

TEST(InstanceSocket, TheEndRemovesItsOwnSocketFileButNotOneBoundSinceAtThePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.sock");
    {
        SingleInstance running(path);
        ASSERT_TRUE(running.listen());
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    int newer = -1;
    {
        SingleInstance running(path);
        ASSERT_TRUE(running.listen());
        // Another instance took the path over meanwhile.
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        newer = listenRaw(path);
        ASSERT_GE(newer, 0);
    }
    const quint64 newerInode = inodeOf(path);
    EXPECT_NE(newerInode, 0u);
    const int probe = connectRaw(path);
    EXPECT_GE(probe, 0) << "the newer socket still answers";
    if (probe >= 0)
        ::close(probe);
    ::close(newer);
    ::unlink(QFile::encodeName(path).constData());

    // A file at the path that is not this user's socket is not taken over, whatever it is.
    const QString plain = dir.filePath("plain.sock");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QString foreign = dir.filePath("foreign.sock");
    {
        const int fd = listenRaw(foreign);
        ASSERT_GE(fd, 0);
        ::close(fd); // nobody answers on it any more
        ASSERT_EQ(::lchown(QFile::encodeName(foreign).constData(), otherUid, otherUid), 0);
    }
    for (const QString& taken : {plain, foreign}) {
        const quint64 before = inodeOf(taken);
        {
            SingleInstance instance(taken);
            EXPECT_FALSE(instance.listen()) << taken.toStdString();
            EXPECT_FALSE(instance.otherInstanceAnswered()) << taken.toStdString();
        }
        EXPECT_EQ(inodeOf(taken), before) << taken.toStdString();
    }
}

// A socket someone holds is never taken for a crashed instance's: not one a start of the same
// moment has bound and not yet listened on (starts take turns on the folder), not one whose
// listener is too busy to take another connection.
TEST(InstanceSocket, ASocketAnotherStartIsStillSettingUpOrTooBusyForIsLeftToIt)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    const QString path = dir.filePath(QStringLiteral("k.sock"));
    // Bound, not listening yet, with the folder's turn held, as a start between its two calls.
    sockaddr_un address;
    const int early = socketFor(path, address);
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    ASSERT_EQ(::bind(early, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::atomic<bool> done{false};
    bool listened = true;
    bool answered = false;
    std::thread second([&] {
        SingleInstance other(path);
        listened = other.listen();
        answered = other.otherInstanceAnswered();
        done = true;
    });
    kwtest::spinFor(200); // the second start waits for its turn meanwhile
    EXPECT_FALSE(done.load());
    ASSERT_EQ(::listen(early, 4), 0);
    ::flock(folder, LOCK_UN);
    second.join();
    EXPECT_FALSE(listened);
    EXPECT_TRUE(answered);
    const int probe = connectRaw(path);
    EXPECT_GE(probe, 0) << "the first start's socket is still there";
    if (probe >= 0)
        ::close(probe);
    ::close(early);
    ::unlink(QFile::encodeName(path).constData());

    // Listening, but its backlog full: busy, not gone.
    const int busy = socketFor(path, address);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(busy, 0), 0);
    QList<int> waiting;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        waiting << fd;
    }
    {
        SingleInstance other(path);
        EXPECT_FALSE(other.listen());
        EXPECT_TRUE(other.otherInstanceAnswered());
    }
    EXPECT_NE(inodeOf(path), 0u) << "the busy socket is left in place";
    for (int fd : waiting)
        ::close(fd);
    ::close(busy);
    ::close(folder);
}

TEST(InstanceSocket, APathTooLongForASocketFailsWithoutMakingAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(200, QLatin1Char('k')) + ".sock");
    SingleInstance instance(path);
    EXPECT_FALSE(instance.listen());
    EXPECT_FALSE(instance.otherInstanceAnswered());
    EXPECT_FALSE(instance.sendToRunning("karstwell://phpinfo", 500ms));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

TEST(InstanceSocket, ASenderGivesUpOnAListenerThatNeverTakesItsMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.sock");
    const int listener = listenRaw(path);
    ASSERT_GE(listener, 0);
    struct Case
    {
        const char* what;
        QByteArray message;
        bool handed; // written whole into the connection, then no close came within the time
    } cases[] = {{"a short message", "karstwell://phpinfo", true},
                 {"more than the connection holds", QByteArray(8 * 1024 * 1024, 'x'), false}};
    for (const Case& c : cases) {
        std::atomic<bool> result{!c.handed};
        std::atomic<bool> done{false};
        std::thread sender([&] {
            SingleInstance instance(path);
            result = instance.sendToRunning(c.message, 300ms);
            done = true;
        });
        const bool returned = kwtest::spinUntil([&] { return done.load(); }, 30000);
        sender.join();
        EXPECT_TRUE(returned) << c.what;
        EXPECT_EQ(result.load(), c.handed) << c.what;
        // Clears the backlog for the next case.
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (accepted >= 0)
            ::close(accepted);
    }
    ::close(listener);
}

TEST(InstanceSocket, AMessageTooLongForTheListenerFailsTheSenderWithoutKillingIt)
{
    Receiving instance;
    const QString path = instance.path;
    ASSERT_TRUE(instance.running.listen());
    QList<QByteArray>& received = instance.received;
    std::atomic<bool> result{true};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        SingleInstance instance(path);
        // Far more than the connection holds: the listener closes while it is being written.
        result = instance.sendToRunning(QByteArray(4 * 1024 * 1024, 'x'), 5000ms);
        done = true;
    });
    const bool returned = kwtest::spinUntil([&] { return done.load(); }, 30000);
    sender.join();
    ASSERT_TRUE(returned);
    EXPECT_FALSE(result);
    kwtest::spinFor(5);
    EXPECT_TRUE(received.isEmpty());
}
