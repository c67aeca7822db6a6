// Valet's config.json and a project's composer.json.
#include "fuzz/support/FuzzSupport.h"

#include "core/JsonDecodingError.h"
#include "valet/ComposerJson.h"
#include "valet/ValetConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = kwfuzz::bytes(data, size);
    try {
        ValetConfiguration::fromJson(document);
    } catch (const JsonDecodingError&) {
    }
    try {
        ComposerJson::fromJson(document);
    } catch (const JsonDecodingError&) {
    }
    return 0;
}
