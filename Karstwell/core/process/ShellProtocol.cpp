/*
 * Translates a stream value to and from a one-key JSON object: the key is the stream's name and
 * its value an empty object. Decoding compares the key with the names that encoding writes, so the
 * two directions stay in step.
 */
#include "core/process/ShellProtocol.h"

#include "core/JsonDecodingError.h"

#include <QJsonObject>

namespace ShellStreams {

QString name(ShellStream stream)
{
    switch (stream) {
    case ShellStream::stdOut:
        return QStringLiteral("stdOut");
    case ShellStream::stdErr:
        return QStringLiteral("stdErr");
    case ShellStream::stdIn:
        return QStringLiteral("stdIn");
    }
    return {};
}

QJsonValue toJson(ShellStream stream)
{
    QJsonObject object;
    object.insert(name(stream), QJsonObject());
    return object;
}

ShellStream fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a shell stream."));
    const QJsonObject object = value.toObject();
    // The count is checked before begin() is read, as an empty object has no first key.
    if (object.size() != 1)
        throw JsonDecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = object.begin().key();
    for (ShellStream s : {ShellStream::stdOut, ShellStream::stdErr, ShellStream::stdIn})
        if (name(s) == key)
            return s;
    throw JsonDecodingError(QStringLiteral("Unknown shell stream: ") + key);
}

} // namespace ShellStreams
