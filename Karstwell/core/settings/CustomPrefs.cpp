/*
 * Decodes the user's configuration from JSON bytes into optional fields, one top-level key at a
 * time. A missing or null key leaves its field absent, while a key of the wrong type ends the
 * decoding with an exception, so the caller gets either a complete value or none.
 */
#include "core/settings/CustomPrefs.h"

#include "core/JsonDecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QStringList> textList(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Absent is kept apart from empty: a missing key gives no list, but [] passes on and gives a
    // list without entries.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw JsonDecodingError(QStringLiteral("\"") + key + QStringLiteral("\" must be a list of texts"));
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        // One wrong entry rejects the whole list: ["a", 1] throws and does not give ["a"].
        if (!item.isString())
            throw JsonDecodingError(QStringLiteral("\"") + key +
                                    QStringLiteral("\" must be a list of texts"));
        list.append(item.toString());
    }
    return list;
}

} // namespace

CustomPrefs CustomPrefs::empty()
{
    // Each field holds an empty value here, so this does not compare equal to a
    // default-constructed CustomPrefs, whose fields are absent.
    return CustomPrefs{QStringList(), QList<Preset>(), QStringList(), QMap<QString, QString>()};
}

CustomPrefs CustomPrefs::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(error.errorString());
    if (!document.isObject())
        throw JsonDecodingError(QStringLiteral("the configuration must be an object"));
    const QJsonObject object = document.object();

    // Starts with all four fields absent; the steps below fill in only the keys they find.
    CustomPrefs prefs;
    prefs.scanApps = textList(object, QStringLiteral("scan_apps"));
    prefs.services = textList(object, QStringLiteral("services"));

    const QJsonValue presets = object.value(QStringLiteral("presets"));
    if (!presets.isUndefined() && !presets.isNull()) {
        if (!presets.isArray())
            throw JsonDecodingError(QStringLiteral("\"presets\" must be a list"));
        QList<Preset> list;
        for (const QJsonValue& item : presets.toArray())
            list.append(Preset::fromJson(item));
        // Assigned after the last entry is decoded, so an empty list in the file still makes the
        // field present.
        prefs.presets = list;
    }

    const QJsonValue exports = object.value(QStringLiteral("export"));
    if (!exports.isUndefined() && !exports.isNull()) {
        if (!exports.isObject())
            throw JsonDecodingError(QStringLiteral("\"export\" must be an object of texts"));
        QMap<QString, QString> variables;
        const QJsonObject exportObject = exports.toObject();
        for (auto it = exportObject.begin(); it != exportObject.end(); ++it) {
            if (!it.value().isString())
                throw JsonDecodingError(QStringLiteral("\"export\" must be an object of texts"));
            variables.insert(it.key(), it.value().toString());
        }
        prefs.environmentVariables = variables;
    }
    return prefs;
}
