/*
 * Answers the file system interface without touching the disk. Operations that would return
 * contents or create, write, move or remove something throw the FileSystemError made by
 * notBuilt(), so a caller cannot take them for done. The yes-or-no questions return false, and
 * makeExecutable returns without effect.
 */
#include "core/RealFileSystem.h"

// Placeholder bodies until the real file system lands.
static FileSystemError notBuilt() { return FileSystemError(QStringLiteral("not available")); }
void RealFileSystem::createDirectory(const QString&, bool) { throw notBuilt(); }
void RealFileSystem::writeAtomicallyToFile(const QString&, const QString&) { throw notBuilt(); }
QString RealFileSystem::getStringFromFile(const QString&) { throw notBuilt(); }
QStringList RealFileSystem::getShallowContentsOfDirectory(const QString&) { throw notBuilt(); }
QString RealFileSystem::getDestinationFileFromSymlink(const QString&) { throw notBuilt(); }
void RealFileSystem::move(const QString&, const QString&) { throw notBuilt(); }
void RealFileSystem::remove(const QString&) { throw notBuilt(); }
void RealFileSystem::makeExecutable(const QString&) {}
bool RealFileSystem::isExecutableFile(const QString&) { return false; }
bool RealFileSystem::isWriteableFile(const QString&) { return false; }
// False for every path, even one that exists on disk, so a caller that tests first takes its
// branch for a missing file.
bool RealFileSystem::anyExists(const QString&) { return false; }
bool RealFileSystem::fileExists(const QString&) { return false; }
bool RealFileSystem::directoryExists(const QString&) { return false; }
bool RealFileSystem::isSymlink(const QString&) { return false; }
bool RealFileSystem::isDirectory(const QString&) { return false; }
