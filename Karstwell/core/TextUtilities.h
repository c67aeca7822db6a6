#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>

// Compares two dotted versions numerically: the shorter one is padded with ".0" components, then
// runs of digits compare as numbers. So 8.1 == 8.1.0, 8.9 < 8.10 and 7.4 < 8.
std::strong_ordering versionCompare(const QString& version, const QString& other);

// A date written "yyyy-MM-dd", at midnight local time; nothing for any other form.
std::optional<QDateTime> dateFromString(const QString& text);

// The visible text of an HTML fragment; empty when it cannot be read.
QString withoutHtml(const QString& html);

// UTF-8 text in which every byte that is not part of valid UTF-8 is kept as one lone surrogate
// U+DC80..U+DCFF, so that such a file can be read, edited and written back with those bytes
// unchanged. A leading byte-order mark is kept as U+FEFF.
QString decodeKeepingBytes(const QByteArray& bytes);
// The reverse: UTF-8, with each kept byte written back as it was.
QByteArray encodeKeepingBytes(const QString& text);
// Whether the text holds bytes kept by decodeKeepingBytes.
bool holdsBytesThatAreNotUtf8(const QString& text);
