#include "ui/PrivilegedCommandRunners.h"

#include "core/AlertableError.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

QCoro::Task<QString> DisabledPrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    (void)line;
    (void)reason;
    throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    co_return QString();
}

QCoro::Task<QString> UITestPrivilegedCommandRunner::run(QString line, PrivilegedCommandReason reason)
{
    const bool approved = co_await presenter->present(reason, line);
    if (!approved)
        throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    co_return approvedOutput;
}

namespace {
bool writableByOthers(const QString& path, bool folder)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const bool writable = info.st_mode & (S_IWGRP | S_IWOTH);
    // A sticky folder (like /tmp) lets nobody replace another user's file.
    return folder ? writable && !(info.st_mode & S_ISVTX) : writable;
}
} // namespace

QStringList unsafePrivilegedTargets(const QString& line)
{
    static const QRegularExpression word(QStringLiteral("(?:^|[\\s;&|(])['\"]?(/[^\\s'\";&|()<>]+)"));
    QStringList unsafe;
    auto it = word.globalMatch(line);
    while (it.hasNext()) {
        const QString path = it.next().captured(1);
        const QFileInfo info(path);
        if (!info.isFile() || unsafe.contains(path))
            continue;
        if (writableByOthers(path, false) || writableByOthers(info.absolutePath(), true))
            unsafe << path;
    }
    return unsafe;
}
