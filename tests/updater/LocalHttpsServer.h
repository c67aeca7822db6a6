#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// An https server on 127.0.0.1 with a certificate made by openssl when it starts (or a plain http
// one). Routes answer with a body or a file (streamed), a status, or stall after part of the body.
class LocalHttpsServer : public QObject
{
    Q_OBJECT
public:
    enum class Security
    {
        tls,
        plain
    };
    struct Route
    {
        int status = 200;
        QByteArray body;
        QString file;
        // Sends the headers and this many bytes of the body, then nothing more.
        qint64 stallAfter = -1;
        // Further header lines, each ending in "\r\n".
        QByteArray headers = {};
    };

    explicit LocalHttpsServer(Security security = Security::tls);
    bool isListening() const { return m_server->isListening(); }
    quint16 port() const { return m_server->serverPort(); }
    QUrl url(const QString& path) const;
    // The certificate (PEM) a client must trust.
    QString certificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    void route(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    QStringList requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    Security m_security;
    QTemporaryDir m_dir;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, Route> m_routes;
    QStringList m_requests;
};
