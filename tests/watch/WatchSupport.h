#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <filesystem>
#include <functional>

namespace watchtest {

// Spins the event loop until the condition holds or the time is up; answers the condition.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Edits a file where it is, as `echo >>` would.
inline void appendTo(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    file.write(text);
}

inline void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

// Saves as most editors and Homebrew do: a new file renamed over the old one (a new inode).
inline void saveByRename(const QString& path, const QByteArray& text)
{
    const QString temporary = path + QStringLiteral(".tmp-save");
    writeFile(temporary, text);
    std::filesystem::rename(temporary.toStdString(), path.toStdString()); // replaces in one step
}

inline void saveAtomically(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.commit();
}

} // namespace watchtest
