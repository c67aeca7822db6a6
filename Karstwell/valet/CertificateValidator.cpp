/*
 * Reads a PEM certificate file and reports its common name and validity dates.
 * loadCertificateData() turns the file into DER bytes, values() passes them to
 * CertificateFields::read, and expirationDate() picks one date from the result. Nothing is cached,
 * so each call reads the file again.
 */
#include "valet/CertificateValidator.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "valet/CertificateFields.h"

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
    // The strict decoder refuses any character outside the Base64 alphabet, so the line breaks
    // must go first. For the same reason, a text note ahead of the BEGIN line makes the result
    // absent.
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
    // An empty file decodes without error to no bytes, hence the second test.
    if (!der || der->isEmpty())
        return std::nullopt;
    const std::optional<CertificateFields::Fields> fields = CertificateFields::read(*der);
    if (!fields)
        return std::nullopt;
    // Filled by position, end date first; swapping the two dates would still compile.
    return Values{fields->commonName, fields->notAfter, fields->notBefore};
}

std::optional<QDateTime> CertificateValidator::expirationDate(const QString& path) const
{
    const std::optional<Values> found = values(path);
    return found ? found->expirationDate : std::nullopt;
}

QString CertificateValidator::expiryWarning(const QString& domain, const QDateTime& expiry)
{
    // The "+0000" is fixed text, so the time must be converted to UTC first: 14:00 at +02:00 is
    // shown as 12:00:00. The clock is not consulted; the caller decides whether the date has
    // passed.
    return QStringLiteral("Certificate for ") + domain + QStringLiteral(" expired at: ") +
           expiry.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000. It should be renewed.");
}
