#pragma once

#include "core/files/FileSystemProtocol.h"

class Container;

// The file system on disk. Paths are expanded with replacingTilde first, except in the two item
// checks isSymlink and isDirectory, which take the path literally. Writes go through a link to
// the file it names and keep that file's mode; makeExecutable runs "chmod +x" through the
// container's shell and does nothing without one.
class RealFileSystem : public FileSystemProtocol
{
public:
    explicit RealFileSystem(Container* container) : container(container) {}
    Container* container;

    void createDirectory(const QString& path, bool withIntermediateDirectories) override;
    void writeAtomicallyToFile(const QString& path, const QString& content) override;
    // Refuses (with a line in the log) what is not a regular file or is over maximumReadSize.
    QString getStringFromFile(const QString& path) override;
    static constexpr qint64 maximumReadSize = 64 * 1024 * 1024;
    QStringList getShallowContentsOfDirectory(const QString& path) override;
    QString getDestinationFileFromSymlink(const QString& path) override;
    void move(const QString& from, const QString& to) override;
    void remove(const QString& path) override;
    void makeExecutable(const QString& path) override;
    bool isExecutableFile(const QString& path) override;
    bool isWriteableFile(const QString& path) override;
    bool anyExists(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool directoryExists(const QString& path) override;
    bool isSymlink(const QString& path) override;
    bool isDirectory(const QString& path) override;
};
