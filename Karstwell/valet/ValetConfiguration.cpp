#include "valet/ValetConfiguration.h"

#include "core/JsonDecodingError.h"
#include "valet/ValetNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

std::optional<QString> optionalText(const QJsonObject& root, const QString& key)
{
    const QJsonValue value = root.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonDecodingError(QStringLiteral("Expected a text for \"%1\".").arg(key));
    return value.toString();
}

} // namespace

ValetConfiguration ValetConfiguration::fromJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(QStringLiteral("The data is not valid JSON: ") + error.errorString());
    if (!document.isObject())
        throw JsonDecodingError(QStringLiteral("Expected to decode an object."));
    const QJsonObject root = document.object();

    ValetConfiguration config;
    const QJsonValue tld = root.value(QStringLiteral("tld"));
    if (!tld.isString())
        throw JsonDecodingError(QStringLiteral("Expected a text for \"tld\"."));
    config.tld = tld.toString();
    if (!ValetNames::isDnsLabel(config.tld))
        throw JsonDecodingError(QStringLiteral("The top-level domain \"%1\" is not a valid domain label.").arg(config.tld));

    const QJsonValue paths = root.value(QStringLiteral("paths"));
    if (!paths.isArray())
        throw JsonDecodingError(QStringLiteral("Expected a list of texts for \"paths\"."));
    for (const QJsonValue& path : paths.toArray()) {
        if (!path.isString())
            throw JsonDecodingError(QStringLiteral("Expected a list of texts for \"paths\"."));
        config.paths.append(path.toString());
    }
    config.loopback = optionalText(root, QStringLiteral("loopback"));
    config.defaultSite = optionalText(root, QStringLiteral("default"));
    return config;
}
