/*
 * Unpacks an archive into an existing folder with libarchive, entry by entry, and refuses the
 * whole archive at the first entry that breaks a rule. The public overloads differ only in how the
 * reader is opened; both ways lead through extractWith, which owns the reader and the clean-up, to
 * extractOpened, which checks each entry and passes it to a disk writer. Every refusal is thrown
 * as an Error whose kind tells a bad archive from a full disk or a folder that cannot be written.
 */
#include "KwAppUpdater/ArchiveExtractor.h"

#include "KwAppUpdater/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace KwAppUpdater {

namespace {

struct ReaderDeleter
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive* a) const { archive_write_free(a); }
};

using Kind = ArchiveExtractor::Error::Kind;

// Refuses empty and absolute names, backslashes, embedded nulls and ".." as a whole component:
// "a/../b" fails, while "a..b" passes.
bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return false;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
        if (part == QStringLiteral(".."))
            return false;
    return true;
}

// The name as the file system will see it: no empty or "." components, no trailing slash; folded
// so that names differing only in case (one file on a case-insensitive disk) count as one.
QString canonicalName(const QString& name)
{
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
        if (part != QStringLiteral("."))
            parts << part;
    return parts.join(u'/').toCaseFolded();
}

[[noreturn]] void fail(Kind kind, const QString& message)
{
    throw ArchiveExtractor::Error(kind, message);
}

// A failure of the writer: a full disk and a folder without rights are told apart.
[[noreturn]] void failWriting(archive* writer, const QString& name)
{
    // The error number only picks the kind. Quota and file size limits count as a full disk, and
    // whatever is not listed below is put down to the archive.
    const int error = archive_errno(writer);
    const QString detail = QString::fromLocal8Bit(archive_error_string(writer));
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        fail(Kind::diskFull, QStringLiteral("No space left while unpacking %1: %2").arg(name, detail));
    if (error == EACCES || error == EPERM || error == EROFS)
        fail(Kind::notWritable, QStringLiteral("%1 could not be written: %2").arg(name, detail));
    fail(Kind::damaged, QStringLiteral("%1 could not be unpacked: %2").arg(name, detail));
}

void extractOpened(archive* reader, const QString& folder, const ArchiveExtractor::Limits& limits)
{
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // Entry names are checked above all this; the writer refuses ".." and writing through links
    // as well. Targets are absolute (the folder plus the name), so the folder is taken without
    // links of its own.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    // Names already taken in this archive, in canonical form. Parent folders that are merely
    // implied by a longer name are not entered.
    QSet<QString> seen;
    qint64 total = 0;
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning is a refusal too: whatever libarchive could not read exactly is not installed.
        if (status != ARCHIVE_OK)
            fail(Kind::damaged, QString::fromLocal8Bit(archive_error_string(reader)));

        const char* rawName = archive_entry_pathname(entry);
        // A name libarchive cannot supply becomes empty, which the name check then refuses.
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isSafeName(name))
            fail(Kind::unsafe, QStringLiteral("The archive holds an entry with an unsafe name: %1").arg(name));
        const auto type = archive_entry_filetype(entry);
        // A hard link can be reported with the type of a regular file, so the type alone would not
        // reveal it.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr)
            fail(Kind::unsafe,
                 QStringLiteral("The archive holds an entry that is neither a file nor a folder: %1").arg(name));
        // "App/./Readme" and "app/readme" both become "app/readme", so the second one is refused.
        // An entry such as "./" has nothing left and is refused too.
        const QString canonical = canonicalName(name);
        if (canonical.isEmpty() || seen.contains(canonical))
            fail(Kind::unsafe, QStringLiteral("The archive holds the name %1 more than once.").arg(name));
        seen.insert(canonical);

        // Owner-only rights, keeping whether a file is a program.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        // Any of the three execute bits counts: 0755 becomes 0700 and 0644 becomes 0600. Folders
        // need the execute bit to be entered.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : (executable ? 0700 : 0600));
        const QByteArray target = (folder + u'/' + name).toUtf8();
        archive_entry_set_pathname(entry, target.constData());

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            failWriting(writer.get(), name);
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Filter -1 counts the bytes taken from the archive itself, before decompression, so
            // the difference is what this entry has used up.
            const qint64 consumedBefore = archive_filter_bytes(reader, -1);
            qint64 written = 0;
            for (;;) {
                const int r = archive_read_data_block(reader, &block, &size, &offset);
                // Here the end means the end of this entry's data, not of the archive.
                if (r == ARCHIVE_EOF)
                    break;
                if (r != ARCHIVE_OK)
                    fail(Kind::damaged, QStringLiteral("%1: %2").arg(
                                            name, QString::fromLocal8Bit(archive_error_string(reader))));
                written += qint64(size);
                total += qint64(size);
                // Both limits are tested before the block is written, so the block that crosses
                // one never reaches the disk.
                if (total > limits.maxTotalBytes)
                    fail(Kind::tooLarge,
                         QStringLiteral("The archive unpacks to more than %1 bytes.").arg(limits.maxTotalBytes));
                const qint64 consumed = archive_filter_bytes(reader, -1) - consumedBefore;
                // The archive is read in blocks of 64 KiB, so a small entry may seem to use up
                // nothing. Counting at least 1 MiB keeps it from being refused: the ratio only
                // bites once more than maxEntryRatio MiB have come out.
                if (double(written) > limits.maxEntryRatio * double(std::max<qint64>(consumed, 1 << 20)))
                    fail(Kind::tooLarge,
                         QStringLiteral("The entry %1 unpacks to far more than it takes in the archive.")
                             .arg(name));
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    failWriting(writer.get(), name);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            failWriting(writer.get(), name);
        ++entries;
    }
    // The writer puts off some folder attributes until it is closed. Closing it here lets a
    // failure be reported, since the deleter drops the result.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        failWriting(writer.get(), QStringLiteral("the archive"));
    if (entries == 0)
        fail(Kind::damaged, QStringLiteral("The archive is empty."));
}

// Unpacks with the reader made by `open`; after any refusal the folder is emptied again.
template <typename Open>
void extractWith(Open open, const QString& destination, const ArchiveExtractor::Limits& limits)
{
    // The path is empty when the folder does not exist. This is thrown before the try block, so no
    // clean-up runs.
    const QString folder = QFileInfo(destination).canonicalFilePath();
    if (folder.isEmpty())
        fail(Kind::notWritable, QStringLiteral("The folder %1 does not exist.").arg(destination));
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    try {
        if (open(reader.get()) != ARCHIVE_OK)
            fail(Kind::damaged, QString::fromLocal8Bit(archive_error_string(reader.get())));
        extractOpened(reader.get(), folder, limits);
    } catch (...) {
        reader.reset();
        // Nothing half-unpacked stays behind, and a full disk is not left full.
        const QDir dir(folder);
        // Everything in the folder goes, including what was there before unpacking began, so the
        // caller must pass a folder that holds nothing else. The folder itself stays, and the
        // writer was already freed when the exception left extractOpened.
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            SafeFiles::removeTree(dir.filePath(name));
        throw;
    }
}

} // namespace

ArchiveExtractor::Limits ArchiveExtractor::limitsFor(qint64 archiveSize, qint64 configuredTotal)
{
    Limits limits;
    // A configured total of zero or less means the default: the factor times the archive size,
    // with a 300 KiB archive counted as 1 MiB. The absolute cap then applies to both, so
    // configuration can lower the limit but not lift it past the cap.
    const qint64 wanted =
        configuredTotal > 0 ? configuredTotal : defaultSizeFactor * std::max<qint64>(archiveSize, 1 << 20);
    limits.maxTotalBytes = std::min(wanted, absoluteCap);
    return limits;
}

void ArchiveExtractor::extract(const QString& archivePath, const QString& destination)
{
    extract(archivePath, destination, Limits());
}

void ArchiveExtractor::extract(const QString& archivePath, const QString& destination, const Limits& limits)
{
    const QByteArray path = QFile::encodeName(archivePath);
    extractWith([&](archive* a) { return archive_read_open_filename(a, path.constData(), 64 * 1024); },
                destination, limits);
}

void ArchiveExtractor::extract(int archiveDescriptor, const QString& destination, const Limits& limits)
{
    // libarchive reads from the descriptor's current position, which earlier reading may have
    // moved. A descriptor that cannot seek, such as a pipe, is refused here.
    if (lseek(archiveDescriptor, 0, SEEK_SET) != 0)
        fail(Kind::damaged, QStringLiteral("The archive could not be read from its start."));
    extractWith([&](archive* a) { return archive_read_open_fd(a, archiveDescriptor, 64 * 1024); },
                destination, limits);
}

} // namespace KwAppUpdater
