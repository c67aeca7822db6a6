#include "KwAppUpdater/AppVersion.h"
#include "app/update/AppVersion.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using PackageVersion = KwAppUpdater::AppVersion;

PackageVersion pkg(const char* text)
{
    return *PackageVersion::from(QString::fromLatin1(text));
}
AppVersion app(const char* text)
{
    return *AppVersion::from(QString::fromLatin1(text));
}

TEST(AppVersionParsing, FindsVersionSuffixAndBuildAnywhereInTheText)
{
    struct Case
    {
        const char* text;
        const char* version;
        std::optional<qint64> build;
        std::optional<QString> suffix;
    };
    const Case cases[] = {
        {"1.2.3_456", "1.2.3", 456, std::nullopt},
        {"2.0-beta,12", "2.0", 12, QStringLiteral("beta")},
        {"1.2", "1.2", std::nullopt, std::nullopt},
        {"release-1.2.3", "1.2.3", std::nullopt, std::nullopt},
        {"v7.2.0-beta_1500", "7.2.0", 1500, QStringLiteral("beta")},
        // Upper-case letters form no suffix, so the match ends before the dash.
        {"1.2-RC_3", "1.2", std::nullopt, std::nullopt},
        // Twenty digits do not fit a 64-bit build.
        {"1.2.3_99999999999999999999", "1.2.3", std::nullopt, std::nullopt},
        // Four numbers, as a release may be signed with.
        {"1.2.3.4_7", "1.2.3.4", 7, std::nullopt},
        {"1.2.3.4,7", "1.2.3.4", 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = PackageVersion::from(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->version, QString::fromLatin1(c.version));
        EXPECT_EQ(parsed->build, c.build);
        EXPECT_EQ(parsed->suffix, c.suffix);
        EXPECT_TRUE(AppVersion::from(QString::fromLatin1(c.text)));
    }
    EXPECT_FALSE(PackageVersion::from(QStringLiteral("12")));
    EXPECT_FALSE(AppVersion::from(QStringLiteral("release 7")));
    EXPECT_EQ(pkg("1.2.3").textForm(), QStringLiteral("1.2.3_0"));
}

TEST(AppVersionOrder, BuildsDecideOnlyBetweenEqualVersions)
{
    EXPECT_TRUE(pkg("1.2.3_5") < pkg("1.2.3_6"));
    EXPECT_FALSE(pkg("1.2.3_6") < pkg("1.2.3_5"));
    EXPECT_TRUE(pkg("1.2.10") > pkg("1.2.9"));
    // A later version is never older because of its build, nor an older one newer.
    EXPECT_FALSE(pkg("2.0_1") < pkg("1.0_5"));
    EXPECT_TRUE(pkg("1.0_5") < pkg("2.0_1"));
    EXPECT_FALSE(app("7.3.0_10") < app("7.2.0_20"));
    EXPECT_TRUE(app("7.2.0_1500") < app("7.2.1_1400"));
    EXPECT_TRUE(app("7.2.0_1490") < app("7.2.0_1500"));
    // An absent build orders as 0 but is not equal to it.
    EXPECT_FALSE(pkg("1.2.3") < pkg("1.2.3_0"));
    EXPECT_FALSE(pkg("1.2.3_0") < pkg("1.2.3"));
    EXPECT_FALSE(pkg("1.2.3") == pkg("1.2.3_0"));
}

TEST(AppVersionOrder, MissingNumbersCountAsZeroAndEveryNumberCounts)
{
    // The main program and the update package are one comparison.
    EXPECT_TRUE(pkg("1.2") == pkg("1.2.0"));
    EXPECT_FALSE(pkg("1.2") < pkg("1.2.0"));
    EXPECT_TRUE(app("7.2_5") == app("7.2.0_5"));
    EXPECT_FALSE(app("7.2_5") < app("7.2.0_5"));
    EXPECT_FALSE(app("7.2.0") == app("7.2.0_0"));
    EXPECT_TRUE(pkg("1.2.3.4") < pkg("1.2.3.5"));
    EXPECT_TRUE(pkg("1.2.3") < pkg("1.2.3.1"));
    EXPECT_TRUE(pkg("1.2.3.0_1") == pkg("1.2.3_1"));
    EXPECT_TRUE(pkg("1.2.3.10") > pkg("1.2.3.9"));
    EXPECT_TRUE(KwAppUpdater::isLaterRelease(QStringLiteral("1.0,5"), QStringLiteral("1.0.0_1")));
    EXPECT_FALSE(KwAppUpdater::isLaterRelease(QStringLiteral("1.0.0,1"), QStringLiteral("1.0_5")));
    EXPECT_FALSE(KwAppUpdater::isLaterRelease(QStringLiteral("latest"), QStringLiteral("1.0_5")));
    EXPECT_TRUE(KwAppUpdater::isLaterRelease(QStringLiteral("1.0,5"), QStringLiteral("unreadable")));
}

TEST(AppVersionOrder, SortsAsAStrictWeakOrder)
{
    std::vector<AppVersion> versions{app("2.0_1"), app("1.0_5"), app("1.10_1"), app("1.9_9"), app("1.9_2")};
    std::sort(versions.begin(), versions.end());
    QStringList sorted;
    for (const auto& v : versions)
        sorted << v.textForm();
    EXPECT_EQ(sorted, (QStringList{"1.0_5", "1.9_2", "1.9_9", "1.10_1", "2.0_1"}));
}

} // namespace
