/*
 * Parses a whole document and demands the expected container at its root, so a caller gets either
 * that array or object, or a JsonDecodingError.
 */
#include "php/formula/JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace HomebrewJson {

static QJsonDocument parse(const QByteArray& document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // Checked before the shape, so malformed or empty input is reported as invalid JSON; an empty
    // array or object at the root is accepted.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(QStringLiteral("The data is not valid JSON: %1").arg(error.errorString()));
    return parsed;
}

QJsonArray topLevelArray(const QByteArray& document)
{
    const QJsonDocument parsed = parse(document);
    if (!parsed.isArray())
        throw JsonDecodingError(QStringLiteral("Expected a JSON array at the top level."));
    return parsed.array();
}

QJsonObject topLevelObject(const QByteArray& document)
{
    const QJsonDocument parsed = parse(document);
    if (!parsed.isObject())
        throw JsonDecodingError(QStringLiteral("Expected a JSON object at the top level."));
    return parsed.object();
}

} // namespace HomebrewJson
