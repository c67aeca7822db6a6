/*
 * Turns a preset from JSON into a value and back, words it for the menu and the revert question,
 * and checks that its entries fit into php.ini lines. Parsing checks JSON types only, so a caller
 * must ask unsafeEntry separately before writing the entries out. Extensions and configuration
 * live in sorted maps, so the texts and the check go through them in key order, whatever order
 * they were added in.
 */
#include "core/settings/Preset.h"
#include "core/WholeMatch.h"

#include "core/JsonDecodingError.h"
#include "core/TextUtilities.h"
#include "core/settings/Localization.h"

#include <QRegularExpression>

namespace {

// Never returning lets fromJson read on after each check without an else branch. The exception
// discards the half-filled preset, so a caller gets a complete one or none.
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
    // A missing key reads as undefined and is accepted like null, leaving the version unset. Empty
    // text still counts as a version.
    if (php.isString())
        preset.version = php.toString();
    else if (!php.isUndefined() && !php.isNull())
        fail(QStringLiteral("\"php\" must be text"));

    const QJsonValue extensions = object.value(QStringLiteral("extensions"));
    // A missing key fails here too, since undefined is not an object, while an empty object passes
    // and gives no entries.
    if (!extensions.isObject())
        fail(QStringLiteral("\"extensions\" must be an object"));
    const QJsonObject extensionObject = extensions.toObject();
    for (auto it = extensionObject.begin(); it != extensionObject.end(); ++it) {
        // Nothing is converted: 1 or "true" is refused.
        if (!it.value().isBool())
            fail(QStringLiteral("extension \"") + it.key() + QStringLiteral("\" must be true or false"));
        preset.extensions.insert(it.key(), it.value().toBool());
    }

    const QJsonValue configuration = object.value(QStringLiteral("configuration"));
    if (!configuration.isObject())
        fail(QStringLiteral("\"configuration\" must be an object"));
    const QJsonObject configurationObject = configuration.toObject();
    for (auto it = configurationObject.begin(); it != configurationObject.end(); ++it) {
        // Null keeps the key in the map without a value, which differs from empty text.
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
    // An unset version is left out, so a preset read with a null "php" is written without that key
    // and still compares equal when read again.
    if (version)
        object.insert(QStringLiteral("php"), *version);
    QJsonObject extensionObject;
    for (auto it = extensions.begin(); it != extensions.end(); ++it)
        extensionObject.insert(it.key(), it.value());
    object.insert(QStringLiteral("extensions"), extensionObject);
    QJsonObject configurationObject;
    // Valueless keys are written as explicit nulls, because omitting them would lose the entry on
    // the next read.
    for (auto it = configuration.begin(); it != configuration.end(); ++it)
        configurationObject.insert(it.key(),
                                   it.value() ? QJsonValue(*it.value()) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("configuration"), configurationObject);
    return object;
}

QString Preset::revertName()
{
    return QStringLiteral("AutomaticRevertSnapshot");
}

QString Preset::textDescription() const
{
    // Only exactly one takes the singular text, so zero is plural: one extension and no
    // configuration use "preset.extension" and "preset.preferences".
    const auto count = [](qsizetype n, const char* one, const char* many) {
        return localized(QString::fromLatin1(n == 1 ? one : many)).arg(n);
    };
    const QString summary = count(extensions.size(), "preset.extension", "preset.extensions") +
                            QStringLiteral(", ") +
                            count(configuration.size(), "preset.preference", "preset.preferences");
    QString text = QStringLiteral("<span style=\"font-family: '-apple-system'; font-size: 12px;\">");
    // Decoding entities can bring markup back, so the plain name is escaped again.
    text += QStringLiteral("<b>") + withoutHtml(name).toHtmlEscaped() + QStringLiteral("</b><br/>");
    text += QStringLiteral("<i style=\"font-size: 11px;\">");
    if (version)
        text += QStringLiteral("Switches to PHP ") + version->toHtmlEscaped() + QStringLiteral("<br/>");
    text += summary + QStringLiteral("</i></span>");
    return text;
}

QString Preset::alertDescription() const
{
    QString text;
    if (version)
        text += localized(QStringLiteral("alert.preset_description.switcher_version")).arg(*version);
    if (!extensions.isEmpty()) {
        text += localized(QStringLiteral("alert.preset_description.applying_extensions"));
        for (auto it = extensions.cbegin(); it != extensions.cend(); ++it)
            text += QStringLiteral("• ") + it.key() + QStringLiteral(": ") +
                    localized(it.value() ? QStringLiteral("alert.preset_description.enabled")
                                         : QStringLiteral("alert.preset_description.disabled")) +
                    QLatin1Char('\n');
    }
    if (!configuration.isEmpty()) {
        // The blank line separates two sections, so it is added only when the extensions were
        // listed above.
        if (!extensions.isEmpty())
            text += QLatin1Char('\n');
        text += localized(QStringLiteral("alert.preset_description.applying_config"));
        // A key without a value shows the localized placeholder, whereas empty text shows nothing
        // after the equals sign.
        for (auto it = configuration.cbegin(); it != configuration.cend(); ++it)
            text += QStringLiteral("• ") + it.key() + QLatin1Char('=') +
                    it.value().value_or(localized(QStringLiteral("alert.preset_description.empty"))) +
                    QStringLiteral(" \n");
    }
    return text;
}

// The whole key is compared, so "Zend_Extension" matches but "extension_dir" does not.
bool Preset::isExtensionLoadKey(const QString& key)
{
    // These load a shared object: as a setting they would rewrite another extension's load line.
    return key.compare(QLatin1String("extension"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("zend_extension"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> Preset::unsafeEntry() const
{
    // The pattern must cover the entire key: "opcache.enable" passes, while "a=b", a key with a
    // space and an empty key fail.
    static const QRegularExpression iniKey = wholeTextPattern(QStringLiteral("[A-Za-z0-9_.\\-]+"));
    const auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
               text.contains(QChar(0));
    };
    // The key is returned even when its value is what breaks the line, so the result names the
    // entry to look at.
    for (auto it = configuration.cbegin(); it != configuration.cend(); ++it)
        if (!matchesWhole(iniKey, it.key()) || isExtensionLoadKey(it.key()) || (it.value() && breaksLine(*it.value())))
            return it.key();
    for (auto it = extensions.cbegin(); it != extensions.cend(); ++it)
        if (breaksLine(it.key()))
            return it.key();
    // A version has no key of its own, so its text is the answer.
    if (version && breaksLine(*version))
        return *version;
    return std::nullopt;
}
