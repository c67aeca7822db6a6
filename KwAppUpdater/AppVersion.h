#pragma once

#include <QString>
#include <optional>

namespace KwAppUpdater {

// The parts of a release version text: "1.2.3-beta_456" (or "1.2.3-beta,456", the cask form), with
// two or more numbers in the version.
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
    // Compares two dotted version texts number by number, each by its value (1.10 after 1.9), a
    // missing number counting as 0 (7.2 equals 7.2.0, and 1.2.3.4 follows 1.2.3).
    static int compareVersionTexts(const QString& lhs, const QString& rhs);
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

// A release version as both programs compare it: the main program's running version with the
// one offered, and the self-updater's installed version with the one signed. The build only
// decides between equal versions, so a later version is never counted as older because of its
// build number; the suffix plays no part.
class AppVersion : public VersionParts
{
public:
    using VersionParts::VersionParts;
    explicit AppVersion(VersionParts parts) : VersionParts(std::move(parts)) {}
    static std::optional<AppVersion> from(const QString& text) { return parseAs<AppVersion>(text); }

    // Equal versions and equal builds (an absent build is not build 0).
    friend bool operator==(const AppVersion& lhs, const AppVersion& rhs);
    friend bool operator<(const AppVersion& lhs, const AppVersion& rhs);
    friend bool operator>(const AppVersion& lhs, const AppVersion& rhs) { return rhs < lhs; }
    friend bool operator<=(const AppVersion& lhs, const AppVersion& rhs) { return !(rhs < lhs); }
    friend bool operator>=(const AppVersion& lhs, const AppVersion& rhs) { return !(lhs < rhs); }
};

// Whether `offered` is a later release than `current`: what the update check offers and what the
// self-updater installs. A text that holds no version is never later; any version is later than
// a current one that cannot be read (a damaged bundle is mended).
bool isLaterRelease(const QString& offered, const QString& current);

} // namespace KwAppUpdater
