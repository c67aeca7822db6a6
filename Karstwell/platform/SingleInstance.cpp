#include "platform/SingleInstance.h"

#include "platform/PlatformLog.h"
#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a connected peer has to finish its message.
constexpr int dropAfterMs = 5000;
// How long a start waits for a socket file's owner to answer before calling the file stale.
constexpr std::chrono::milliseconds probeTimeout(1000);

// The uid of the process at the other end of a connected local socket, or -1.
long peerUid(int descriptor)
{
#ifdef SO_PEERCRED
    struct ucred credentials;
    socklen_t size = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return long(credentials.uid);
#else
    uid_t uid;
    gid_t gid;
    if (::getpeereid(descriptor, &uid, &gid) != 0)
        return -1;
    return long(uid);
#endif
}

// The socket file is a socket of this user's own.
bool isOwnSocket(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

// The address of `path`; false when the path does not fit (it is never cut short).
bool addressOf(const QByteArray& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path) || path.contains('\0'))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 0x7fffffff ? 0x7fffffff : int(left);
}

// Waits until `descriptor` has one of `events` (or an error or hang-up); 0 once the deadline
// has passed.
short waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry = {descriptor, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
    }
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// A connection to the socket at `path` within `timeout`, or -1. `nobodyListens` (when given) tells
// a socket nobody listens on (or none at all) from one whose listener is only busy.
int connectWithin(const QByteArray& path, std::chrono::milliseconds timeout, bool* nobodyListens = nullptr)
{
    if (nobodyListens)
        *nobodyListens = false;
    sockaddr_un address;
    if (!addressOf(path, address))
        return -1;
    const Clock::time_point deadline = Clock::now() + timeout;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return -1;
    for (;;) {
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return descriptor;
        const int error = errno;
        if (error == EISCONN)
            return descriptor;
        if (error == EAGAIN) {
            // The listener's backlog is full: try again until the deadline.
            if (remainingMs(deadline) == 0)
                break;
            ::poll(nullptr, 0, std::min(10, remainingMs(deadline)));
            continue;
        }
        if (error == EINPROGRESS || error == EINTR || error == EALREADY) {
            const short events = waitFor(descriptor, POLLOUT, deadline);
            if (events == 0)
                break;
            int pending = 0;
            socklen_t size = sizeof(pending);
            if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
                break;
            if (events & (POLLERR | POLLHUP | POLLNVAL))
                break;
            return descriptor;
        }
        if (nobodyListens)
            *nobodyListens = error == ECONNREFUSED || error == ENOENT;
        break;
    }
    ::close(descriptor);
    return -1;
}

// Writes all of `data` before the deadline; false when it cannot.
bool writeAll(int descriptor, const QByteArray& data, Clock::time_point deadline)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t sent = ::send(descriptor, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const short events = waitFor(descriptor, POLLOUT, deadline);
            if (events == 0 || (events & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Waits (until the deadline) for the other end to close the connection; what it sends is read
// and dropped.
void waitForClose(int descriptor, Clock::time_point deadline)
{
    char discard[512];
    for (;;) {
        const short events = waitFor(descriptor, POLLIN, deadline);
        if (events == 0)
            return;
        if (events & (POLLERR | POLLNVAL))
            return;
        const ssize_t got = ::recv(descriptor, discard, sizeof(discard), 0);
        if (got == 0)
            return;
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
    }
}

struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
};

bool identityOf(const QByteArray& path, FileIdentity& identity)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    identity = {quint64(info.st_dev), quint64(info.st_ino)};
    return true;
}

// One accepted connection: it reads a line, hands it on, and closes. A peer that never
// finishes is dropped after a while; one that closes early or sends too much hands nothing on.
class Connection : public QObject
{
public:
    Connection(int descriptor, std::function<void(const QByteArray&)> deliver, QObject* parent)
        : QObject(parent), m_descriptor(descriptor), m_deliver(std::move(deliver)),
          m_notifier(new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this)), m_drop(new QTimer(this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        m_drop->setSingleShot(true);
        connect(m_drop, &QTimer::timeout, this, [this] { finish(); });
        m_drop->start(dropAfterMs);
    }
    ~Connection() override
    {
        m_notifier->setEnabled(false);
        closeDescriptor(m_descriptor);
    }

private:
    void readAvailable()
    {
        char chunk[4096];
        while (m_descriptor >= 0) {
            const ssize_t got = ::recv(m_descriptor, chunk, sizeof(chunk), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0) {
                finish(); // closed before the message ended, or broken
                return;
            }
            m_buffer.append(chunk, qsizetype(got));
            const qsizetype end = m_buffer.indexOf('\n');
            if (end < 0 && m_buffer.size() <= SingleInstance::maximumMessageSize)
                continue;
            if (end >= 0 && end <= SingleInstance::maximumMessageSize) {
                const QByteArray message = m_buffer.left(end);
                // Nothing more is read from this peer, even while the message is being handled.
                m_notifier->setEnabled(false);
                m_drop->stop();
                m_buffer.clear();
                const QPointer<Connection> alive(this);
                m_deliver(message);
                if (!alive)
                    return;
            }
            finish();
            return;
        }
    }

    // Closes the connection (what the sender waits for) and lets the object go.
    void finish()
    {
        if (m_descriptor < 0)
            return;
        m_notifier->setEnabled(false);
        m_drop->stop();
        ::close(m_descriptor);
        m_descriptor = -1;
        m_buffer.clear();
        deleteLater();
    }

    int m_descriptor;
    std::function<void(const QByteArray&)> m_deliver;
    QSocketNotifier* m_notifier;
    QTimer* m_drop;
    QByteArray m_buffer;
};

} // namespace

QString SingleInstance::defaultName()
{
    // Every start of this user finds the same place, whatever its environment holds: the folder
    // is chosen by the user's id, never by XDG_RUNTIME_DIR or the cache folder's variables (a start
    // from a login session has them, one from elsewhere may not), and the home folder only names
    // the socket. The path always fits a socket's address.
    const QByteArray home = QDir::homePath().toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
    const QString file = QStringLiteral("/karstwell-%1.sock").arg(tag);
    const QString uid = QString::number(::getuid());
    const auto fits = [](const QString& path) { return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)); };
    // The runtime folder the system gives the user's sessions, when it is there and the user's.
    const QString runtime = QStringLiteral("/run/user/") + uid;
    if (platform::isPrivateFolder(runtime))
        return runtime + file;
    // Else a private folder below the home, when its path is short enough, then a short one of the
    // user's own in the temporary folder (one that another user took is not used).
    QStringList refused;
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/karstwell/instance");
    if (fits(cache + file)) {
        const QString failure = platform::makePrivateFolder(cache);
        if (failure.isEmpty())
            return cache + file;
        refused << failure;
    }
    const QString temporary = QStringLiteral("/tmp/karstwell-") + uid;
    const QString failure = platform::makePrivateFolder(temporary);
    if (failure.isEmpty())
        return temporary + file;
    refused << failure;
    platform::warn(QStringLiteral("No private folder for the instance socket could be had: ") +
                   refused.join(QStringLiteral("; ")));
    return QString();
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    stopListening();
}

QString SingleInstance::socketPath() const
{
    if (m_name.startsWith(QLatin1Char('/')))
        return m_name;
    return QDir::tempPath() + QLatin1Char('/') + m_name;
}

bool SingleInstance::sendToRunning(const QByteArray& message, std::chrono::milliseconds timeout)
{
    if (m_name.isEmpty() || !isOwnSocket(socketPath()))
        return false;
    const int descriptor = connectWithin(QFile::encodeName(socketPath()), timeout);
    if (descriptor < 0)
        return false;
    // Nothing is sent to a process of another user, whoever made the file.
    if (peerUid(descriptor) != long(::getuid())) {
        platform::warn(QStringLiteral("The instance socket at %1 is answered by another user; nothing was sent.")
                           .arg(socketPath()));
        ::close(descriptor);
        return false;
    }
    if (!writeAll(descriptor, message + '\n', Clock::now() + timeout)) {
        ::close(descriptor);
        return false;
    }
    // The running instance closes the connection once it has the message.
    waitForClose(descriptor, Clock::now() + timeout);
    ::close(descriptor);
    return true;
}

namespace {

// Holds the socket's folder locked while a start binds and starts listening, so that two starts of
// the same moment never take each other's socket for a stale one. Only a private folder is locked
// (a bare name's temporary folder is shared by every user); the lock goes with the descriptor.
class FolderLock
{
public:
    explicit FolderLock(const QString& socketPath)
    {
        const QString folder = QFileInfo(socketPath).path();
        if (!platform::isPrivateFolder(folder))
            return;
        m_descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_descriptor < 0)
            return;
        // A start that hangs while it holds the lock delays the others, never stops them.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               remainingMs(deadline) > 0)
            ::poll(nullptr, 0, 2);
    }
    ~FolderLock() { closeDescriptor(m_descriptor); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_descriptor = -1;
};

} // namespace

bool SingleInstance::listen()
{
    m_otherAnswered = false;
    m_failure.clear();
    stopListening();
    if (m_name.isEmpty()) {
        m_failure = QStringLiteral("there is no private folder for the socket");
        return false;
    }
    const QByteArray path = QFile::encodeName(socketPath());
    const auto fail = [this, &path](const QString& why) {
        m_failure = QFile::decodeName(path) + QStringLiteral(": ") + why;
        return false;
    };
    const auto failWithError = [&fail](int error) { return fail(QString::fromLocal8Bit(std::strerror(error))); };
    sockaddr_un address;
    if (!addressOf(path, address))
        return fail(QStringLiteral("the path is too long for a socket"));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return failWithError(errno);
    const auto bindHere = [&] {
        return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    };
    const FolderLock locked(socketPath());
    // Bound in place, never renamed over: a second start of the same moment fails to bind
    // instead of replacing the first one's socket. The folder keeps others out (and a peer of
    // another user is dropped below).
    if (!bindHere()) {
        if (errno != EADDRINUSE) {
            const int error = errno;
            ::close(descriptor);
            return failWithError(error);
        }
        // Someone answering on the socket is another instance (or another start of this same
        // moment): it is left alone, and so is one that is only too busy to take the connection.
        // Only a socket nobody listens on was left by a crashed one.
        bool nobodyListens = false;
        const int probe = connectWithin(path, probeTimeout, &nobodyListens);
        if (probe >= 0 || !nobodyListens) {
            closeDescriptor(probe);
            ::close(descriptor);
            m_otherAnswered = true;
            return false;
        }
        struct stat info;
        const bool exists = ::lstat(path.constData(), &info) == 0;
        if (exists && !isOwnSocket(socketPath())) {
            ::close(descriptor);
            return fail(QStringLiteral("something that is not this user's socket is there")); // not ours to remove
        }
        if (exists)
            ::unlink(path.constData());
        if (!bindHere()) {
            const int error = errno;
            ::close(descriptor);
            return failWithError(error);
        }
    }
    FileIdentity bound;
    // A burst of starts all knock at once: the backlog holds them until the event loop takes them.
    if (!identityOf(path, bound) || ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(descriptor);
        return failWithError(error);
    }
    m_listenDescriptor = descriptor;
    m_boundPath = path;
    m_boundDevice = bound.device;
    m_boundInode = bound.inode;
    m_listenNotifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

void SingleInstance::acceptPending()
{
    while (m_listenDescriptor >= 0) {
        const int connection = ::accept4(m_listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // nothing more waiting (or no descriptor left: tried again on the next wake)
        }
        if (peerUid(connection) != long(::getuid())) {
            ::close(connection);
            continue;
        }
        new Connection(connection, [this](const QByteArray& message) { Q_EMIT messageReceived(message); }, this);
    }
}

void SingleInstance::stopListening()
{
    if (m_listenDescriptor < 0)
        return;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    // Only the socket this instance bound is removed: a later instance may have bound its own
    // at the same path since.
    FileIdentity now;
    if (identityOf(m_boundPath, now) && now.device == m_boundDevice && now.inode == m_boundInode)
        ::unlink(m_boundPath.constData());
    ::close(m_listenDescriptor);
    m_listenDescriptor = -1;
    m_boundPath.clear();
}
