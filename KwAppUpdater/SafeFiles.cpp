#include "KwAppUpdater/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KwAppUpdater::SafeFiles {

using group_t = struct group;

namespace {

// Empties the folder open at `fd` (closed here), entry by entry, never leaving it through a link.
bool emptyFolder(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !emptyFolder(child)) {
                ok = false;
                continue;
            }
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (unlinkat(dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

// A group of this user alone: the user's own primary group with no other member (the private
// group many systems give every user, whose umask then makes files group-writeable).
bool isPrivateGroup(gid_t group)
{
    const passwd* user = getpwuid(geteuid());
    if (!user || user->pw_gid != group)
        return false;
    const QByteArray name(user->pw_name);
    const group_t* entry = getgrgid(group);
    if (!entry)
        return false;
    for (char** member = entry->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

bool soundOwnerAndMode(const struct stat& info)
{
    if (info.st_uid != geteuid() || (info.st_mode & S_IWOTH) != 0)
        return false;
    return (info.st_mode & S_IWGRP) == 0 || isPrivateGroup(info.st_gid);
}

} // namespace

bool exists(const QString& path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool removeTree(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(name.constData()) == 0 || errno == ENOENT;
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    emptyFolder(fd);
    return rmdir(name.constData()) == 0 || errno == ENOENT;
}

QString firstUntrustedPath(const QString& path, const QString& top)
{
    const QString cleanTop = QDir::cleanPath(top);
    QString current = QDir::cleanPath(path);
    struct stat info;
    const QByteArray leaf = QFile::encodeName(current);
    if (lstat(leaf.constData(), &info) == 0) {
        if (!soundOwnerAndMode(info) && !S_ISLNK(info.st_mode))
            return current;
        if (S_ISLNK(info.st_mode)) {
            // A link's own rights mean nothing; its owner and what it names count.
            if (info.st_uid != geteuid())
                return current;
            struct stat target;
            if (stat(leaf.constData(), &target) == 0 && !soundOwnerAndMode(target))
                return current;
        }
    }
    const bool inside = current.startsWith(cleanTop + u'/');
    while (true) {
        const int slash = current.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        current = current.left(slash);
        if (stat(QFile::encodeName(current).constData(), &info) == 0 && !soundOwnerAndMode(info))
            return current;
        if (!inside || current == cleanTop || !current.startsWith(cleanTop))
            break;
    }
    return {};
}

ReadResult readRegularFile(const QString& path, qint64 limit)
{
    ReadResult result;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe cannot wait for a writer; checked before any read.
    const int fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        struct stat info;
        if (errno == ENOENT)
            result.status = ReadResult::Status::missing;
        else if (errno == ELOOP || (lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)))
            result.status = ReadResult::Status::notRegular;
        return result;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        result.status = ReadResult::Status::notRegular;
        return result;
    }
    if (info.st_size > limit) {
        close(fd);
        result.status = ReadResult::Status::tooLarge;
        return result;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(limit + 1));
    qint64 total = 0;
    while (total <= limit) {
        const ssize_t n = read(fd, bytes.data() + total, size_t(limit + 1 - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return result;
        }
        if (n == 0)
            break;
        total += n;
    }
    close(fd);
    if (total > limit) {
        // It grew while being read.
        result.status = ReadResult::Status::tooLarge;
        return result;
    }
    bytes.truncate(qsizetype(total));
    result.status = ReadResult::Status::ok;
    result.bytes = std::move(bytes);
    return result;
}

int tryLock(const QString& path, bool* busy)
{
    if (busy)
        *busy = false;
    const int fd = open(QFile::encodeName(path).constData(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (busy)
            *busy = errno == EWOULDBLOCK;
        close(fd);
        return -1;
    }
    return fd;
}

void unlock(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

} // namespace KwAppUpdater::SafeFiles
