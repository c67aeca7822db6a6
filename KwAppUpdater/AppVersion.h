#pragma once

#include <QString>
#include <optional>

namespace KwAppUpdater {

// The parts of a release version text: "1.2.3-beta_456" (or "1.2.3-beta,456", the cask form).
struct VersionParts
{
    VersionParts() = default;
    // The build text becomes a number, or no build when it is not one that fits.
    VersionParts(QString version, std::optional<QString> build, std::optional<QString> suffix)
        : version(std::move(version)), build(parseBuild(build)), suffix(std::move(suffix))
    {
    }

    QString version;
    std::optional<qint64> build;
    std::optional<QString> suffix;

    // The first version found anywhere in the text; nothing when the text holds none.
    static std::optional<VersionParts> parse(const QString& text);
    // A decimal integer with an optional sign that fits 64 bits; nothing otherwise.
    static std::optional<qint64> parseBuild(const std::optional<QString>& text);
    // Compares two dotted version texts; runs of digits compare by value (1.10 after 1.9).
    // With padding the shorter text counts as if it ended in ".0" components (7.2 equals 7.2.0).
    static int compareVersionTexts(const QString& lhs, const QString& rhs, bool padWithZeros);
    // "1.2.3_456", with 0 for an absent build: the form log lines use.
    QString textForm() const;

    // The first version in the text as a V (a type made from its parts); nothing when none.
    template <typename V> static std::optional<V> parseAs(const QString& text)
    {
        auto parts = parse(text);
        if (!parts)
            return std::nullopt;
        return V(std::move(*parts));
    }
};

// A release version of an application as the update package compares it. The build only
// decides between equal version texts, so a later version is never counted as older because of
// its build number; the suffix plays no part.
class AppVersion : public VersionParts
{
public:
    using VersionParts::VersionParts;
    explicit AppVersion(VersionParts parts) : VersionParts(std::move(parts)) {}
    static std::optional<AppVersion> from(const QString& text) { return parseAs<AppVersion>(text); }

    friend bool operator==(const AppVersion& lhs, const AppVersion& rhs);
    friend bool operator<(const AppVersion& lhs, const AppVersion& rhs);
    friend bool operator>(const AppVersion& lhs, const AppVersion& rhs) { return rhs < lhs; }
    friend bool operator<=(const AppVersion& lhs, const AppVersion& rhs) { return !(rhs < lhs); }
    friend bool operator>=(const AppVersion& lhs, const AppVersion& rhs) { return !(lhs < rhs); }
};

// The shared rule of both programs' version orders: by version text, then by build (0 when absent).
bool versionOrdersBefore(const VersionParts& lhs, const VersionParts& rhs, bool padWithZeros);
bool versionEquals(const VersionParts& lhs, const VersionParts& rhs, bool padWithZeros);

} // namespace KwAppUpdater
