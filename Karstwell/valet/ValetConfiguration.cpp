/*
 * Decodes the JSON key by key and stops at the first violation, so a caller gets either a complete
 * record or an exception, never a half-filled one.
 */
#include "valet/ValetConfiguration.h"

#include "core/JsonDecodingError.h"
#include "valet/ValetJson.h"
#include "valet/ValetNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

ValetConfiguration ValetConfiguration::fromJson(const QByteArray& data)
{
    const QJsonObject root = ValetJson::decodeObject(data);

    ValetConfiguration config;
    const QJsonValue tld = root.value(QStringLiteral("tld"));
    // A missing key gives an undefined value, which is not a string either, so absence and a wrong
    // type end in the same error.
    if (!tld.isString())
        throw JsonDecodingError(QStringLiteral("Expected a text for \"tld\"."));
    config.tld = tld.toString();
    // A text such as dev.test is refused, since the dot makes it two labels.
    if (!ValetNames::isDnsLabel(config.tld))
        throw JsonDecodingError(
            QStringLiteral("The top-level domain \"%1\" is not a valid domain label.").arg(config.tld));

    const QJsonValue paths = root.value(QStringLiteral("paths"));
    if (!paths.isArray())
        throw JsonDecodingError(QStringLiteral("Expected a list of texts for \"paths\"."));
    for (const QJsonValue& path : paths.toArray()) {
        // One entry of another type rejects the whole file; it is not skipped.
        if (!path.isString())
            throw JsonDecodingError(QStringLiteral("Expected a list of texts for \"paths\"."));
        config.paths.append(path.toString());
    }
    config.loopback = ValetJson::optionalText(root, QStringLiteral("loopback"));
    config.defaultSite = ValetJson::optionalText(root, QStringLiteral("default"));
    return config;
}
