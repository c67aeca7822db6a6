/*
 * Checks how VersionNumber reads, prints, compares and hashes versions, first with tables of fixed
 * cases and then against regular expressions that serve as a reference. For the second part each
 * text goes through parse() and through the matching expression, and the two optional results must
 * be equal for all nine match types. The tables of types and expressions share one order, which is
 * also the order of the enum values, so a change to one has to be made in the others.
 */
#include "core/VersionParseError.h"
#include "core/versions/VersionNumber.h"

#include "VersionTextSamples.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <array>

using Type = VersionNumber::MatchType;

namespace {

// One row of a parse table. Rows that must not parse leave the numbers at their defaults, which
// are then not compared.
struct ParseCase
{
    const char* text;
    Type type;
    bool parses;
    qint64 major = 0;
    qint64 minor = 0;
    // Unset is different from 0: "8.1" expects no patch while "8.1.0" expects 0.
    std::optional<qint64> patch = std::nullopt;
};

} // namespace

TEST(VersionNumber, ParsesEachKindOfTextByItsOwnExpression)
{
    // The joining "." in the expressions stands for any one character, so "812" reads as 8, a
    // joining 1, and 2. In a minor wildcard the "*" may be absent, which makes "8." give 8.0 just
    // like "8.*".
    const ParseCase cases[] = {
        {"8.1", Type::versionOnly, true, 8, 1},
        {"8.1.0", Type::versionOnly, true, 8, 1, 0},
        {"8.10", Type::versionOnly, true, 8, 10},
        {"8.1.12", Type::versionOnly, true, 8, 1, 12},
        {"8.1-dev", Type::versionOnly, false},
        {"8", Type::versionOnly, false},
        {"8.1.2.3", Type::versionOnly, false},
        {"v8.1", Type::versionOnly, false},
        {" 8.1", Type::versionOnly, false},
        {"8.1 ", Type::versionOnly, true, 8, 1},  // ".?" takes the one trailing character
        {"8.1.", Type::versionOnly, true, 8, 1},
        {"8-1", Type::versionOnly, true, 8, 1},
        {"812", Type::versionOnly, true, 8, 2},
        {"8.1\n", Type::versionOnly, false}, // "\z" is the very end, not before a final line feed
        {"8.1\r", Type::versionOnly, false}, // and "." takes no line end of any kind
        {"8\r1", Type::versionOnly, false},
        {"8.*", Type::wildCardMinor, true, 8, 0},
        {"8.", Type::wildCardMinor, true, 8, 0},
        {"8.1.*", Type::wildCardPatch, true, 8, 1},
        {"8.1", Type::wildCardPatch, true, 8, 1},
        {"8.1.2", Type::wildCardPatch, false},
        {"^8.1", Type::caretVersionRange, true, 8, 1},
        {"^8.1.3", Type::caretVersionRange, true, 8, 1, 3},
        {"~8.1.2", Type::tildeVersionRange, true, 8, 1, 2},
        {">=8.0", Type::greaterThanOrEqual, true, 8, 0},
        {">= 8.0", Type::greaterThanOrEqual, false},
        {">8.0", Type::greaterThan, true, 8, 0},
        {"<=8.2", Type::smallerThanOrEqual, true, 8, 2},
        {"<8.2", Type::smallerThan, true, 8, 2},
        {"<=8.2", Type::smallerThan, false},
        {"99999999999999999999.1", Type::versionOnly, false}, // beyond 64 bits
        {"9223372036854775807.1", Type::versionOnly, true, 9223372036854775807LL, 1},
        {"", Type::versionOnly, false},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = VersionNumber::parse(QString::fromUtf8(c.text), c.type);
        // Fatal, because the checks below dereference the result and an empty optional must not be
        // dereferenced.
        ASSERT_EQ(parsed.has_value(), c.parses) << '"' << c.text << '"';
        if (!c.parses)
            continue;
        EXPECT_EQ(parsed->major, c.major) << c.text;
        EXPECT_EQ(parsed->minor, c.minor) << c.text;
        EXPECT_EQ(parsed->patch, c.patch) << c.text;
    }
}

TEST(VersionNumber, DefaultsToPlainVersions)
{
    // With no match type given, the text is read as a plain version.
    EXPECT_EQ(VersionNumber::parse(QStringLiteral("8.2.7")), VersionNumber(8, 2, 7));
}

TEST(VersionNumber, TextFormsAndEquality)
{
    const VersionNumber noPatch(8, 1);
    const VersionNumber withPatch(8, 1, 3);
    EXPECT_EQ(noPatch.text(), QStringLiteral("8.1"));
    EXPECT_EQ(withPatch.text(), QStringLiteral("8.1.3"));
    // fullText() fills an absent patch with 0, while text() leaves it out; shortText() drops even
    // a patch that is set.
    EXPECT_EQ(noPatch.fullText(), QStringLiteral("8.1.0"));
    EXPECT_EQ(withPatch.shortText(), QStringLiteral("8.1"));

    EXPECT_NE(VersionNumber(8, 1), VersionNumber(8, 1, 0));
    EXPECT_EQ(VersionNumber(8, 1, 0), VersionNumber(8, 1, 0));
    // 8.1 and 8.1.0 are separate entries, and the repeated 8.1.0 collapses into one, which leaves
    // two. This relies on equal values having equal hashes, checked next.
    const QSet<VersionNumber> set{VersionNumber(8, 1), VersionNumber(8, 1, 0), VersionNumber(8, 1, 0)};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(qHash(VersionNumber(8, 1, 0)), qHash(VersionNumber(8, 1, 0)));
}

TEST(VersionNumber, MakeReadsTheFirstVersionOfALongerText)
{
    // Unlike parse(), make() searches inside a longer text: "8.5.0-dev" gives 8.5.0 here, while a
    // suffix such as "-dev" makes parse() fail. When nothing is found it throws instead of
    // returning an empty optional.
    EXPECT_EQ(VersionNumber::make(QStringLiteral("PHP 8.3.12 (cli) (built: ...)")), VersionNumber(8, 3, 12));
    EXPECT_EQ(VersionNumber::make(QStringLiteral("8.5.0-dev")), VersionNumber(8, 5, 0));
    EXPECT_THROW(VersionNumber::make(QStringLiteral("no version")), VersionParseError);
    EXPECT_THROW(VersionNumber::make(QString()), VersionParseError);
}

TEST(VersionNumber, ComparisonPatch)
{
    // A patch of its own is used as it is. An absent one becomes 0 when the flag is true;
    // otherwise it takes the other version's patch, here 5, or 999 when there is none to take.
    EXPECT_EQ(VersionNumber(8, 1, 3).comparisonPatch(false), 3);
    EXPECT_EQ(VersionNumber(8, 1).comparisonPatch(true), 0);
    EXPECT_EQ(VersionNumber(8, 1).comparisonPatch(false), 999);
    EXPECT_EQ(VersionNumber(8, 1).comparisonPatch(false, VersionNumber(8, 1, 5)), 5);
    EXPECT_EQ(VersionNumber(8, 1).comparisonPatch(false, VersionNumber(8, 1)), 999);
}

TEST(VersionNumber, MatchTypesRoundTripThroughTheirExpressions)
{
    const Type all[] = {Type::versionOnly,        Type::wildCardPatch,     Type::wildCardMinor,
                        Type::caretVersionRange,  Type::tildeVersionRange, Type::greaterThanOrEqual,
                        Type::greaterThan,        Type::smallerThanOrEqual, Type::smallerThan};
    // Each raw value must belong to one type only, or the lookup back would return a different
    // type.
    for (Type t : all)
        EXPECT_EQ(VersionNumber::matchType(VersionNumber::rawValue(t)), t);
    EXPECT_EQ(VersionNumber::rawValue(Type::versionOnly),
              QStringLiteral(R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"));
    // matchType() looks up an expression by its exact text; it does not work out which kind of
    // constraint "^8.1" is.
    EXPECT_FALSE(VersionNumber::matchType(QStringLiteral("^8.1")).has_value());
}

// parse() reads texts by hand; for every match type it must give exactly what the expression it
// replaced gave, numbers beyond 64 bits included.
namespace {

// The position of each type must equal its enum value: the loops below pair types and expressions
// by index, while expressionParses() casts the type to an index.
constexpr std::array allTypes{Type::versionOnly,       Type::wildCardPatch,      Type::wildCardMinor,
                              Type::caretVersionRange, Type::tildeVersionRange,  Type::greaterThanOrEqual,
                              Type::greaterThan,       Type::smallerThanOrEqual, Type::smallerThan};

// The expressions parse() matched with, in the order of the match types.
constexpr std::array<const char*, 9> referenceExpressions{
    R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\*)?\z)",
    R"(^(?<major>\d+).(?<minor>\*)?\z)",
    R"(^\^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^~(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^>=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^>(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^<=(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
    R"(^<(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)",
};

// What parse() gave when it matched the expression, built as it built it: the groups' numbers,
// an absent or "*" group leaving its part unset, nothing when a number does not fit 64 bits (the
// groups hold ASCII digits only, so toLongLong alone decides that).
std::optional<VersionNumber> expressionParses(const QString& text, Type type)
{
    // Built once on the first call and then reused, since the random test alone runs 40000 texts
    // through nine expressions.
    static const auto expressions = [] {
        std::array<QRegularExpression, 9> all;
        // The (*ANY) prefix makes "." refuse every kind of line end, so "8\r1" does not match. It
        // has to stand at the very start of the pattern to take effect.
        for (size_t i = 0; i < all.size(); ++i)
            all[i] =
                QRegularExpression(QStringLiteral("(*ANY)") + QString::fromLatin1(referenceExpressions[i]));
        return all;
    }();
    const QRegularExpressionMatch match = expressions[static_cast<size_t>(type)].match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Shared by the three calls of the lambda below; once one number is too large it stays false.
    bool fits = true;
    const auto part = [&](const QString& name) -> std::optional<qint64> {
        // The start is -1 for a group that took no part in the match and also for one the
        // expression lacks, such as the patch in a minor wildcard.
        if (match.capturedStart(name) < 0 || match.capturedView(name) == u"*")
            return std::nullopt;
        bool ok = false;
        const qint64 value = match.capturedView(name).toLongLong(&ok);
        fits = fits && ok;
        return value;
    };
    const auto major = part(QStringLiteral("major"));
    const auto minor = part(QStringLiteral("minor"));
    const auto patch = part(QStringLiteral("patch"));
    // This has to come before the result is built, because a number that does not fit is converted
    // to 0 and would pass for a real part.
    if (!fits)
        return std::nullopt;
    // Every expression requires a major, so value() cannot fail after a match. The minor is unset
    // only for minor wildcards, where "8.*" becomes 8.0.
    return VersionNumber(major.value(), minor.value_or(0), patch);
}

std::string described(const std::optional<VersionNumber>& version)
{
    if (!version)
        return "nothing";
    // Makes an absent patch explicit in failure messages: 8.1 is shown as "8.1 (no patch)".
    return version->text().toStdString() + (version->patch ? "" : " (no patch)");
}

// Compares parse() with the expression for every type; false (after one failure) when they differ.
bool parsesAsTheExpressions(const QString& text)
{
    for (size_t i = 0; i < allTypes.size(); ++i) {
        const auto ours = VersionNumber::parse(text, allTypes[i]);
        const auto theirs = expressionParses(text, allTypes[i]);
        // Two empty results count as equal, and a patch of 0 differs from an absent one.
        if (ours != theirs) {
            ADD_FAILURE() << versiontexts::shown(text) << " as " << referenceExpressions[i] << ": "
                          << described(ours) << ", the expression gives " << described(theirs);
            return false;
        }
    }
    return true;
}

} // namespace

TEST(VersionNumberAgainstTheExpressions, TheRawValuesAreTheExpressions)
{
    // Ties the reference table to the expressions VersionNumber itself reports, so the comparisons
    // below cannot drift to other patterns unnoticed.
    for (size_t i = 0; i < allTypes.size(); ++i)
        EXPECT_EQ(VersionNumber::rawValue(allTypes[i]), QString::fromLatin1(referenceExpressions[i]));
}

TEST(VersionNumberAgainstTheExpressions, ParseEveryTrickyTextAlike)
{
    // The returned value is not needed here: a difference is already recorded as a failure, and
    // the remaining texts are still tried.
    for (const QString& text : versiontexts::trickyTexts())
        parsesAsTheExpressions(text);
}

TEST(VersionNumberAgainstTheExpressions, ParseSeededRandomTextsAlike)
{
    // A fixed seed gives the same numbers on each run, so a failing text can be reproduced.
    std::mt19937 random(20240917);
    std::array<int, allTypes.size()> parsed{};
    for (int i = 0; i < 40000; ++i) {
        const QString text = versiontexts::randomText(random);
        // Stops at the first differing text, which keeps one mistake from filling the output with
        // thousands of failures.
        ASSERT_TRUE(parsesAsTheExpressions(text));
        // Counts successful parses per type, so that agreement on empty results alone cannot make
        // the test pass.
        for (size_t t = 0; t < allTypes.size(); ++t)
            parsed[t] += VersionNumber::parse(text, allTypes[t]).has_value();
    }
    // The alphabet is meant to give matches of every kind, not only misses.
    for (size_t t = 0; t < allTypes.size(); ++t)
        EXPECT_GT(parsed[t], 100) << referenceExpressions[t];
}

// The major takes as many digits as it can and gives back only what the rest needs: in "8412" it
// keeps 84, 1 is the joining character and 2 the minor. Twenty nines leave a major of 18 nines,
// which fits 64 bits. In "85" as a minor wildcard the 5 is the joining character, so the minor is
// absent and becomes 0.
TEST(VersionNumberAgainstTheExpressions, BacktrackingDecidesWhereTheDigitsGo)
{
    // The readers must split a text where the expressions split it, not merely where some split
    // fits: 21 nines leave a major of 19 nines, beyond 64 bits, though 9.9 would have fit.
    const ParseCase cases[] = {
        {"845", Type::versionOnly, true, 8, 5},
        {"8412", Type::versionOnly, true, 84, 2},
        {"8.4x", Type::versionOnly, true, 8, 4},
        {"8.4.", Type::versionOnly, true, 8, 4},
        {"8.4.1x", Type::versionOnly, false},
        {"99999999999999999999", Type::versionOnly, true, 999999999999999999LL, 9},
        {"999999999999999999999", Type::versionOnly, false},
        {"85", Type::wildCardMinor, true, 8, 0},
        {"8.4*", Type::wildCardPatch, true, 8, 4},
        {"^845", Type::caretVersionRange, true, 8, 5},
        {">=8", Type::greaterThanOrEqual, false},
    };
    for (const ParseCase& c : cases) {
        const auto expected =
            c.parses ? std::optional(VersionNumber(c.major, c.minor, c.patch)) : std::nullopt;
        // Both readers are held to the same fixed value, so a case where they agree on a wrong
        // split fails too.
        EXPECT_EQ(VersionNumber::parse(QString::fromUtf8(c.text), c.type), expected) << c.text;
        EXPECT_EQ(expressionParses(QString::fromUtf8(c.text), c.type), expected) << c.text;
    }
}
