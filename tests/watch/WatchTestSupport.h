#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <filesystem>
#include "support/RunTask.h"

#include <functional>

namespace watchtest {

using kwtest::spinUntil;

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

// What this process holds of the kernel: open descriptors and inotify watches (all instances).
struct KernelUse
{
    int descriptors = 0;
    int watches = 0;
    bool operator==(const KernelUse&) const = default;
};

inline KernelUse kernelUse()
{
    KernelUse use;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++use.descriptors;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::fromStdString(entry.path().filename()));
        if (info.open(QIODevice::ReadOnly))
            use.watches += int(info.readAll().count("inotify wd:"));
    }
    return use;
}

inline void saveAtomically(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.commit();
}

} // namespace watchtest
