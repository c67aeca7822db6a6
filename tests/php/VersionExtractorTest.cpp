#include "core/versions/VersionExtractor.h"

#include "VersionTextSamples.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Case
{
    const char* text;
    const char* expected; // nullptr: nothing found
};

} // namespace

TEST(VersionExtractor, FindsTheFirstVersionLikePiece)
{
    const Case cases[] = {
        {"PHP 8.3.12 (cli) (built: Sep 24 2024 18:08:04) (NTS)", "8.3.12"},
        {"8.5.0-dev", "8.5.0"},
        {"8.3-dev", "8.3"},
        {"8.3.12.4", "8.3.12"},
        {"83", nullptr},
        {"1234", "1234"}, // three or more digits in a row match as a whole
        {"8-3", "8-3"},   // any one character joins the numbers
        {"", nullptr},
        {"no digits here", nullptr},
        {"10.15.7", "10.15.7"},
        {"Homebrew 4.4.1\nHomebrew/homebrew-core (git revision 1a2b)", "4.4.1"},
        {"Laravel Valet 4.8.0", "4.8.0"},
        {"first 7.4 then 8.2", "7.4"},
        {"x8.1y", "8.1"},
    };
    for (const Case& c : cases) {
        const auto found = VersionExtractor::from(QString::fromUtf8(c.text));
        if (c.expected) {
            ASSERT_TRUE(found.has_value()) << c.text;
            EXPECT_EQ(found->toStdString(), c.expected) << c.text;
        } else {
            EXPECT_FALSE(found.has_value()) << c.text << " gave " << found->toStdString();
        }
    }
}

TEST(VersionExtractor, NeverJoinsNumbersAcrossALineEnd)
{
    // The joining character is any character but a line end, so two lines stay two texts.
    for (const char16_t* end : {u"\n", u"\r", u"\r\n", u"\v", u"\f", u"\u0085", u"\u2028", u"\u2029"}) {
        const QString lineEnd = QString::fromUtf16(end);
        EXPECT_FALSE(VersionExtractor::from(QStringLiteral("8") + lineEnd + QStringLiteral("3")).has_value());
        EXPECT_EQ(VersionExtractor::from(QStringLiteral("8.3") + lineEnd + QStringLiteral("4")).value(), "8.3");
    }
    EXPECT_EQ(VersionExtractor::from(QStringLiteral("PHP 8.3.12 (cli)\r\n")).value(), "8.3.12");
}

TEST(VersionExtractor, CanBeUsedFromManyThreadsAtOnce)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 500; ++i) {
                const QString text = QStringLiteral("PHP 8.%1.%2 (cli)").arg(t).arg(i);
                if (VersionExtractor::from(text) != QStringLiteral("8.%1.%2").arg(t).arg(i))
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The extractor reads texts by hand; it must find exactly what the expression it replaced found.
namespace {

// The expression the extractor matched with, built as it built it.
std::optional<QString> expressionFinds(const QString& text)
{
    static const QRegularExpression expression(QStringLiteral("(*ANY)") +
                                               QStringLiteral(R"((?<version>(\d+)(.)(\d+)((.)(\d+))?))"));
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(QStringLiteral("version")) < 0)
        return std::nullopt;
    return match.captured(QStringLiteral("version"));
}

} // namespace

TEST(VersionExtractorAgainstTheExpression, FindsTheSameInEveryTrickyText)
{
    for (const QString& text : versiontexts::trickyTexts())
        EXPECT_EQ(VersionExtractor::from(text), expressionFinds(text)) << versiontexts::shown(text);
}

TEST(VersionExtractorAgainstTheExpression, FindsTheSameInSeededRandomTexts)
{
    std::mt19937 random(20240917);
    int found = 0;
    for (int i = 0; i < 40000; ++i) {
        const QString text = versiontexts::randomText(random);
        const auto expected = expressionFinds(text);
        ASSERT_EQ(VersionExtractor::from(text), expected) << versiontexts::shown(text);
        found += expected.has_value();
    }
    // The alphabet is meant to find versions often, not only to miss them.
    EXPECT_GT(found, 5000);
}

TEST(VersionExtractorAgainstTheExpression, ATextWithALoneSurrogateHasNoVersion)
{
    // The expression refuses such a text as a whole, however far from the version the surrogate is.
    for (const QChar lone : {QChar(0xD83D), QChar(0xDE00), QChar(0xDC80)}) {
        EXPECT_FALSE(VersionExtractor::from(QStringLiteral("PHP 8.4.1 (cli) ") + lone).has_value());
        EXPECT_FALSE(VersionExtractor::from(lone + QStringLiteral("8.4.1")).has_value());
    }
    EXPECT_EQ(VersionExtractor::from(QStringLiteral("8") + versiontexts::surrogatePair + QStringLiteral("4")),
              QStringLiteral("8") + versiontexts::surrogatePair + QStringLiteral("4"));
}
