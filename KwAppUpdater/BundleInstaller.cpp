#include "KwAppUpdater/BundleInstaller.h"

#include "KwAppUpdater/SafeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KwAppUpdater {

std::function<void(const QString& step)> BundleInstaller::beforeStepForTesting;
bool BundleInstaller::atomicExchangeAllowed = true;

namespace {

void step(const QString& name)
{
    if (BundleInstaller::beforeStepForTesting)
        BundleInstaller::beforeStepForTesting(name);
}

bool renamePath(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Makes a rename or removal in the folder survive a power loss before the next step relies on it.
void syncFolder(const QString& folder)
{
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Makes every file and folder of the tree durable, folders after what they hold, never leaving
// the tree through a link: what becomes the program must be on the disk before its name is.
void syncTree(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                syncTree(child);
        } else if (S_ISREG(info.st_mode)) {
            const int file = openat(dirfd(dir), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (file >= 0) {
                fsync(file);
                close(file);
            }
        }
    }
    fsync(dirfd(dir));
    closedir(dir);
}

void syncTree(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        syncTree(fd);
}

// Where the file system cannot exchange, the bundle is missing between the two renames. A process
// of its own watches that moment: should this one end in it (killed, or crashed), it puts the
// previous bundle back, so that no start of a program that is gone is needed for it. It inherits
// the updater's lock and holds it until then, so no other updater and no start of Karstwell comes
// between. The child does nothing but wait, look and rename, which is safe after fork() in a
// process with threads.
class Guardian
{
public:
    Guardian(const QString& target, const QString& aside, const QString& folder)
        : m_target(QFile::encodeName(target)), m_aside(QFile::encodeName(aside)), m_folder(QFile::encodeName(folder))
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        const char* targetPath = m_target.constData();
        const char* asidePath = m_aside.constData();
        const char* folderPath = m_folder.constData();
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[1]);
            // Out of the updater's session, so that a signal to its group does not end both.
            setsid();
            char byte;
            while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            struct stat info;
            if (lstat(targetPath, &info) != 0 && errno == ENOENT && lstat(asidePath, &info) == 0 &&
                rename(asidePath, targetPath) == 0) {
                const int dir = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir >= 0) {
                    fsync(dir);
                    close(dir);
                }
            }
            _exit(0);
        }
        close(ends[0]);
        if (m_pid < 0)
            close(ends[1]);
        else
            m_watch = ends[1];
    }
    // The moment has passed (both renames done, or the old bundle back): the watcher looks once
    // more, finds the bundle in place and ends.
    ~Guardian()
    {
        if (m_watch < 0)
            return;
        close(m_watch);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    Guardian(const Guardian&) = delete;
    Guardian& operator=(const Guardian&) = delete;

private:
    QByteArray m_target, m_aside, m_folder;
    pid_t m_pid = -1;
    int m_watch = -1;
};

struct Paths
{
    Paths(const QString& root, const QString& name)
        : target(root + u'/' + name), staged(root + QStringLiteral("/.") + name + QStringLiteral(".incoming")),
          aside(root + QStringLiteral("/.") + name + QStringLiteral(".previous"))
    {
    }
    QString target, staged, aside;
};

} // namespace

bool BundleInstaller::exchange(const QString& first, const QString& second)
{
    if (!atomicExchangeAllowed)
        return false;
    const QByteArray a = QFile::encodeName(first), b = QFile::encodeName(second);
#if defined(Q_OS_LINUX)
    return renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
#elif defined(Q_OS_MACOS)
    return renamex_np(a.constData(), b.constData(), RENAME_SWAP) == 0;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
#endif
}

bool BundleInstaller::copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        if (info.isSymLink())
            return false;
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (info.isFile()) {
            if (!QFile::copy(path, target) || !QFile::setPermissions(target, info.permissions()))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void BundleInstaller::recover(const QString& installRoot, const QString& name)
{
    const Paths paths(installRoot, name);
    if (!SafeFiles::exists(paths.target) && SafeFiles::exists(paths.aside)) {
        if (renamePath(paths.aside, paths.target))
            syncFolder(installRoot);
    }
    // Only with the bundle in place may the copies beside it go.
    if (SafeFiles::exists(paths.target)) {
        SafeFiles::removeTree(paths.aside);
        SafeFiles::removeTree(paths.staged);
    }
}

QString BundleInstaller::install(const QString& source, const QString& installRoot, const QString& name)
{
    if (!QDir().mkpath(installRoot))
        throw Error(QStringLiteral("The folder %1 could not be created.").arg(installRoot));
    const Paths paths(installRoot, name);

    step(QStringLiteral("recover"));
    recover(installRoot, name);
    // A leftover staging copy is never a bundle anyone relies on.
    SafeFiles::removeTree(paths.staged);
    const bool hadPrevious = SafeFiles::exists(paths.target);
    if (hadPrevious)
        SafeFiles::removeTree(paths.aside);

    try {
        step(QStringLiteral("stage"));
        // A rename when both lie on one file system, else a copy.
        if (!renamePath(source, paths.staged) && !copyTree(source, paths.staged))
            throw Error(QStringLiteral("The new version could not be placed in %1.").arg(installRoot));
        syncTree(paths.staged);
        syncFolder(installRoot);
    } catch (...) {
        SafeFiles::removeTree(paths.staged);
        throw;
    }

    if (!hadPrevious) {
        try {
            step(QStringLiteral("swap"));
            if (!renamePath(paths.staged, paths.target))
                throw Error(QStringLiteral("The new version could not be moved to %1.").arg(paths.target));
        } catch (...) {
            SafeFiles::removeTree(paths.staged);
            throw;
        }
        syncFolder(installRoot);
        step(QStringLiteral("done"));
        return paths.target;
    }

    bool exchanged = false;
    try {
        step(QStringLiteral("exchange"));
        exchanged = exchange(paths.staged, paths.target);
    } catch (...) {
        SafeFiles::removeTree(paths.staged);
        throw;
    }
    if (exchanged) {
        // The old bundle now lies at the staging name.
        syncFolder(installRoot);
        step(QStringLiteral("cleanup"));
        SafeFiles::removeTree(paths.staged);
        step(QStringLiteral("done"));
        return paths.target;
    }

    {
        const Guardian guardian(paths.target, paths.aside, installRoot);
        try {
            step(QStringLiteral("aside"));
            if (!renamePath(paths.target, paths.aside))
                throw Error(
                    QStringLiteral("The installed version at %1 could not be moved aside.").arg(paths.target));
        } catch (...) {
            SafeFiles::removeTree(paths.staged);
            throw;
        }
        try {
            step(QStringLiteral("swap"));
            if (!renamePath(paths.staged, paths.target))
                throw Error(QStringLiteral("The new version could not be moved to %1.").arg(paths.target));
        } catch (...) {
            // Whatever took the bundle's place meanwhile stays; else the old bundle goes back.
            if (!SafeFiles::exists(paths.target))
                renamePath(paths.aside, paths.target);
            SafeFiles::removeTree(paths.staged);
            throw;
        }
        syncFolder(installRoot);
    }
    step(QStringLiteral("cleanup"));
    SafeFiles::removeTree(paths.aside);
    step(QStringLiteral("done"));
    return paths.target;
}

} // namespace KwAppUpdater
