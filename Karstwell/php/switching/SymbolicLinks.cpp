/*
 * Tells whether a link leads nowhere and puts links in place by way of the file system in use.
 * Both functions expand a tilde in the link path, but replaceLink stores its target exactly as
 * given, so callers must expand that beforehand.
 */
#include "php/switching/SymbolicLinks.h"

#include "core/files/FileSystemProtocol.h"
#include "core/testing/TestableFileSystem.h"
#include "core/files/Tilde.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <filesystem>
#include <system_error>

namespace SymbolicLinks {

bool isDangling(FileSystemProtocol& fs, const QString& path)
{
    const QString expanded = replacingTilde(path);
    // A missing path or an ordinary file is not a dangling link.
    if (!fs.isSymlink(expanded))
        return false;
    QString target;
    try {
        target = fs.getDestinationFileFromSymlink(expanded);
    } catch (const FileSystemError&) {
        return true; // a link whose target cannot be named points nowhere
    }
    if (target.isEmpty())
        return true;
    // A relative target counts from the link's own folder, not the working directory: "../php/x"
    // in /a/b/link becomes /a/php/x. An absolute target stays as it is.
    const QString resolved = QDir::cleanPath(QFileInfo(expanded).dir().absoluteFilePath(target));
    return !fs.anyExists(resolved);
}

void replaceLink(FileSystemProtocol& fs, const QString& path, const QString& target)
{
    if (auto* memory = dynamic_cast<TestableFileSystem*>(&fs)) {
        memory->createSymlink(path, target);
        return;
    }
    const std::filesystem::path link(replacingTilde(path).toStdString());
    const std::filesystem::path to(target.toStdString());
    std::error_code ec;
    // Made beside the final name and renamed over it, which replaces an old link in one step.
    const std::filesystem::path temporary =
        link.parent_path() / ("." + link.filename().string() + ".karstwell-" +
                              QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString());
    std::filesystem::create_symlink(to, temporary, ec);
    if (ec)
        throw FileSystemError(QStringLiteral("Could not create a symbolic link at %1: %2")
                                  .arg(path, QString::fromStdString(ec.message())));
    std::filesystem::rename(temporary, link, ec);
    if (ec) {
        // A separate code, so that the cleanup does not overwrite the rename error reported below.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw FileSystemError(QStringLiteral("Could not put a symbolic link at %1: %2")
                                  .arg(path, QString::fromStdString(ec.message())));
    }
}

} // namespace SymbolicLinks
