// The test-configuration document: what is accepted must come back unchanged from its own writing,
// and reading the shell answers apart must give what reading the document in one piece gives.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/TestableConfiguration.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = kwfuzz::bytes(data, size);
    std::optional<TestableConfiguration> read;
    QString refusal;
    try {
        read = TestableConfiguration::fromJsonDocument(text, std::numeric_limits<qsizetype>::max());
    } catch (const TestableConfigurationError& error) {
        refusal = error.description();
    }
    try {
        const TestableConfiguration apart = TestableConfiguration::fromJsonDocument(text, 0);
        KW_FUZZ_REQUIRE(read && apart == *read, QStringLiteral("read apart only: ") + refusal);
    } catch (const TestableConfigurationError& error) {
        KW_FUZZ_REQUIRE(!read && error.description() == refusal,
                        QStringLiteral("refused apart only: ") + error.description());
    }
    if (!read)
        return 0;
    const QByteArray written = read->toJsonDocument();
    try {
        const TestableConfiguration again = TestableConfiguration::fromJsonDocument(written);
        KW_FUZZ_REQUIRE(again == *read, QString::fromUtf8(written));
    } catch (const TestableConfigurationError& error) {
        KW_FUZZ_REQUIRE(false, error.description() + QStringLiteral("\n") + QString::fromUtf8(written));
    }
    return 0;
}
