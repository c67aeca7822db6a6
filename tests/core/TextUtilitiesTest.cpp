/*
 * Checks the text helpers for versions, dates and HTML, together with the constants for PHP
 * versions and web addresses. Most tests compare fixed inputs with fixed results. The date reader
 * is also held against a second implementation that uses a regular expression: both get the same
 * awkward and random texts and have to agree on each one.
 */
#include "core/TextUtilities.h"
#include "core/settings/Constants.h"
#include "support/ReaderAgreement.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

// Parts are compared as numbers, so 8.10 is above 8.9 although it sorts lower as text. Missing
// parts count as zero, which makes "8" equal to "8.0.0", and a leading zero has no effect.
TEST(VersionCompare, ComparesDottedVersionsNumerically)
{
    using O = std::strong_ordering;
    struct Case
    {
        const char* a;
        const char* b;
        O order;
    } cases[] = {
        {"8.1", "8.1.0", O::equal},     {"8.10", "8.9", O::greater}, {"5.6", "7.0", O::less},
        {"8", "8.0.0", O::equal},       {"7.4", "8", O::less},       {"8.1.10", "8.1.9", O::greater},
        {"08.1", "8.1", O::equal},      {"8.3", "8.3", O::equal},    {"10.0", "9.99", O::greater},
        {"8.4-dev", "8.4", O::greater},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(versionCompare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // And the mirror image.
        const O mirrored = c.order == O::less ? O::greater : c.order == O::greater ? O::less : O::equal;
        // Swapping the arguments has to reverse the order. std::sort below needs this consistency
        // to give a defined result.
        EXPECT_EQ(versionCompare(c.b, c.a), mirrored) << c.b << " vs " << c.a;
    }
    QStringList versions{"7.4", "8.10", "5.6", "8.2", "8.9"};
    // Greater than zero sorts the newest first and gives false for equal versions, as the strict
    // ordering of std::sort requires.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return versionCompare(a, b) > 0; });
    EXPECT_EQ(versions, (QStringList{"8.10", "8.9", "8.2", "7.4", "5.6"}));
}

TEST(DateFromString, ReadsOnlyYearMonthDay)
{
    const auto date = dateFromString("2026-11-30");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date(), QDate(2026, 11, 30));
    EXPECT_EQ(date->time(), QTime(0, 0));
    EXPECT_EQ(date->timeSpec(), Qt::TimeZone);
    // In turn: wrong order, month 13, a day February does not have, single digits, no text, and a
    // time after the date.
    for (const char* text : {"30-11-2026", "2026-13-01", "2026-02-30", "2026-1-5", "", "2026-11-30T10:00"})
        EXPECT_FALSE(dateFromString(text)) << text;
}

namespace {

// dateFromString as it told the shape with its expression.
std::optional<QDateTime> dateFromStringWithTheExpression(const QString& text)
{
    // Without further options \d matches ASCII digits only, and $ also matches just before a final
    // line break. "2026-11-30\n" therefore passes this shape, and the parsing below decides about
    // it.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The right shape is not enough: "2023-02-29" matches the expression but is no real day.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone());
}

// Leap days in a leap year and in a common one, the lowest and highest years, trailing line
// breaks, and near misses such as "20261-1-30", which has the right length with its first dash out
// of place.
const QStringList dateExamples{"2026-11-30",   "2024-02-29",     "2023-02-29",     "0000-01-01", "9999-12-31",
                               "2026-11-30\n", "2026-11-30\n\n", "2026-11-30\r\n", "2026-1-30",  "20261-1-30",
                               "2026/11/30",   "2026-11-3a",     "+2026-11-30",    "-2026-11-30"};

} // namespace

TEST(DateFromStringReader, ReadsAwkwardTextsAsTheExpressionDid)
{
    using namespace kwtest::agreement;
    // Each pair is a date with one place left open: the first digit, the first dash, the second
    // digit of the month, the last digit, and the spot after a complete date.
    const QStringList texts =
        trickyVariants(dateExamples) +
        everyUnitBetween(
            {{"", "026-11-30"}, {"2026", "11-30"}, {"2026-1", "-30"}, {"2026-11-3", ""}, {"2026-11-30", ""}});
    expectAgreement(texts, dateFromString, dateFromStringWithTheExpression,
                    [](const std::optional<QDateTime>& date) { return date.has_value(); });
}

TEST(DateFromStringReader, ReadsSeededRandomTextsAsTheExpressionDid)
{
    using namespace kwtest::agreement;
    // Mostly parts that can join into a date, plus two digits from outside ASCII, U+0663 and
    // U+FF11, which a reader that asks only for "a digit" would wrongly accept.
    QStringList pieces{"0", "1", "2", "9", "2026", "11", "-", "\n", "T", units({0x0663}), units({0xFF11})};
    pieces << awkwardPieces();
    const QStringList texts = randomTexts(20240614, 30000, pieces, 10, dateExamples);
    const int dates = expectAgreement(texts, dateFromString, dateFromStringWithTheExpression,
                                      [](const std::optional<QDateTime>& date) { return date.has_value(); });
    // Two readers that refused everything would also agree. More than one text in fifty has to be
    // a real date, which is over 600 of 30000.
    EXPECT_GT(dates, texts.size() / 50);
}

TEST(WithoutHtml, KeepsOnlyTheVisibleText)
{
    EXPECT_EQ(withoutHtml("<b>Fast</b> and simple"), "Fast and simple");
    EXPECT_EQ(withoutHtml("A &amp; B"), "A & B");
    EXPECT_EQ(withoutHtml(""), "");
}

TEST(Constants, PhpVersionTables)
{
    EXPECT_EQ(Constants::SupportedPhpVersions().size(), 13);
    const QSet<QString> valet3 = Constants::phpVersionsSupportedByValet(3);
    // The ten versions here and the three ruled out below add up to the thirteen supported ones.
    // For Valet 4 it is eleven and two.
    EXPECT_EQ(valet3.size(), 10);
    for (const char* v : {"5.6", "8.5", "8.6"})
        EXPECT_FALSE(valet3.contains(v)) << v;
    const QSet<QString> valet4 = Constants::phpVersionsSupportedByValet(4);
    EXPECT_EQ(valet4.size(), 11);
    EXPECT_FALSE(valet4.contains("5.6"));
    EXPECT_FALSE(valet4.contains("7.0"));
    EXPECT_EQ(Constants::phpVersionsSupportedByValet(2).size(), 9);
    // An unknown major version supports nothing, while having no version at all, as below, gives
    // the full set.
    EXPECT_TRUE(Constants::phpVersionsSupportedByValet(5).isEmpty());
    EXPECT_EQ(Constants::phpVersionsSupportedByValet(std::nullopt), Constants::SupportedPhpVersions());
    for (const auto& versions : Constants::ValetSupportedPhpVersionMatrix())
        EXPECT_TRUE(Constants::SupportedPhpVersions().contains(versions));
}

TEST(Constants, ExperimentalVersionsLastUntilTheirReleaseDay)
{
    // The moment is passed in, so the result does not depend on the day the test runs. One second
    // before midnight 8.6 is still experimental; at midnight itself it no longer is.
    const QDateTime release(QDate(2026, 11, 30), QTime(0, 0));
    EXPECT_EQ(Constants::ExperimentalPhpVersions(release.addSecs(-1)), QSet<QString>{"8.6"});
    EXPECT_EQ(Constants::ExperimentalPhpVersions(QDateTime(QDate(2025, 1, 1), QTime(12, 0))),
              QSet<QString>{"8.6"});
    EXPECT_TRUE(Constants::ExperimentalPhpVersions(release).isEmpty());
    EXPECT_TRUE(Constants::ExperimentalPhpVersions(release.addDays(40)).isEmpty());
}

TEST(Constants, AddressesUseHttpsAndTheirPaths)
{
    struct Case
    {
        QUrl url;
        const char* path;
    } cases[] = {
        {Constants::Urls::SponsorPage(), "/sponsor"},
        {Constants::Urls::FrequentlyAskedQuestions(), "/faq"},
        {Constants::Urls::SponsorNow(), "/sponsor/now"},
        {Constants::Urls::PhpUnavailable(), "/php-unavailable"},
        {Constants::Urls::PhpUpgradeGuide(), "/php-upgrade"},
        {Constants::Urls::InstallAppleDevTools(), "/install-apple-devtools"},
        {Constants::Urls::InstallHomebrew(), "/install-homebrew"},
        {Constants::Urls::UpdateCheckEndpoint(), "/api/v1/update-check"},
        {Constants::Urls::CrashReportEndpoint(), "/api/v1/report-crash"},
        {Constants::Urls::EarlyAccessReleaseNotes(), "/early-access/release-notes"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.url.isValid());
        EXPECT_EQ(c.url.scheme(), "https");
        // The whole path is compared, so an added prefix or a trailing slash would fail.
        EXPECT_EQ(c.url.path(), c.path);
    }
    // Only the relation between the hosts is checked: the sponsor pages share one, and the update
    // check uses another.
    EXPECT_EQ(Constants::Urls::SponsorPage().host(), Constants::Urls::SponsorNow().host());
    EXPECT_NE(Constants::Urls::SponsorPage().host(), Constants::Urls::UpdateCheckEndpoint().host());
    EXPECT_TRUE(Constants::Urls::ReleasesPage().path().endsWith("/releases"));
}
