/*
 * Serves canned answers over loopback for tests that need a real HTTP or TLS peer. The constructor
 * sets up one of two listeners, and both pass their accepted sockets to the same handler, which
 * gathers a request, logs its path, looks up the route and writes the answer. Everything after
 * construction is driven by signals, so the thread's event loop must run for a client to be
 * answered.
 */
#include "LocalHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <memory>

LocalHttpsServer::LocalHttpsServer(Security security) : m_security(security)
{
    if (security == Security::plain) {
        m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which port() and url() then report, so servers
        // can run side by side.
        m_server->listen(QHostAddress::LocalHost, 0);
        return;
    }
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                   QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("1"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    openssl.waitForFinished(30000);

    QFile certFile(certificatePath()), keyFile(m_dir.filePath(QStringLiteral("key.pem")));
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // QSslServer queues a socket only once its handshake is done and then emits this signal;
    // newConnection could come while the queue is still empty.
    connect(server.get(), &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    m_server = std::move(server);
    m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpsServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_security == Security::tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(path));
}

void LocalHttpsServer::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces, so the buffer is shared with the handler and lives
    // as long as the connection; nothing is answered before the blank line that ends the headers.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n"))
            return;
        // "GET /a HTTP/1.1" splits into three parts and the second, "/a", is the route key. A
        // query string stays part of it.
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
        m_requests << path;
        const Route route = m_routes.value(path, Route{404, "not found", {}, -1});

        auto file = std::make_shared<QFile>(route.file);
        // The full size is announced even for a route that stalls, so the client keeps waiting for
        // the bytes that never come. A file, when set, takes precedence over the body.
        qint64 size = route.body.size();
        if (!route.file.isEmpty()) {
            file->open(QIODevice::ReadOnly);
            size = file->size();
        }
        socket->write(QStringLiteral("HTTP/1.1 %1 Status\r\nContent-Length: %2\r\nConnection: close\r\n")
                          .arg(route.status)
                          .arg(size)
                          .toLatin1() +
                      route.headers + "\r\n");
        if (route.file.isEmpty()) {
            socket->write(route.stallAfter >= 0 ? route.body.left(route.stallAfter) : route.body);
            if (route.stallAfter < 0)
                socket->disconnectFromHost();
            return;
        }
        // Streams the file a piece at a time, so serving a large file keeps memory flat.
        auto sent = std::make_shared<qint64>(0);
        // Tops the socket up to about 1 MiB of unsent data and returns; each write signal calls it
        // again. The stall limit is tested before a read, so whole pieces go out: with a limit of
        // 300000, a large file stops after two pieces, 524288 bytes.
        auto pump = [socket, file, sent, route] {
            while (socket->bytesToWrite() < 1024 * 1024 && !file->atEnd()) {
                if (route.stallAfter >= 0 && *sent >= route.stallAfter)
                    return;
                const QByteArray chunk = file->read(256 * 1024);
                *sent += chunk.size();
                socket->write(chunk);
            }
            // Closes only when the last piece has left the buffer; a stalled file that is not at
            // its end keeps its connection open.
            if (file->atEnd() && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, socket, pump);
        else
            connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
}
