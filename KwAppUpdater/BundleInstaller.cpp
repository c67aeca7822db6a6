#include "KwAppUpdater/BundleInstaller.h"

#include "KwAppUpdater/SafeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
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

    try {
        step(QStringLiteral("aside"));
        if (!renamePath(paths.target, paths.aside))
            throw Error(QStringLiteral("The installed version at %1 could not be moved aside.").arg(paths.target));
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
    step(QStringLiteral("cleanup"));
    SafeFiles::removeTree(paths.aside);
    step(QStringLiteral("done"));
    return paths.target;
}

} // namespace KwAppUpdater
