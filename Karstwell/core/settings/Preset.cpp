#include "core/settings/Preset.h"

#include "core/JsonDecodingError.h"

namespace {

[[noreturn]] void fail(const QString& what)
{
    throw JsonDecodingError(QStringLiteral("Preset: ") + what);
}

} // namespace

Preset Preset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        fail(QStringLiteral("expected an object"));
    const QJsonObject object = value.toObject();
    Preset preset;

    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString())
        fail(QStringLiteral("\"name\" must be text"));
    preset.name = name.toString();

    const QJsonValue php = object.value(QStringLiteral("php"));
    if (php.isString())
        preset.version = php.toString();
    else if (!php.isUndefined() && !php.isNull())
        fail(QStringLiteral("\"php\" must be text"));

    const QJsonValue extensions = object.value(QStringLiteral("extensions"));
    if (!extensions.isObject())
        fail(QStringLiteral("\"extensions\" must be an object"));
    const QJsonObject extensionObject = extensions.toObject();
    for (auto it = extensionObject.begin(); it != extensionObject.end(); ++it) {
        if (!it.value().isBool())
            fail(QStringLiteral("extension \"") + it.key() + QStringLiteral("\" must be true or false"));
        preset.extensions.insert(it.key(), it.value().toBool());
    }

    const QJsonValue configuration = object.value(QStringLiteral("configuration"));
    if (!configuration.isObject())
        fail(QStringLiteral("\"configuration\" must be an object"));
    const QJsonObject configurationObject = configuration.toObject();
    for (auto it = configurationObject.begin(); it != configurationObject.end(); ++it) {
        if (it.value().isNull())
            preset.configuration.insert(it.key(), std::nullopt);
        else if (it.value().isString())
            preset.configuration.insert(it.key(), it.value().toString());
        else
            fail(QStringLiteral("configuration \"") + it.key() + QStringLiteral("\" must be text or null"));
    }
    return preset;
}

QJsonObject Preset::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    if (version)
        object.insert(QStringLiteral("php"), *version);
    QJsonObject extensionObject;
    for (auto it = extensions.begin(); it != extensions.end(); ++it)
        extensionObject.insert(it.key(), it.value());
    object.insert(QStringLiteral("extensions"), extensionObject);
    QJsonObject configurationObject;
    for (auto it = configuration.begin(); it != configuration.end(); ++it)
        configurationObject.insert(it.key(),
                                   it.value() ? QJsonValue(*it.value()) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("configuration"), configurationObject);
    return object;
}
