// The test-configuration document: what is accepted must come back unchanged from its own writing,
// and reading the shell answers apart, or deferring them, must give what reading the document in
// one piece gives.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/DeferredShellAnswers.h"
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
    // Deferring the answers and decoding each accepts what reading whole accepts, and gives the same.
    try {
        TestableConfiguration deferred = TestableConfiguration::fromJsonDocumentDeferringAnswers(text);
        if (deferred.deferredShellOutput) {
            for (auto&& [line, answer] : deferred.deferredShellOutput->decodeAll().asKeyValueRange())
                deferred.shellOutput.insert(line, answer);
            deferred.deferredShellOutput.reset();
        }
        KW_FUZZ_REQUIRE(read && deferred == *read, QStringLiteral("read deferred only: ") + refusal);
    } catch (const TestableConfigurationError& error) {
        KW_FUZZ_REQUIRE(!read, QStringLiteral("refused deferred only: ") + error.description());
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
