// Release versions of the program and of the update package ("1.2.3-beta_456", "7.2.0,1500"),
// read from three lines of the input. Both orders (the program's, where 7.2 equals 7.2.0, and the
// package's, where it does not) are strict weak orders on every triple of versions read: never
// a < a, never a < b and b < a, a < b < c gives a < c, and neither-before-the-other is transitive
// too. Equal versions are never ordered apart.
#include "fuzz/support/FuzzSupport.h"

#include "KwAppUpdater/AppVersion.h"
#include "app/update/AppVersion.h"

#include <QStringList>
#include <array>
#include <optional>

namespace {

template <typename V> QString describe(const std::array<V, 3>& v)
{
    return v[0].textForm() + QStringLiteral(" | ") + v[1].textForm() + QStringLiteral(" | ") + v[2].textForm();
}

template <typename V> void checkOrder(const std::array<V, 3>& v)
{
    const auto equivalent = [](const V& a, const V& b) { return !(a < b) && !(b < a); };
    for (const V& a : v) {
        KW_FUZZ_REQUIRE(!(a < a), describe(v));
        KW_FUZZ_REQUIRE(a == a, describe(v));
        for (const V& b : v) {
            KW_FUZZ_REQUIRE(!(a < b && b < a), describe(v));
            KW_FUZZ_REQUIRE((a < b) == (b > a) && (a <= b) == !(b < a) && (a >= b) == !(a < b), describe(v));
            if (a == b)
                KW_FUZZ_REQUIRE(equivalent(a, b) && b == a, describe(v));
            for (const V& c : v) {
                if (a < b && b < c)
                    KW_FUZZ_REQUIRE(a < c, describe(v));
                if (equivalent(a, b) && equivalent(b, c))
                    KW_FUZZ_REQUIRE(equivalent(a, c), describe(v));
            }
        }
    }
}

template <typename V> void checkTexts(const QStringList& texts)
{
    std::array<V, 3> versions;
    for (int i = 0; i < 3; ++i) {
        std::optional<V> version = V::from(texts.value(i));
        if (!version)
            return;
        // What parsing promises: a dotted version text, and a build only when one fits.
        KW_FUZZ_REQUIRE(!version->version.isEmpty() && texts.value(i).contains(version->version), texts.value(i));
        versions[i] = std::move(*version);
    }
    checkOrder(versions);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList texts = kwfuzz::text(data, size).split(u'\n');
    checkTexts<AppVersion>(texts);
    checkTexts<KwAppUpdater::AppVersion>(texts);
    for (const QString& text : texts)
        KwAppUpdater::VersionParts::parseBuild(text);
    return 0;
}
