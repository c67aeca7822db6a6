#pragma once

#include "KwAppUpdater/ReleaseSignature.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace KwAppUpdater {

// The hand-over file "update.json": what the main program asks the self-updater to install.
struct ReleaseManifest
{
    QString url;
    QString sha256;
    // The release's detached Ed25519 signature in base64; empty when the cask carried none.
    QString signature;
    // What the signature vouches for besides the digest; empty when the cask named none.
    QString identifier = {};
    QString version = {};
    QString build = {};

    // The largest manifest that is read.
    static constexpr qint64 maximumSize = 64 * 1024;

    // Strict on "url" and "sha256" (present, strings); "signature", "identifier", "version" and
    // "build" are taken when they are strings; other members are free.
    static std::optional<ReleaseManifest> fromJson(const QByteArray& json);
    // One line: { "url": "...", "sha256": "..." } with the other members after them when set.
    QString toJson() const;
    // The manifest for a cask's values; the cask's version "1.2.0,34" gives version and build.
    static ReleaseManifest fromCask(const QString& url, const QString& sha256, const QString& signature,
                                    const QString& identifier, const QString& caskVersion);

    ReleaseIdentity identity() const { return {identifier, version, build, sha256}; }
};

// One JSON string literal, quotes included, with what JSON requires escaped.
QString jsonStringLiteral(const QString& value);

} // namespace KwAppUpdater
