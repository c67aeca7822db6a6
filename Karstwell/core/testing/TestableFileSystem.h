#pragma once

#include "core/testing/FakeFile.h"
#include "core/files/FileSystemProtocol.h"

#include <mutex>
#include <optional>
#include <vector>

// Why the in-memory file system refused an operation.
class TestableFileSystemError : public FileSystemError
{
public:
    enum class Kind {
        fileMissing,
        alreadyExists,
        notSymlink,
        invalidSymlink,
        // Beyond the four above, so that the in-memory file system refuses what a disk refuses:
        notDirectory,  // a folder was needed (listing, a parent) and something else is there
        isDirectory,   // a file was needed (reading, writing) and a folder is there
        notWritable,   // the entry is read-only
        invalidMove,   // a folder cannot move into itself
    };
    // The message names the path and says why, as the disk's errors do.
    TestableFileSystemError(Kind kind, const QString& path);
    static QString name(Kind kind);
    static QString reason(Kind kind);

    Kind kind;
    QString path;
};

// A whole file system kept in memory: a map from full path to entry, with no tree of its own.
// It behaves like the disk (RealFileSystem) wherever a test could tell them apart by accident:
// links are followed where the disk follows them (reading, writing, listing, the five existence
// checks), parent folders must exist, a missing item is an error, an existing folder is fine
// for createDirectory with intermediate folders. Every "~" at the start of a path stands for
// homeDirectory, also in isSymlink and isDirectory.
//
// Every operation holds one lock from start to end, so each is atomic with respect to the
// others, whichever thread calls.
class TestableFileSystem : public FileSystemProtocol
{
public:
    // The folders that hold the given entries, and the home folder, are made as well, as they
    // would be on a disk. Paths are normalised ("//", "/./", a trailing "/").
    explicit TestableFileSystem(FakeFiles files = {}, QString homeDirectory = QStringLiteral("/Users/user"));

    bool answersFromMemory() const override { return true; }

    const QString homeDirectory;

    // The stored entries as they are now.
    FakeFiles storedFiles() const;

    void createDirectory(const QString& path, bool withIntermediateDirectories) override;
    void writeAtomicallyToFile(const QString& path, const QString& content) override;
    QString getStringFromFile(const QString& path) override;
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

    // For the scripted shell, which makes files the way a command would.
    // Like writeAtomicallyToFile but the missing parent folders are made first; with overwrite
    // false an existing entry is refused with alreadyExists.
    void write(const QString& path, const QString& content, bool overwrite);
    // Parent folders first; whatever was at the path (a folder with all below it too) is replaced
    // by the link. The destination need not exist.
    void createSymlink(const QString& path, const QString& destination);
    // Every leading path of the given one and the path itself, that is not stored yet, becomes a
    // folder; stored entries stay. A file in the way is refused with notDirectory.
    void createIntermediateDirectories(const QString& path);

    // Where a path leads with every link on the way followed (relative destinations count from
    // the link's folder); absent when the links loop or a link has no destination.
    std::optional<QString> canonicalPath(const QString& path) const;

private:
    using Entry = std::shared_ptr<FakeFile>;

    // All of these run with the lock held.
    std::optional<QString> resolve(const QString& path, bool followLast) const;
    std::optional<QString> resolve(const QString& path, bool followLast, int& budget) const;
    Entry item(const std::optional<QString>& resolved) const;
    Entry followed(const QString& path) const;
    // What the existence checks look at: the entry at the end of the path, links followed.
    Entry checkedEntry(const QString& rawPath) const;
    void requireFolder(const QString& folder) const;
    void makeFolders(const QString& path);
    void writeLocked(const QString& path, const QString& content);
    void removeLocked(const QString& resolved);
    // The stored links' paths, sorted; made again after any change to the entries.
    const QStringList& linkPaths() const;
    bool isLink(QStringView path) const;
    // Every change to m_files calls this with each entry it replaces or removes, and with a link
    // it adds: the links are listed again when one of them comes or goes.
    void changed(const Entry& entry)
    {
        if (entry && entry->type == FakeFileType::symlink)
            m_linksKnown = false;
    }

    mutable std::mutex m_access;
    FakeFiles m_files;
    mutable QStringList m_links;
    mutable std::vector<bool> m_linkLengths; // which lengths the links' paths have
    mutable bool m_linksKnown = false;
};
