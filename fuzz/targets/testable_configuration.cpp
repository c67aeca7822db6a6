// The test-configuration document: what is accepted must come back unchanged from its own writing.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/TestableConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<TestableConfiguration> read;
    try {
        read = TestableConfiguration::fromJsonDocument(kwfuzz::bytes(data, size));
    } catch (const TestableConfigurationError& error) {
        error.description();
        return 0;
    }
    const QByteArray written = read->toJsonDocument();
    try {
        const TestableConfiguration again = TestableConfiguration::fromJsonDocument(written);
        KW_FUZZ_REQUIRE(again == *read, QString::fromUtf8(written));
    } catch (const TestableConfigurationError& error) {
        KW_FUZZ_REQUIRE(false, error.description() + QStringLiteral("\n") + QString::fromUtf8(written));
    }
    return 0;
}
