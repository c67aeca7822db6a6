#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace KwAppUpdater {

// The hand-over file "update.json": what the main program asks the self-updater to install.
struct ReleaseManifest
{
    QString url;
    QString sha256;
    // The archive's detached Ed25519 signature in base64; empty when the cask carried none.
    QString signature;

    // Strict on "url" and "sha256" (present, strings); other members are free.
    static std::optional<ReleaseManifest> fromJson(const QByteArray& json);
    // One line: { "url": "...", "sha256": "..." } with the signature member after them when set.
    QString toJson() const;
};

// One JSON string literal, quotes included, with what JSON requires escaped.
QString jsonStringLiteral(const QString& value);

} // namespace KwAppUpdater
