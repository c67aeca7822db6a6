#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>

class QSocketNotifier;

// One running instance per user: the first start listens on a local socket in a folder only
// this user can enter; a later start hands its message (a URL, or nothing) to it and exits. A
// message goes only to a socket file of this user's own, and only when the process answering on
// it runs as this user (the peer's credentials); a connection from another user is dropped.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The socket's path for this user and home folder, the same for every start of the user
    // whatever its environment: in the user's runtime folder "/run/user/<uid>" when that is a
    // folder of the user's that nobody else can enter; else in a 0700 folder of the user's below
    // the home ("~/.cache/karstwell/instance") when the path fits a socket's address, else in the
    // short one "/tmp/karstwell-<uid>". The file is named by the home folder. Empty (with a warning)
    // when no folder can be had.
    static QString defaultName();

    // `name`: a path, or a bare name (placed in the temporary folder).
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // Stops listening and removes the socket file it bound, unless another socket took its path.
    ~SingleInstance() override;

    // True when a running instance of this user took the message. Blocks (each step within
    // `timeout`); may be called from any thread.
    bool sendToRunning(const QByteArray& message,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Starts listening; false when the socket cannot be made (failure() says why), or when another
    // instance answers on it, or only has no time to yet (otherInstanceAnswered(): hand the
    // message to it instead). A socket file nobody listens on is left by a crashed instance and is
    // replaced. Starts of the same moment take turns (the folder is locked meanwhile).
    bool listen();
    bool otherInstanceAnswered() const { return m_otherAnswered; }
    // Why the last listen() could not make the socket; empty when it could or another answered.
    QString failure() const { return m_failure; }

    // The file the socket lives in.
    QString socketPath() const;

    // The longest message accepted; longer ones are dropped whole.
    static constexpr int maximumMessageSize = 8192;

Q_SIGNALS:
    void messageReceived(const QByteArray& message);

private:
    void acceptPending();
    void stopListening();

    QString m_name;
    int m_listenDescriptor = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    // The socket file as it was right after binding: removed at the end only while it still is.
    QByteArray m_boundPath;
    quint64 m_boundDevice = 0;
    quint64 m_boundInode = 0;
    bool m_otherAnswered = false;
    QString m_failure;
};
