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

// Every file and folder access of the program goes through this interface. Paths may start with
// "~". Operations that can fail throw FileSystemError; the checks never throw.
class FileSystemProtocol
{
public:
    virtual ~FileSystemProtocol() = default;

    virtual void createDirectory(const QString& path, bool withIntermediateDirectories) = 0;
    // Atomic: a failed write leaves the previous content intact. Parent folders are not created.
    virtual void writeAtomicallyToFile(const QString& path, const QString& content) = 0;
    virtual QString getStringFromFile(const QString& path) = 0;
    // Entry names (not paths) directly inside the folder, hidden ones included.
    virtual QStringList getShallowContentsOfDirectory(const QString& path) = 0;
    // The link's stored target, not resolved further.
    virtual QString getDestinationFileFromSymlink(const QString& path) = 0;
    virtual void move(const QString& from, const QString& to) = 0;
    virtual void remove(const QString& path) = 0;
    virtual void makeExecutable(const QString& path) = 0;

    virtual bool isExecutableFile(const QString& path) = 0;
    virtual bool isWriteableFile(const QString& path) = 0;
    virtual bool anyExists(const QString& path) = 0;
    virtual bool fileExists(const QString& path) = 0;
    virtual bool directoryExists(const QString& path) = 0;
    // The item itself, not what a link points to.
    virtual bool isSymlink(const QString& path) = 0;
    virtual bool isDirectory(const QString& path) = 0;
};
