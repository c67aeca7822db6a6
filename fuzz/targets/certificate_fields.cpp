// The certificate reader's DER walk: any bytes, read as a certificate's outer structure,
// TBSCertificate, its validity and its subject's names.
#include "fuzz/support/FuzzSupport.h"

#include "valet/CertificateFields.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray der = kwfuzz::bytes(data, size);
    const auto fields = CertificateFields::read(der);
    if (!fields)
        return 0;
    // Bytes after a certificate change nothing.
    const auto again = CertificateFields::read(der + QByteArray("\x30\x00", 2));
    KW_FUZZ_REQUIRE(again.has_value(), QStringLiteral("trailing bytes hid the certificate"));
    KW_FUZZ_REQUIRE(fields->commonName == again->commonName && fields->notBefore == again->notBefore &&
                        fields->notAfter == again->notAfter,
                    QStringLiteral("trailing bytes changed a value"));
    KW_FUZZ_REQUIRE(!fields->commonName || !fields->commonName->isEmpty(), QStringLiteral("an empty common name"));
    for (const auto& date : {fields->notBefore, fields->notAfter}) {
        if (!date)
            continue;
        KW_FUZZ_REQUIRE(date->isValid() && date->timeSpec() == Qt::UTC,
                        QStringLiteral("a date that is not a valid UTC time"));
        KW_FUZZ_REQUIRE(date->date().year() >= 1 && date->date().year() <= 9999,
                        QStringLiteral("a year outside what the two time forms can write"));
    }
    return 0;
}
