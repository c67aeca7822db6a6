#pragma once

#include <QString>
#include <optional>

// Finds the first version-like piece of a longer text (a tool's banner, a JSON field), so that
// VersionNumber can read it. Usable from any thread.
class VersionExtractor
{
public:
    // The version pattern: up to three numbers, each pair joined by any one character.
    static const QString pattern;

    // The first match of the pattern in the text, or nothing.
    static std::optional<QString> from(const QString& text);
    // The first version in the text as major.minor, when it parses as a plain version number.
    static std::optional<QString> majorMinorFrom(const QString& text);
};
