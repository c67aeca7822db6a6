// The custom configuration file and the presets in it: strict decoding, and a preset that decodes
// writes back as itself.
#include "fuzz/support/FuzzSupport.h"

#include "core/JsonDecodingError.h"
#include "core/settings/CustomPrefs.h"
#include "core/settings/Preset.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Turns the preset into JSON, decodes that and demands an equal preset. A JsonDecodingError is
// made a failure here because the loop over the custom file's presets runs inside a try that would
// swallow it as an ordinary refusal.
void requireRoundTrip(const Preset& preset)
{
    try {
        KW_FUZZ_REQUIRE(Preset::fromJson(preset.toJson()) == preset,
                        QString::fromUtf8(QJsonDocument(preset.toJson()).toJson()));
    } catch (const JsonDecodingError& e) {
        KW_FUZZ_REQUIRE(false, e.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = kwfuzz::bytes(data, size);
    try {
        const CustomPrefs prefs = CustomPrefs::fromJson(bytes);
        if (prefs.presets)
            for (const Preset& preset : *prefs.presets)
                requireRoundTrip(preset);
    } catch (const JsonDecodingError&) {
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    // An array goes to the decoder as well as an object, so input of the wrong top-level kind also
    // reaches its checks.
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    std::optional<Preset> preset;
    try {
        preset = Preset::fromJson(value);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    // A refusal has already returned, so the optional holds a value here.
    requireRoundTrip(*preset);
    return 0;
}
