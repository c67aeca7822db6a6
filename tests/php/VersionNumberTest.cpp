#include "core/VersionParseError.h"
#include "core/versions/VersionNumber.h"

#include <QSet>
#include <gtest/gtest.h>

using Type = VersionNumber::MatchType;

namespace {

struct ParseCase
{
    const char* text;
    Type type;
    bool parses;
    qint64 major = 0;
    qint64 minor = 0;
    std::optional<qint64> patch = std::nullopt;
};

} // namespace

TEST(VersionNumber, ParsesEachKindOfTextByItsOwnExpression)
{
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
    EXPECT_EQ(VersionNumber::parse(QStringLiteral("8.2.7")), VersionNumber(8, 2, 7));
}

TEST(VersionNumber, TextFormsAndEquality)
{
    const VersionNumber noPatch(8, 1);
    const VersionNumber withPatch(8, 1, 3);
    EXPECT_EQ(noPatch.text(), QStringLiteral("8.1"));
    EXPECT_EQ(withPatch.text(), QStringLiteral("8.1.3"));
    EXPECT_EQ(noPatch.fullText(), QStringLiteral("8.1.0"));
    EXPECT_EQ(withPatch.shortText(), QStringLiteral("8.1"));

    EXPECT_NE(VersionNumber(8, 1), VersionNumber(8, 1, 0));
    EXPECT_EQ(VersionNumber(8, 1, 0), VersionNumber(8, 1, 0));
    const QSet<VersionNumber> set{VersionNumber(8, 1), VersionNumber(8, 1, 0), VersionNumber(8, 1, 0)};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(qHash(VersionNumber(8, 1, 0)), qHash(VersionNumber(8, 1, 0)));
}

TEST(VersionNumber, MakeReadsTheFirstVersionOfALongerText)
{
    EXPECT_EQ(VersionNumber::make(QStringLiteral("PHP 8.3.12 (cli) (built: ...)")), VersionNumber(8, 3, 12));
    EXPECT_EQ(VersionNumber::make(QStringLiteral("8.5.0-dev")), VersionNumber(8, 5, 0));
    EXPECT_THROW(VersionNumber::make(QStringLiteral("no version")), VersionParseError);
    EXPECT_THROW(VersionNumber::make(QString()), VersionParseError);
}

TEST(VersionNumber, ComparisonPatch)
{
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
    for (Type t : all)
        EXPECT_EQ(VersionNumber::matchType(VersionNumber::rawValue(t)), t);
    EXPECT_EQ(VersionNumber::rawValue(Type::versionOnly),
              QStringLiteral(R"(^(?<major>\d+).(?<minor>\d+).?(?<patch>\d+)?\z)"));
    EXPECT_FALSE(VersionNumber::matchType(QStringLiteral("^8.1")).has_value());
}
