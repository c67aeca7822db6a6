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

    // The name a revert snapshot carries.
    static QString revertName();
    bool isRevert() const { return name == revertName(); }

    // The rich-text title of the preset's menu item: the name in bold (markup in the name is
    // shown as text, never interpreted), the version it switches to and how many extensions and
    // php.ini values it sets.
    QString textDescription() const;
    // What the preset changes, one line per change, for the revert question.
    QString alertDescription() const;
    // Keys must be plain ini names other than "extension" and "zend_extension" (extensions are
    // toggled through `extensions`), and no key or value may hold a line break or NUL, since each
    // becomes one line of a php.ini file. Answers the first offending entry, or nothing.
    std::optional<QString> unsafeEntry() const;
    // "extension" or "zend_extension", in any case.
    static bool isExtensionLoadKey(const QString& key);
};
