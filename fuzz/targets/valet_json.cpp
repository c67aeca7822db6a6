// Valet's config.json and a project's composer.json.
#include "fuzz/support/FuzzSupport.h"

#include "core/JsonDecodingError.h"
#include "valet/ComposerJson.h"
#include "valet/ValetConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = kwfuzz::bytes(data, size);
    // Both decoders get the same bytes, whichever file they resemble. JsonDecodingError is the one
    // exception named as acceptable, and the decoded values are dropped.
    kwfuzz::allowing<JsonDecodingError>([&] { ValetConfiguration::fromJson(document); });
    kwfuzz::allowing<JsonDecodingError>([&] { ComposerJson::fromJson(document); });
    return 0;
}
