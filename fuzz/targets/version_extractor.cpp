// The version extractor over a tool's banner or any other text.
#include "fuzz/support/FuzzSupport.h"

#include "core/versions/VersionExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = kwfuzz::text(data, size);
    if (const auto found = VersionExtractor::from(text))
        KW_FUZZ_REQUIRE(text.contains(*found), text);
    if (const auto majorMinor = VersionExtractor::majorMinorFrom(text))
        KW_FUZZ_REQUIRE(majorMinor->count(QLatin1Char('.')) == 1, text + QStringLiteral(" -> ") + *majorMinor);
    return 0;
}
