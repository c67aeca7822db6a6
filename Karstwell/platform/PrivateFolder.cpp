#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isPrivateFolder(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const auto reason = [](const QString& what, const QString& at) {
        return what.arg(at) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    };
    // Each missing folder on the way is made private in the same call that makes it.
    qsizetype from = 1;
    while (from <= clean.size()) {
        qsizetype end = clean.indexOf(QLatin1Char('/'), from);
        if (end < 0)
            end = clean.size();
        const QByteArray prefix = QFile::encodeName(clean.left(end));
        from = end + 1;
        struct stat info;
        if (::stat(prefix.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return QStringLiteral("%1 is not a folder").arg(QFile::decodeName(prefix));
            continue;
        }
        if (errno != ENOENT)
            return reason(QStringLiteral("%1 cannot be looked at"), QFile::decodeName(prefix));
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return reason(QStringLiteral("%1 cannot be made"), QFile::decodeName(prefix));
    }
    // The folder itself, never through a link: narrowed (and given the user's own rights, which a
    // strict umask may have taken) through a descriptor of the folder that was looked at.
    const QByteArray encoded = QFile::encodeName(clean);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return reason(QStringLiteral("%1 is not a folder of its own"), clean);
    struct stat info;
    QString failure;
    if (::fstat(fd, &info) != 0)
        failure = reason(QStringLiteral("%1 cannot be looked at"), clean);
    else if (info.st_uid != ::getuid())
        failure = QStringLiteral("%1 belongs to another user").arg(clean);
    else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        failure = reason(QStringLiteral("%1 cannot be made private"), clean);
    ::close(fd);
    return failure;
}

} // namespace platform
