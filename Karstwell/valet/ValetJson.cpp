/*
 * Turns unusable JSON into exceptions, so that callers never mistake a malformed value for an
 * absent one: only a missing key or null gives nullopt.
 */
#include "valet/ValetJson.h"

#include "core/JsonDecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ValetJson {

QJsonObject decodeObject(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(QStringLiteral("The data is not valid JSON: ") + error.errorString());
    if (!document.isObject())
        throw JsonDecodingError(QStringLiteral("Expected to decode an object."));
    return document.object();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Checked before the conversion because toString() gives an empty text for other types: an
    // unquoted 8.2 would pass as "".
    if (!value.isString())
        throw JsonDecodingError(QStringLiteral("Expected a text for \"%1\".").arg(key));
    return value.toString();
}

} // namespace ValetJson
