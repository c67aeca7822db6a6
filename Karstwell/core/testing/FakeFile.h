#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

// The kind of an entry of the in-memory file system.
enum class FakeFileType { binary, text, directory, symlink };

namespace FakeFileTypes {
QString name(FakeFileType type);
// {"text": {}} and back. Reading counts only the keys that name a kind and fails with
// "Invalid number of keys found, expected one." unless there is exactly one; its value must be
// an object, whose content is ignored.
QJsonValue toJson(FakeFileType type);
FakeFileType fromJson(const QJsonValue& value);
} // namespace FakeFileTypes

// One entry of the in-memory file system: a text file's content or a link's destination.
// Entries are never changed once stored; the file system stores a new one instead, so a map
// taken from it stays as it was.
class FakeFile
{
public:
    explicit FakeFile(FakeFileType type, std::optional<QString> content = std::nullopt, bool readOnly = false)
        : type(type), content(std::move(content)), readOnly(readOnly)
    {
    }

    FakeFileType type;
    std::optional<QString> content;
    bool readOnly = false;

    bool operator==(const FakeFile&) const = default;

    // {"type": {...}, "content": "...", "readOnly": false}; "content" only when present.
    // Reading needs "type" and "readOnly" and throws JsonDecodingError on any other shape.
    QJsonObject toJson() const;
    static std::shared_ptr<FakeFile> fromJson(const QJsonValue& value);
};

// Entries by full path.
using FakeFiles = QMap<QString, std::shared_ptr<FakeFile>>;

namespace FakeFileMaps {
// A JSON object from path to entry, and back.
QJsonObject toJson(const FakeFiles& files);
FakeFiles fromJson(const QJsonValue& value);
// Same paths and equal entries (not the same objects).
bool equal(const FakeFiles& a, const FakeFiles& b);
} // namespace FakeFileMaps
