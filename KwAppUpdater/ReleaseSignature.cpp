#include "KwAppUpdater/ReleaseSignature.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <sodium.h>

namespace KwAppUpdater {

QByteArray ReleaseSignature::signedMessage(const QString& sha256Hex)
{
    return QByteArrayLiteral("karstwell-release-sha256:") + sha256Hex.toLower().toLatin1();
}

bool ReleaseSignature::isSha256Hex(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

bool ReleaseSignature::verify(const QString& sha256Hex, const QString& signatureBase64,
                              const QString& publicKeyBase64)
{
    if (!isSha256Hex(sha256Hex) || sodium_init() < 0)
        return false;
    const auto strict = QByteArray::AbortOnBase64DecodingErrors;
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(), strict);
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), strict);
    if (!signature || !key || signature.decoded.size() != crypto_sign_BYTES ||
        key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QByteArray message = signedMessage(sha256Hex);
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
