#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

// The three values the program uses from an X.509 certificate, read straight from its DER bytes:
// a bounded walk of the outer structure and of TBSCertificate up to the subject's public key
// (which is passed over, never decoded). Nothing is checked cryptographically; the dates and the
// name are what the certificate says about itself.
namespace CertificateFields {

struct Fields
{
    std::optional<QString> commonName; // the subject's first common name, when it is non-empty text
    std::optional<QDateTime> notBefore; // UTC
    std::optional<QDateTime> notAfter;  // UTC
};

// Absent unless the bytes begin with one certificate whose structure can be walked to its
// subject's public key: a SEQUENCE of TBSCertificate, signature algorithm and signature, each
// length within its parent. Bytes after that certificate are ignored. A date in any form other
// than "YYMMDDHHMMSSZ" (UTCTime, years 1950-2049) or "YYYYMMDDHHMMSSZ" (GeneralizedTime), or not
// a date of the calendar, is left absent, as is a common name whose string type or encoding is
// not text.
std::optional<Fields> read(QByteArrayView der);

} // namespace CertificateFields
