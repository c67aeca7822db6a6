#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

class Container;

// Reads one of Valet's PEM certificates: the subject's common name and the validity dates, taken
// from the DER bytes by CertificateFields (no TLS library is involved). Keeps no state besides
// the container; callers make one per read, off the main thread.
class CertificateValidator
{
public:
    struct Values
    {
        std::optional<QString> commonName;
        std::optional<QDateTime> expirationDate; // not after
        std::optional<QDateTime> issueDate;      // not before
    };

    explicit CertificateValidator(Container* container);
    Container* container;

    // The DER bytes: the PEM armour lines and line ends removed, the rest strict Base64. Logs a
    // file that cannot be read; absent for anything that is not one clean certificate block.
    std::optional<QByteArray> loadCertificateData(const QString& path) const;
    // Absent when the file holds no readable certificate.
    std::optional<Values> values(const QString& path) const;
    std::optional<QDateTime> expirationDate(const QString& path) const;

    // The expiry warning of a domain: "Certificate for <domain> expired at: <UTC date>. It should
    // be renewed.", the date written as 2024-05-01 12:00:00 +0000.
    static QString expiryWarning(const QString& domain, const QDateTime& expiry);
};
