#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>
#include <optional>

// A PHP, Homebrew or Valet version: major, minor and an optional patch. Immutable; 8.1 and 8.1.0
// are different values.
class VersionNumber
{
public:
    // Each kind of version text and the expression that reads it. The "." between the groups is
    // a wildcard on purpose: the expressions read what the tools print, separators included.
    enum class MatchType {
        versionOnly,
        wildCardPatch,
        wildCardMinor,
        caretVersionRange,
        tildeVersionRange,
        greaterThanOrEqual,
        greaterThan,
        smallerThanOrEqual,
        smallerThan,
    };
    static QString rawValue(MatchType type);
    static std::optional<MatchType> matchType(const QString& rawValue);

    VersionNumber(qint64 major, qint64 minor, std::optional<qint64> patch = std::nullopt)
        : major{major}, minor{minor}, patch{patch}
    {
    }

    // Absent when the text does not fit the expression or a number does not fit 64 bits.
    static std::optional<VersionNumber> parse(const QString& text, MatchType type = MatchType::versionOnly);
    // The first version anywhere in a longer text; throws VersionParseError when there is none.
    static VersionNumber make(const QString& text);

    // "8.1", also for 8.1.3.
    QString shortText() const;
    // "8.1" or "8.1.3": the form of menus, logs and messages.
    QString text() const;
    // Always three numbers, an absent patch written as 0.
    QString fullText() const;

    // The patch used when comparing: the own patch, else 0 when strict, else the constraint's
    // patch when it has one, else 999 (an unknown patch counts as the newest).
    qint64 comparisonPatch(bool strict, const std::optional<VersionNumber>& constraint = std::nullopt) const;

    bool operator==(const VersionNumber& other) const = default;

    qint64 major;
    qint64 minor;
    std::optional<qint64> patch;
};

size_t qHash(const VersionNumber& version, size_t seed = 0) noexcept;

template <> struct std::hash<VersionNumber>
{
    size_t operator()(const VersionNumber& v) const noexcept { return qHash(v); }
};
