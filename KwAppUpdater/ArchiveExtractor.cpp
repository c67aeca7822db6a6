#include "KwAppUpdater/ArchiveExtractor.h"

#include <QFileInfo>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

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

bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\'))
        return false;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts))
        if (part == QStringLiteral(".."))
            return false;
    return true;
}

[[noreturn]] void fail(const QString& message)
{
    throw ArchiveExtractor::Error(message);
}

} // namespace

void ArchiveExtractor::extract(const QString& archivePath, const QString& destination)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // Entry names are checked above all this; the writer refuses ".." and writing through links
    // as well. Targets are absolute (the folder plus the name), so the folder is taken without
    // links of its own.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QString folder = QFileInfo(destination).canonicalFilePath();
    if (folder.isEmpty())
        fail(QStringLiteral("The folder %1 does not exist.").arg(destination));

    const QByteArray path = archivePath.toLocal8Bit();
    if (archive_read_open_filename(reader.get(), path.constData(), 64 * 1024) != ARCHIVE_OK)
        fail(QString::fromLocal8Bit(archive_error_string(reader.get())));

    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            fail(QString::fromLocal8Bit(archive_error_string(reader.get())));

        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isSafeName(name))
            fail(QStringLiteral("The archive holds an entry with an unsafe name: %1").arg(name));
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr)
            fail(QStringLiteral("The archive holds an entry that is neither a file nor a folder: %1")
                     .arg(name));

        // Owner-only rights, keeping whether a file is a program.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : (executable ? 0700 : 0600));
        const QByteArray target = (folder + u'/' + name).toUtf8();
        archive_entry_set_pathname(entry, target.constData());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
        if (type == AE_IFREG && archive_entry_size(entry) != 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN)
                    fail(QString::fromLocal8Bit(archive_error_string(reader.get())));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            fail(QString::fromLocal8Bit(archive_error_string(writer.get())));
        ++entries;
    }
    if (entries == 0)
        fail(QStringLiteral("The archive is empty."));
}

} // namespace KwAppUpdater
