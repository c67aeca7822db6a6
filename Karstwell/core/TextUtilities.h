#pragma once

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
