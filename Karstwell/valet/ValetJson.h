#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The strict reading the Valet files and answers share. Both throw JsonDecodingError.
namespace ValetJson {

// The document's top-level object; invalid JSON or another top-level value fails.
QJsonObject decodeObject(const QByteArray& data);
// Absent when the key is missing or null; a value of another type fails.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key);

} // namespace ValetJson
