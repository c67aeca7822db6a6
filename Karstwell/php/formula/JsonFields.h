#pragma once

#include "core/JsonDecodingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <optional>

// Strict readers for Homebrew's JSON: a required key must be there with the right type; an
// optional key may be missing or null, but a value of another type still fails the document.
namespace HomebrewJson {

inline QJsonObject object(const QJsonValue& value, const char* what)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for %1.").arg(QLatin1String(what)));
    return value.toObject();
}

inline QJsonValue present(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonDecodingError(QStringLiteral("The key `%1` is missing.").arg(key));
    return value;
}

inline std::optional<QJsonValue> optionalValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

[[noreturn]] inline void wrongType(const QString& key, const char* type)
{
    throw JsonDecodingError(QStringLiteral("The key `%1` does not hold a %2.").arg(key, QLatin1String(type)));
}

inline QString string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        wrongType(key, "string");
    return value.toString();
}

inline std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, "string");
    return value->toString();
}

inline bool boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        wrongType(key, "boolean");
    return value.toBool();
}

inline std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, "boolean");
    return value->toBool();
}

// JSON numbers are doubles; an integer field accepts only whole numbers.
inline std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, "number");
    const double number = value->toDouble();
    // The range check comes before the conversion: converting a double outside qint64 is undefined.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(number >= -limit && number < limit) || number != std::trunc(number))
        wrongType(key, "whole number");
    return static_cast<qint64>(number);
}

inline QJsonArray array(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        wrongType(key, "list");
    return value.toArray();
}

inline QStringList stringList(const QJsonObject& object, const QString& key)
{
    QStringList result;
    for (const QJsonValue& item : array(object, key)) {
        if (!item.isString())
            wrongType(key, "list of strings");
        result.append(item.toString());
    }
    return result;
}

// The whole document must be one JSON array.
QJsonArray topLevelArray(const QByteArray& document);
QJsonObject topLevelObject(const QByteArray& document);

} // namespace HomebrewJson
