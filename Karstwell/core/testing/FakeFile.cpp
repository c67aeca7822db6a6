/*
 * Converts entries of the in-memory file system, and whole maps of them, to JSON and back, and
 * compares such maps by content. A map is handled entry by entry, and each entry hands its kind to
 * the FakeFileTypes functions. Reading throws at the first value of the wrong shape, so a partly
 * read map is not returned.
 */
#include "core/testing/FakeFile.h"

#include "core/JsonDecodingError.h"

namespace {
// fromJson looks for these kinds only; one left out here would be written but not recognised on
// reading.
constexpr FakeFileType allTypes[] = {FakeFileType::binary, FakeFileType::text, FakeFileType::directory, FakeFileType::symlink};
}

namespace FakeFileTypes {

QString name(FakeFileType type)
{
    switch (type) {
    case FakeFileType::binary:
        return QStringLiteral("binary");
    case FakeFileType::text:
        return QStringLiteral("text");
    case FakeFileType::directory:
        return QStringLiteral("directory");
    case FakeFileType::symlink:
        return QStringLiteral("symlink");
    }
    return {};
}

// The kind is the key and its value an empty object, so FakeFileType::text becomes {"text": {}}.
QJsonValue toJson(FakeFileType type)
{
    QJsonObject object;
    object.insert(name(type), QJsonObject());
    return object;
}

FakeFileType fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a file type."));
    const QJsonObject object = value.toObject();
    std::optional<FakeFileType> found;
    int matches = 0;
    for (FakeFileType type : allTypes) {
        if (object.contains(name(type))) {
            found = type;
            ++matches;
        }
    }
    // Keys that name no kind are not counted: {"text": {}, "note": 1} gives one match and is
    // accepted, while {} gives none and {"text": {}, "binary": {}} gives two. Past this check
    // `found` is set, which the lines below rely on.
    if (matches != 1)
        throw JsonDecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    if (!object.value(name(*found)).isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object under the file type `") + name(*found)
                                + QStringLiteral("`."));
    return *found;
}

} // namespace FakeFileTypes

QJsonObject FakeFile::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), FakeFileTypes::toJson(type));
    // An empty content is still written, which keeps an empty text apart from an entry without
    // content.
    if (content)
        object.insert(QStringLiteral("content"), *content);
    object.insert(QStringLiteral("readOnly"), readOnly);
    return object;
}

std::shared_ptr<FakeFile> FakeFile::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a file."));
    const QJsonObject object = value.toObject();
    if (!object.contains(QStringLiteral("type")))
        throw JsonDecodingError(QStringLiteral("A file needs the key `type`."));
    const FakeFileType type = FakeFileTypes::fromJson(object.value(QStringLiteral("type")));
    std::optional<QString> content;
    const QJsonValue contentValue = object.value(QStringLiteral("content"));
    // A missing key and null both leave the content absent; a number, for example, is refused and
    // not converted.
    if (contentValue.isString())
        content = contentValue.toString();
    else if (!contentValue.isUndefined() && !contentValue.isNull())
        throw JsonDecodingError(QStringLiteral("The key `content` of a file must hold a string."));
    const QJsonValue readOnly = object.value(QStringLiteral("readOnly"));
    // A missing key reads as undefined, which is no boolean either, so this one check covers both
    // cases.
    if (!readOnly.isBool())
        throw JsonDecodingError(QStringLiteral("A file needs the key `readOnly` with a boolean."));
    return std::make_shared<FakeFile>(type, std::move(content), readOnly.toBool());
}

namespace FakeFileMaps {

QJsonObject toJson(const FakeFiles& files)
{
    QJsonObject object;
    // A path whose pointer is null is left out, so it does not come back when the JSON is read.
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value())
            object.insert(it.key(), it.value()->toJson());
    return object;
}

FakeFiles fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object from path to file."));
    const QJsonObject object = value.toObject();
    FakeFiles files;
    for (auto it = object.begin(); it != object.end(); ++it)
        files.insert(it.key(), FakeFile::fromJson(it.value()));
    return files;
}

bool equal(const FakeFiles& a, const FakeFiles& b)
{
    // QMap gives its keys sorted, so the lists match exactly when both maps hold the same paths.
    // The loop can then look up each path of `a` in `b` without taking a missing one for a null
    // entry.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto& other = b.value(it.key());
        // If either pointer is null, the entries match only when both are; otherwise the files
        // themselves are compared, so neither is dereferenced while null.
        if (!it.value() || !other ? it.value() != other : !(*it.value() == *other))
            return false;
    }
    return true;
}

} // namespace FakeFileMaps
