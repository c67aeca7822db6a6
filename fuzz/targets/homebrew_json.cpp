// The decoders of what `brew info --json`, `brew outdated --json` and `brew services --json` print.
#include "fuzz/support/FuzzSupport.h"

#include "core/JsonDecodingError.h"
#include "php/formula/HomebrewPackage.h"
#include "homebrew/HomebrewService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = kwfuzz::bytes(data, size);
    kwfuzz::allowing<JsonDecodingError>([&] {
        for (const HomebrewPackage& package : HomebrewPackage::listFromJson(document))
            package.version();
    });
    kwfuzz::allowing<JsonDecodingError>([&] { OutdatedFormulae::fromJson(document); });
    kwfuzz::allowing<JsonDecodingError>([&] { HomebrewService::listFromJson(document); });
    return 0;
}
