#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per user: the first start listens on a local socket that only this user
// can open; a later start hands its message (a URL, or nothing) to it and exits.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The socket's name for this user and home folder.
    static QString defaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the message.
    bool sendToRunning(const QByteArray& message, int timeoutMs = 2000);
    // Starts listening; false when the socket cannot be made.
    bool listen();

    // The longest message accepted; longer ones are dropped whole.
    static constexpr int maximumMessageSize = 8192;

Q_SIGNALS:
    void messageReceived(const QByteArray& message);

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};
