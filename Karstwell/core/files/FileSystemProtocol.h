#pragma once

#include "core/KarstwellError.h"

#include <QString>
#include <QStringList>

// A file operation that failed; the message says which path and why.
class FileSystemError : public KarstwellError
{
public:
    using KarstwellError::KarstwellError;
};

// Every file and folder access of the program goes through this interface. A "~" at the start of
// a path is the home folder (replacingTilde). Operations that can fail throw FileSystemError; the
// checks never throw. The disk (RealFileSystem) and the in-memory file system
// (TestableFileSystem) behave alike here:
// - a missing item is an error for every operation that can fail, except makeExecutable;
// - links are followed by reading, writing, listing, makeExecutable and the five existence
//   checks, and not by getDestinationFileFromSymlink, move, remove, isSymlink and isDirectory;
// - a write replaces the file a link points to (the link stays) and keeps that file's mode;
// - move never replaces what is at the destination;
// - bytes of a file that are not UTF-8 are read as the lone surrogates U+DC80..U+DCFF, which a
//   write turns back into those bytes, so an edit leaves every byte it does not touch as it was.
class FileSystemProtocol
{
public:
    virtual ~FileSystemProtocol() = default;

    // True when every call is answered from memory and none can wait on a device.
    virtual bool answersFromMemory() const { return false; }

    // With intermediate folders an existing folder is fine; without, anything at the path fails.
    virtual void createDirectory(const QString& path, bool withIntermediateDirectories) = 0;
    // UTF-8, atomic: a failed write leaves the previous content intact. Parent folders are not
    // created; a folder or a read-only file at the path fails.
    virtual void writeAtomicallyToFile(const QString& path, const QString& content) = 0;
    virtual QString getStringFromFile(const QString& path) = 0;
    // Entry names (not paths) directly inside the folder, hidden ones included.
    virtual QStringList getShallowContentsOfDirectory(const QString& path) = 0;
    // The link's stored target, not resolved further.
    virtual QString getDestinationFileFromSymlink(const QString& path) = 0;
    virtual void move(const QString& from, const QString& to) = 0;
    virtual void remove(const QString& path) = 0;
    // Never fails; nothing happens to a missing path.
    virtual void makeExecutable(const QString& path) = 0;

    // Executable and readable, and not a folder.
    virtual bool isExecutableFile(const QString& path) = 0;
    virtual bool isWriteableFile(const QString& path) = 0;
    virtual bool anyExists(const QString& path) = 0;
    virtual bool fileExists(const QString& path) = 0;
    virtual bool directoryExists(const QString& path) = 0;
    // The item itself, not what a link points to. The disk takes these two paths literally: a
    // leading "~" is not expanded there.
    virtual bool isSymlink(const QString& path) = 0;
    virtual bool isDirectory(const QString& path) = 0;
};
