/*
 * Checks a detached Ed25519 signature with libsodium over a text built from a release's identity.
 * verify() first tests the form of the identity, then decodes signature and key, and only then
 * rebuilds the signed text and checks it. The caller passes the key in; configuredPublicKey()
 * supplies one from the settings, or the built-in one when the setting is blank.
 */
#include "KwAppUpdater/ReleaseSignature.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <sodium.h>

namespace KwAppUpdater {

bool ReleaseIdentity::isWellFormed() const
{
    static const QRegularExpression identifierForm(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,200}$"));
    // Two to four numbers: "1.2" and "1.2.0" match, "1" and "1.2-beta" do not.
    static const QRegularExpression versionForm(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){1,3}$"));
    static const QRegularExpression buildForm(QStringLiteral("^[0-9]{1,18}$"));
    return identifierForm.match(identifier).hasMatch() && versionForm.match(version).hasMatch() &&
           buildForm.match(build).hasMatch() && ReleaseSignature::isSha256Hex(sha256);
}

QByteArray ReleaseSignature::signedMessage(const ReleaseIdentity& identity)
{
    // These bytes must match what was signed exactly, so changing a name, the order or a separator
    // invalidates existing signatures. The digest is lower-cased because isSha256Hex() accepts
    // both cases.
    return QByteArrayLiteral("karstwell-release\nidentifier=") + identity.identifier.toLatin1() +
           QByteArrayLiteral("\nversion=") + identity.version.toLatin1() + QByteArrayLiteral("\nbuild=") +
           identity.build.toLatin1() + QByteArrayLiteral("\nsha256=") + identity.sha256.toLower().toLatin1();
}

bool ReleaseSignature::isSha256Hex(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

bool ReleaseSignature::verify(const ReleaseIdentity& identity, const QString& signatureBase64,
                              const QString& publicKeyBase64)
{
    if (!identity.isWellFormed() || sodium_init() < 0)
        return false;
    // Without this flag Qt skips characters that are not base64 instead of failing.
    const auto strict = QByteArray::AbortOnBase64DecodingErrors;
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(), strict);
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), strict);
    // The sizes are checked first because the libsodium call takes no length for signature or key
    // and reads a fixed number of bytes from each.
    if (!signature || !key || signature.decoded.size() != crypto_sign_BYTES ||
        key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QByteArray message = signedMessage(identity);
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.decoded.constData())) == 0;
}

QString ReleaseSignature::builtInPublicKey()
{
    return QStringLiteral("yVojzzC84H1cGDDMRy+Mhjg2pLcJCDHjbYqyDRMouyk=");
}

QString ReleaseSignature::settingsPath()
{
    return QDir::homePath() + QStringLiteral("/.config/karstwell/self-updater.ini");
}

QString ReleaseSignature::configuredPublicKey()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString key = settings.value(QStringLiteral("releasePublicKey")).toString().trimmed();
    return key.isEmpty() ? builtInPublicKey() : key;
}

} // namespace KwAppUpdater
