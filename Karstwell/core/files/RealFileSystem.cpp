#include "core/files/RealFileSystem.h"
#include "core/files/RegularFile.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/files/Tilde.h"
#include "core/TextUtilities.h"
#include "platform/WriteAll.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path native(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

FileSystemError failure(const QString& what, const QString& path, const QString& reason)
{
    return FileSystemError(what + QStringLiteral(" `") + path + QStringLiteral("` failed: ") + reason);
}

FileSystemError failure(const QString& what, const QString& path, const std::error_code& ec)
{
    return failure(what, path, QString::fromStdString(ec.message()));
}

// lstat: the item itself, a link is not followed.
bool itemExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Where a write to this path really lands: a link (or a chain of them) is followed to the file it
// names, so the link stays a link and its target gets the new content. A chain that never ends (a
// loop) fails the way the system fails it, before anything is written.
QString writeTarget(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const fs::path p = native(current);
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return current;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            return current;
        current = fromNative(target.is_absolute() ? target : p.parent_path() / target);
    }
    throw failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(ELOOP)));
}

// The start of the names of our temporary files for one file: ".<name>.kw-".
QByteArray temporaryPrefix(const QFileInfo& info)
{
    return "." + QFile::encodeName(info.fileName()) + ".kw-";
}

// Removes what earlier writes of the same file left behind when they were killed half-way. A
// write holds a lock on its temporary file for as long as it runs, so a file that can be locked
// belongs to nobody any more; one that cannot is another write at work and stays.
void removeAbandonedTemporaries(const QByteArray& folder, const QByteArray& prefix)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder.toStdString()), ec);
    if (ec)
        return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return;
        const std::string name = it->path().filename().native();
        if (name.compare(0, static_cast<size_t>(prefix.size()), prefix.constData()) != 0)
            continue;
        const std::string full = it->path().native();
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(full.c_str());
        ::close(fd);
    }
}

} // namespace

void RealFileSystem::createDirectory(const QString& rawPath, bool withIntermediateDirectories)
{
    const QString path = replacingTilde(rawPath);
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(native(path), ec);
        if (ec)
            throw failure(QStringLiteral("Creating the folder"), path, ec);
        return;
    }
    // create_directory takes an existing folder as success; without the flag it is not.
    if (itemExists(path))
        throw failure(QStringLiteral("Creating the folder"), path, QStringLiteral("something already exists there"));
    fs::create_directory(native(path), ec);
    if (ec)
        throw failure(QStringLiteral("Creating the folder"), path, ec);
}

void RealFileSystem::writeAtomicallyToFile(const QString& rawPath, const QString& content)
{
    const QString path = writeTarget(replacingTilde(rawPath));
    const QByteArray target = QFile::encodeName(path);
    struct stat existing;
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        throw failure(QStringLiteral("Writing"), path, QStringLiteral("it is a folder"));
    if (replacing && ::access(target.constData(), W_OK) != 0)
        throw failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(errno)));

    // The new content goes into a file of its own beside the target, which then takes the
    // target's place in one rename: readers see the old file or the new one, never a part. Each
    // write is checked to its last byte, since a short write (a full disk) must not be committed.
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = temporaryPrefix(info);
    removeAbandonedTemporaries(folder, prefix);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/" + prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // 0666 lets the umask decide the mode of a new file, as for any file the user makes.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd < 0)
            continue;
        // Held until the file is renamed or removed: it tells other writes that this one lives.
        // Another write's sweep may have taken the file in the moment before the lock.
        struct stat mine, there;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0 || ::stat(temporary.constData(), &there) != 0
            || mine.st_ino != there.st_ino || mine.st_dev != there.st_dev) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0)
        throw failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(errno)));

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(error)));
    };
    if (replacing) {
        // The replacement carries the old file's mode and, where allowed, its owner.
        // Giving a file to its owner is refused for other users' files; the mode still carries over.
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            throw abandon(errno);
    }
    if (const int error = platform::writeAll(fd, encodeKeepingBytes(content)))
        throw abandon(error);
    if (::fsync(fd) != 0)
        throw abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw failure(QStringLiteral("Writing"), path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString RealFileSystem::getStringFromFile(const QString& rawPath)
{
    const QString path = replacingTilde(rawPath);
    // What is not a regular file (a FIFO would block the read for good, a device like /dev/zero
    // never ends) and what is larger than any file the program reads is refused, with a line in
    // the log.
    QString problem;
    bool refused = false;
    const std::optional<QByteArray> bytes = readRegularFile(path, maximumReadSize, &problem, &refused);
    if (!bytes) {
        if (refused)
            Log::warn(QStringLiteral("Not reading `") + path + QStringLiteral("`: ") + problem + QLatin1Char('.'));
        throw failure(QStringLiteral("Reading"), path, problem);
    }
    return decodeKeepingBytes(*bytes);
}

QStringList RealFileSystem::getShallowContentsOfDirectory(const QString& rawPath)
{
    const QString path = replacingTilde(rawPath);
    std::error_code ec;
    fs::directory_iterator it(native(path), ec);
    if (ec)
        throw failure(QStringLiteral("Listing"), path, ec);
    QStringList names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            throw failure(QStringLiteral("Listing"), path, ec);
        names << fromNative(it->path().filename());
    }
    if (ec)
        throw failure(QStringLiteral("Listing"), path, ec);
    return names;
}

QString RealFileSystem::getDestinationFileFromSymlink(const QString& rawPath)
{
    const QString path = replacingTilde(rawPath);
    std::error_code ec;
    const fs::path target = fs::read_symlink(native(path), ec);
    if (ec)
        throw failure(QStringLiteral("Reading the link"), path, ec);
    return fromNative(target);
}

void RealFileSystem::move(const QString& rawFrom, const QString& rawTo)
{
    const QString from = replacingTilde(rawFrom);
    const QString to = replacingTilde(rawTo);
    const QString what = QStringLiteral("Moving to `") + to + QStringLiteral("` from");
    if (!itemExists(from))
        throw failure(what, from, QStringLiteral("nothing exists there"));
    // rename(2) would silently replace a file at the destination; a move never does.
    if (itemExists(to))
        throw failure(what, from, QStringLiteral("the destination already exists"));
    std::error_code ec;
    fs::rename(native(from), native(to), ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy(native(from), native(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(native(to), ignored);
            throw failure(what, from, ec);
        }
        fs::remove_all(native(from), ec);
    }
    if (ec)
        throw failure(what, from, ec);
}

void RealFileSystem::remove(const QString& rawPath)
{
    const QString path = replacingTilde(rawPath);
    if (!itemExists(path))
        throw failure(QStringLiteral("Removing"), path, QStringLiteral("nothing exists there"));
    std::error_code ec;
    fs::remove_all(native(path), ec);
    if (ec)
        throw failure(QStringLiteral("Removing"), path, ec);
}

void RealFileSystem::makeExecutable(const QString& rawPath)
{
    if (!container || !container->shell)
        return;
    container->shell->sync(QStringLiteral("chmod +x ") + shellQuote(replacingTilde(rawPath)));
}

bool RealFileSystem::isExecutableFile(const QString& rawPath)
{
    const QByteArray path = QFile::encodeName(replacingTilde(rawPath));
    struct stat st;
    // A folder can be entered, but it is no executable file.
    if (::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::access(path.constData(), X_OK) == 0 && ::access(path.constData(), R_OK) == 0;
}

bool RealFileSystem::isWriteableFile(const QString& rawPath)
{
    return ::access(QFile::encodeName(replacingTilde(rawPath)).constData(), W_OK) == 0;
}

bool RealFileSystem::anyExists(const QString& rawPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(replacingTilde(rawPath)).constData(), &st) == 0;
}

bool RealFileSystem::fileExists(const QString& rawPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(replacingTilde(rawPath)).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RealFileSystem::directoryExists(const QString& rawPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(replacingTilde(rawPath)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The two item checks look at the path exactly as given: "~" is a name here, not the home folder.
bool RealFileSystem::isSymlink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RealFileSystem::isDirectory(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
