// Version numbers and constraints: every kind of version text, loose and strict matching.
#include "fuzz/support/FuzzSupport.h"

#include "core/VersionParseError.h"
#include "core/versions/PhpVersionNumberCollection.h"
#include "core/versions/VersionNumber.h"
#include "valet/PhpConstraint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = kwfuzz::text(data, size);
    using T = VersionNumber::MatchType;
    for (T type : {T::versionOnly, T::wildCardPatch, T::wildCardMinor, T::caretVersionRange, T::tildeVersionRange,
                   T::greaterThanOrEqual, T::greaterThan, T::smallerThanOrEqual, T::smallerThan}) {
        // Holds whatever the input is: turning a type into its raw value and back must give the
        // same type.
        KW_FUZZ_REQUIRE(VersionNumber::matchType(VersionNumber::rawValue(type)) == type, text);
        const auto version = VersionNumber::parse(text, type);
        if (!version)
            continue;
        version->shortText();
        version->fullText();
        // These results are dropped too; the calls only have to get through any version that
        // parsed, with and without a version as the second argument.
        for (bool strict : {false, true}) {
            version->comparisonPatch(strict);
            version->comparisonPatch(strict, version);
        }
        // The second parse names no type, so only versionOnly is compared. Since version is set
        // here, a text() that no longer parses fails as well.
        if (type == T::versionOnly)
            KW_FUZZ_REQUIRE(VersionNumber::parse(version->text()) == version, text);
    }
    // Unlike parse(), which returns nothing for text it refuses, make() throws.
    try {
        VersionNumber::make(text);
    } catch (const VersionParseError&) {
    }

    // The text as a constraint over a spread of versions, and each line as one of the versions.
    const QStringList lines = text.split(QLatin1Char('\n'));
    PhpVersionNumberCollection versions = PhpVersionNumberCollection::make(
        lines + QStringList{QStringLiteral("7.4.33"), QStringLiteral("8.0"), QStringLiteral("8.1.2"),
                            QStringLiteral("8.2.99"), QStringLiteral("8.3.0"), QStringLiteral("9.0")});
    // An input of "^8.1" and "8.0" on two lines gives three constraints: each line, then both
    // together with the line break. A one-line input is tried twice.
    for (const QString& constraint : lines + QStringList{text}) {
        for (bool strict : {false, true}) {
            const auto matching = versions.matching(constraint, strict);
            KW_FUZZ_REQUIRE(matching.size() <= versions.versions.size(), constraint);
        }
        // Composer's form, alternatives and all.
        PhpConstraint::satisfiedBy(QStringLiteral("8.2.1"), constraint);
    }
    versions.first();
    return 0;
}
