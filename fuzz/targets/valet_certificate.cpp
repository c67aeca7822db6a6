// One of Valet's PEM certificates: armour, Base64 and the certificate's names and dates.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/TestableFileSystem.h"
#include "support/InMemoryMachine.h"
#include "valet/CertificateValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The machine outlives a single input, so each run writes the same path again before reading
    // it.
    static kwtest::InMemoryMachine machine;
    const QString path = QStringLiteral("/Users/jane/.config/valet/Certificates/shop.test.crt");
    machine.fs->write(path, kwfuzz::text(data, size), true);

    const CertificateValidator validator(machine.container.get());
    // The warning's text is dropped. It is worked out only when the certificate gave an expiration
    // date, since that optional is dereferenced.
    if (const auto values = validator.values(path); values && values->expirationDate)
        CertificateValidator::expiryWarning(QStringLiteral("shop.test"), *values->expirationDate);
    return 0;
}
