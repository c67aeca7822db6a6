#pragma once

#include "support/RunTask.h"

#include <QProcess>
#include <QStandardPaths>

namespace acceptance {

// A private X server for the program's windows and tray icon, on a display number the server
// picks itself (so two tests beside each other never race for one); gone with the object.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1366x768x24")});
        if (!m_server.waitForStarted(5000))
            return;
        kwtest::spinUntil([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 20000);
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty() && m_server.state() == QProcess::Running)
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~PrivateDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(2000);
            }
        }
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};


} // namespace acceptance
