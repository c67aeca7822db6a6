#include "valet/CertificateValidator.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"

#include <QHash>
#include <QSslCertificate>
#include <QStringList>
#include <mutex>

namespace {

// Enough for every certificate of a large Valet home; beyond it the kept values start over.
constexpr qsizetype keptCertificates = 4096;

std::mutex decodedLock;
QHash<QByteArray, std::optional<CertificateValidator::Values>>& decoded()
{
    static QHash<QByteArray, std::optional<CertificateValidator::Values>> values;
    return values;
}

std::optional<CertificateValidator::Values> decode(const QByteArray& der)
{
    const QSslCertificate certificate(der, QSsl::Der);
    if (certificate.isNull())
        return std::nullopt;
    CertificateValidator::Values values;
    const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    if (!names.isEmpty() && !names.first().isEmpty())
        values.commonName = names.first();
    if (certificate.expiryDate().isValid())
        values.expirationDate = certificate.expiryDate().toUTC();
    if (certificate.effectiveDate().isValid())
        values.issueDate = certificate.effectiveDate().toUTC();
    return values;
}

} // namespace

CertificateValidator::CertificateValidator(Container* c) : container(c) {}

std::optional<QByteArray> CertificateValidator::loadCertificateData(const QString& path) const
{
    QString text;
    try {
        text = container->filesystem->getStringFromFile(path);
    } catch (const std::exception& error) {
        Log::err(QStringLiteral("Failed to read certificate file at ") + path + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    text.remove(QStringLiteral("-----BEGIN CERTIFICATE-----"));
    text.remove(QStringLiteral("-----END CERTIFICATE-----"));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    text = text.trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 turns what it cannot hold into "?", which the strict decoder then refuses.
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<CertificateValidator::Values> CertificateValidator::values(const QString& path) const
{
    const std::optional<QByteArray> der = loadCertificateData(path);
    if (!der || der->isEmpty())
        return std::nullopt;
    {
        std::scoped_lock guard(decodedLock);
        const auto kept = decoded().constFind(*der);
        if (kept != decoded().constEnd())
            return *kept;
    }
    std::optional<Values> values = decode(*der);
    std::scoped_lock guard(decodedLock);
    if (decoded().size() >= keptCertificates)
        decoded().clear();
    decoded().insert(*der, values);
    return values;
}

void CertificateValidator::forgetDecodedCertificates()
{
    std::scoped_lock guard(decodedLock);
    decoded().clear();
}

std::optional<QDateTime> CertificateValidator::expirationDate(const QString& path) const
{
    const std::optional<Values> found = values(path);
    return found ? found->expirationDate : std::nullopt;
}

QString CertificateValidator::expiryWarning(const QString& domain, const QDateTime& expiry)
{
    return QStringLiteral("Certificate for ") + domain + QStringLiteral(" expired at: ") +
           expiry.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000. It should be renewed.");
}
