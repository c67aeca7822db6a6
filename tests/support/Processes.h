#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <cerrno>
#include <csignal>

namespace kwtest {

// A process counts as gone once it no longer exists or is only a zombie waiting to be reaped by
// whoever adopted it.
inline bool processGone(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

inline bool waitUntilGone(qint64 pid, int ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (processGone(pid))
            return true;
        QThread::msleep(20);
    }
    return processGone(pid);
}

// The process id a script wrote to the file; -1 when there is no such file.
inline qint64 readPid(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong();
}

} // namespace kwtest
