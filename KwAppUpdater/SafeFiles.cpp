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
#include <mutex>
#include <vector>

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

// A group of this user alone: the user's own primary group (the private group many systems give
// every user, whose umask then makes files group-writeable) that no other account has, neither as
// a member nor as its own primary group.
bool isPrivateGroup(gid_t group)
{
    const uid_t me = geteuid();
    passwd userEntry;
    passwd* user = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(me, &userEntry, buffer.data(), buffer.size(), &user) != 0 || !user || user->pw_gid != group)
        return false;
    const QByteArray name(user->pw_name);

    group_t groupEntry;
    group_t* entry = nullptr;
    std::vector<char> groupBuffer(size_t(1) << 20);
    if (getgrgid_r(group, &groupEntry, groupBuffer.data(), groupBuffer.size(), &entry) != 0 || !entry)
        return false;
    for (char** member = entry->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;

    // The account list is read from its start to its end as one walk; the walk's state is shared
    // by the process, so this is the only walker here.
    static std::mutex walk;
    std::lock_guard lock(walk);
    bool shared = false;
    setpwent();
    while (const passwd* other = getpwent())
        if (other->pw_gid == group && other->pw_uid != me) {
            shared = true;
            break;
        }
    endpwent();
    return !shared;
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

LockAttempt takeLock(const QString& path)
{
    LockAttempt attempt;
    const int fd = open(QFile::encodeName(path).constData(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        attempt.error = errno;
        struct stat info;
        // A file this user may not open is someone else's.
        if (lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != geteuid())
            attempt.state = LockAttempt::State::notOwned;
        return attempt;
    }
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    if (!known || info.st_uid != geteuid() || !S_ISREG(info.st_mode)) {
        // Never waited on, whoever holds it: a lock file of another user is no lock of ours.
        attempt.state = known && info.st_uid != geteuid() ? LockAttempt::State::notOwned
                                                          : LockAttempt::State::failed;
        close(fd);
        return attempt;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        attempt.error = errno;
        if (errno == EWOULDBLOCK)
            attempt.state = LockAttempt::State::busy;
        close(fd);
        return attempt;
    }
    attempt.state = LockAttempt::State::held;
    attempt.descriptor = fd;
    return attempt;
}

int tryLock(const QString& path, bool* busy)
{
    const LockAttempt attempt = takeLock(path);
    if (busy)
        *busy = attempt.state == LockAttempt::State::busy;
    return attempt.descriptor;
}

void unlock(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

} // namespace KwAppUpdater::SafeFiles
