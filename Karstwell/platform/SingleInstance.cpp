#include "platform/SingleInstance.h"

#include "platform/PlatformLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A folder of this user's that nobody else can enter or change.
bool isPrivateFolder(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Makes the folder (0700) when it is missing, and tightens its mode when it is the user's own.
bool makePrivateFolder(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        return false;
    return isPrivateFolder(path);
}

// The uid of the process at the other end of a connected local socket, or -1.
long peerUid(qintptr descriptor)
{
#ifdef SO_PEERCRED
    struct ucred credentials;
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return long(credentials.uid);
#else
    uid_t uid;
    gid_t gid;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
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

} // namespace

QString SingleInstance::defaultName()
{
    const QByteArray home = QDir::homePath().toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
    const QString file = QStringLiteral("/karstwell-%1.sock").arg(tag);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(runtime))
        return runtime + file;
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = cache + QStringLiteral("/karstwell/instance");
    if (makePrivateFolder(folder))
        return folder + file;
    platform::warn(QStringLiteral("No private folder for the instance socket could be made at ") + folder);
    return QString();
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    if (m_name.startsWith(QLatin1Char('/')))
        return m_name;
    return QDir::tempPath() + QLatin1Char('/') + m_name;
}

bool SingleInstance::sendToRunning(const QByteArray& message, std::chrono::milliseconds timeout)
{
    const int timeoutMs = int(timeout.count());
    if (m_name.isEmpty() || !isOwnSocket(socketPath()))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Nothing is sent to a process of another user, whoever made the file.
    if (peerUid(socket.socketDescriptor()) != long(::getuid())) {
        platform::warn(QStringLiteral("The instance socket at %1 is answered by another user; nothing was sent.")
                           .arg(socketPath()));
        socket.abort();
        return false;
    }
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes the connection once it has the message.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    m_otherAnswered = false;
    if (m_name.isEmpty())
        return false;
    const QString path = socketPath();
    m_server = new QLocalServer(this);
    // Bound in place, never renamed over: a second start of the same moment fails to bind
    // instead of replacing the first one's socket. The folder keeps others out (and a peer of
    // another user is dropped below).
    m_server->setSocketOptions(QLocalServer::NoOptions);
    if (!m_server->listen(path)) {
        // Someone answering on the socket is another instance (or another start of this same
        // moment): it is left alone. Only a socket nobody answers on was left by a crashed one.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            m_otherAnswered = true;
            return false;
        }
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !isOwnSocket(path))
            return false; // not ours to remove
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (peerUid(socket->socketDescriptor()) != long(::getuid())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf('\n');
                if (end < 0 && buffer->size() <= maximumMessageSize)
                    return;
                if (end >= 0 && end <= maximumMessageSize)
                    Q_EMIT messageReceived(buffer->left(end));
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A peer that never finishes its message is dropped.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}
