#pragma once

#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace KwAppUpdater {

// Unpacks a release archive (zip, or any format libarchive reads) into a folder. Only plain
// files and folders with relative names are accepted: an absolute name, a ".." component, a
// link, a device or any other special entry refuses the whole archive, and so does a name that
// comes twice, any warning while reading or writing (a failed write, a wrong checksum), and more
// unpacked data than the limits allow. After a refusal the folder is left empty. Throws
// ArchiveExtractor::Error.
class ArchiveExtractor
{
public:
    struct Error : std::runtime_error
    {
        enum class Kind
        {
            // Entries that are not allowed: names, types, duplicates.
            unsafe,
            // The archive is damaged or no archive.
            damaged,
            // Unpacking would give more data than the limits allow.
            tooLarge,
            // The disk is full.
            diskFull,
            // The folder could not be written.
            notWritable
        };
        Error(Kind kind, const QString& message)
            : std::runtime_error(message.toStdString()), kind(kind), message(message)
        {
        }
        Kind kind;
        QString message;
    };

    struct Limits
    {
        // The most all entries together may unpack to.
        qint64 maxTotalBytes = qint64(4) << 30;
        // The most one entry may unpack to per byte it takes in the archive (its data beyond the
        // first MiB, so that small files never count).
        double maxEntryRatio = 200;
    };
    // The limits for an archive of this size: the unpacked total at most `ratio` times the
    // archive (or `configuredTotal` when positive), never above the absolute cap.
    static Limits limitsFor(qint64 archiveSize, qint64 configuredTotal = 0);
    static constexpr qint64 absoluteCap = qint64(4) << 30;
    static constexpr qint64 defaultSizeFactor = 8;

    static void extract(const QString& archivePath, const QString& destination);
    static void extract(const QString& archivePath, const QString& destination, const Limits& limits);
    // Reads the archive from an open descriptor, from its start; the descriptor stays open.
    static void extract(int archiveDescriptor, const QString& destination, const Limits& limits);
};

} // namespace KwAppUpdater
