#pragma once

#include <QByteArray>
#include <QString>

namespace KwAppUpdater {

// What a release signature vouches for: which application, which version and build, and which
// archive. Signing all four means an older release (or another application's) cannot be passed
// off under a newer release's signature, nor a signed old release installed over a newer one.
struct ReleaseIdentity
{
    QString identifier;
    QString version;
    QString build;
    QString sha256;

    // Every part present and in its strict form (so no part can smuggle in another line).
    bool isWellFormed() const;
};

// Release archives are signed by their maker: an Ed25519 signature over the release's identity.
class ReleaseSignature
{
public:
    // What is signed, as scripts/make-release.sh writes it: "karstwell-release", then one line
    // each "identifier=", "version=", "build=" and "sha256=" (64 lower-case digits), joined by
    // line breaks, no line break at the end.
    static QByteArray signedMessage(const ReleaseIdentity& identity);
    // Exactly 64 hexadecimal digits, in either case.
    static bool isSha256Hex(const QString& text);
    // True only for a well-formed identity, a base64 signature of 64 bytes and a base64 public
    // key of 32 bytes that verify together.
    static bool verify(const ReleaseIdentity& identity, const QString& signatureBase64,
                       const QString& publicKeyBase64);

    // The maker's public key, built in.
    static QString builtInPublicKey();
    // The key in use: the setting "releasePublicKey" of ~/.config/karstwell/self-updater.ini,
    // else the built-in one.
    static QString configuredPublicKey();
    static QString settingsPath();
};

} // namespace KwAppUpdater
