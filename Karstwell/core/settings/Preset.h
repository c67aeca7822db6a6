#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// A named set of PHP settings offered in the status menu: a PHP version to switch to, extensions
// to turn on or off, and php.ini values (an absent value means the key is left as it is).
struct Preset
{
    QString name;
    std::optional<QString> version;                      // "php"
    QMap<QString, bool> extensions;                      // "extensions"
    QMap<QString, std::optional<QString>> configuration; // "configuration"

    bool operator==(const Preset&) const = default;

    // Strict: "name", "extensions" and "configuration" are required, "php" may be missing or
    // null; a wrong type anywhere throws JsonDecodingError.
    static Preset fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};
