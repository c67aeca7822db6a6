#pragma once

#include <QByteArray>
#include <QString>

namespace KwAppUpdater {

// Release archives are signed by their maker: an Ed25519 signature over the archive's SHA-256,
// so a manifest that names some other archive (even with its correct checksum) is refused.
class ReleaseSignature
{
public:
    // What is signed: a fixed context and the digest as 64 lower-case hexadecimal digits.
    static QByteArray signedMessage(const QString& sha256Hex);
    // Exactly 64 hexadecimal digits, in either case.
    static bool isSha256Hex(const QString& text);
    // True only for a well-formed digest, a base64 signature of 64 bytes and a base64 public key
    // of 32 bytes that verify together.
    static bool verify(const QString& sha256Hex, const QString& signatureBase64,
                       const QString& publicKeyBase64);

    // The maker's public key, built in.
    static QString builtInPublicKey();
    // The key in use: the setting "releasePublicKey" of ~/.config/karstwell/self-updater.ini,
    // else the built-in one.
    static QString configuredPublicKey();
    static QString settingsPath();
};

} // namespace KwAppUpdater
