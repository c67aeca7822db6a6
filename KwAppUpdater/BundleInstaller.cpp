#include "KwAppUpdater/BundleInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace KwAppUpdater {

std::function<void(const QString& step)> BundleInstaller::beforeStepForTesting;

namespace {

void step(const QString& name)
{
    if (BundleInstaller::beforeStepForTesting)
        BundleInstaller::beforeStepForTesting(name);
}

void removeTree(const QString& path)
{
    QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

} // namespace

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

QString BundleInstaller::install(const QString& source, const QString& installRoot, const QString& name)
{
    if (!QDir().mkpath(installRoot))
        throw Error(QStringLiteral("The folder %1 could not be created.").arg(installRoot));
    const QString target = installRoot + u'/' + name;
    const QString staged = installRoot + QStringLiteral("/.") + name + QStringLiteral(".incoming");
    const QString aside = installRoot + QStringLiteral("/.") + name + QStringLiteral(".previous");
    removeTree(staged);
    removeTree(aside);

    try {
        step(QStringLiteral("stage"));
        // A rename when both lie on one file system, else a copy.
        if (!QDir().rename(source, staged) && !copyTree(source, staged))
            throw Error(QStringLiteral("The new version could not be placed in %1.").arg(installRoot));
    } catch (...) {
        removeTree(staged);
        throw;
    }

    const bool hadPrevious = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    try {
        step(QStringLiteral("aside"));
        if (hadPrevious && !QDir().rename(target, aside))
            throw Error(QStringLiteral("The installed version at %1 could not be moved aside.").arg(target));
    } catch (...) {
        removeTree(staged);
        throw;
    }

    try {
        step(QStringLiteral("swap"));
        if (!QDir().rename(staged, target))
            throw Error(QStringLiteral("The new version could not be moved to %1.").arg(target));
    } catch (...) {
        if (hadPrevious) {
            removeTree(target);
            QDir().rename(aside, target);
        }
        removeTree(staged);
        throw;
    }

    removeTree(aside);
    return target;
}

} // namespace KwAppUpdater
