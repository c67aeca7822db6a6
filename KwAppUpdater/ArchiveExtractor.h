#pragma once

#include <QString>
#include <stdexcept>

namespace KwAppUpdater {

// Unpacks a release archive (zip, or any format libarchive reads) into a folder. Only plain
// files and folders with relative names are accepted: an absolute name, a ".." component, a
// link, a device or any other special entry refuses the whole archive. Throws
// ArchiveExtractor::Error; what was unpacked before the refusal stays in the folder, which the
// caller made fresh and private for this purpose.
class ArchiveExtractor
{
public:
    struct Error : std::runtime_error
    {
        explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message(message)
        {
        }
        QString message;
    };
    static void extract(const QString& archivePath, const QString& destination);
};

} // namespace KwAppUpdater
