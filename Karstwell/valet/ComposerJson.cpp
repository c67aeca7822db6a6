#include "valet/ComposerJson.h"

#include "core/JsonDecodingError.h"
#include "valet/ProjectTypeDetection.h"
#include "valet/ValetJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

bool absent(const QJsonObject& object, const QString& key)
{
    // Both tests are needed: value() gives Undefined for a missing key, and isNull() is false for
    // Undefined.
    return !object.contains(key) || object.value(key).isNull();
}

QJsonObject objectAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected to decode an object for \"%1\".").arg(key));
    return value.toObject();
}

std::optional<QMap<QString, QString>> stringsAt(const QJsonObject& object, const QString& key)
{
    if (absent(object, key))
        return std::nullopt;
    // From here the key exists, so an empty object gives an empty map, which stays distinct from
    // the nullopt of an absent key.
    QMap<QString, QString> result;
    const QJsonObject entries = objectAt(object, key);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            throw JsonDecodingError(
                QStringLiteral("Expected a text for \"%1\" in \"%2\".").arg(it.key(), key));
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

} // namespace

ComposerJson ComposerJson::fromJson(const QByteArray& data)
{
    const QJsonObject root = ValetJson::decodeObject(data);

    ComposerJson json;
    json.dependencies = stringsAt(root, QStringLiteral("require"));
    json.devDependencies = stringsAt(root, QStringLiteral("require-dev"));
    if (!absent(root, QStringLiteral("config"))) {
        const QJsonObject config = objectAt(root, QStringLiteral("config"));
        Config configuration;
        if (!absent(config, QStringLiteral("platform"))) {
            const QJsonObject platform = objectAt(config, QStringLiteral("platform"));
            Platform value;
            value.php = ValetJson::optionalText(platform, QStringLiteral("php"));
            configuration.platform = value;
        }
        // Set even when "config" has no "platform", so getPhpVersion has to test each level before
        // it goes deeper.
        json.configuration = configuration;
    }
    return json;
}

std::pair<QString, PhpVersionSource> ComposerJson::getPhpVersion() const
{
    // With "platform" naming 8.1.5 and "require" naming ^8.2, the result is 8.1.5 with the source
    // platform.
    if (configuration && configuration->platform && configuration->platform->php)
        return {*configuration->platform->php, PhpVersionSource::platform};
    if (dependencies && dependencies->contains(QStringLiteral("php")))
        return {dependencies->value(QStringLiteral("php")), PhpVersionSource::require};
    return {QStringLiteral("???"), PhpVersionSource::unknown};
}

QMap<QString, QString> ComposerJson::getNotableDependencies() const
{
    QMap<QString, QString> notable;
    if (!dependencies)
        return notable;
    const QStringList& names = ProjectTypeDetection::notableDependencyNames();
    for (auto it = dependencies->begin(); it != dependencies->end(); ++it) {
        if (names.contains(it.key()))
            notable.insert(it.key(), it.value());
    }
    return notable;
}
