#include "core/versions/PhpVersionNumberCollection.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList texts(const QList<VersionNumber>& versions)
{
    QStringList out;
    for (const VersionNumber& v : versions)
        out << v.text();
    return out;
}

// The collection the cases are written against: 8.1 has no patch on purpose.
PhpVersionNumberCollection sample()
{
    return PhpVersionNumberCollection(
        {VersionNumber(8, 0), VersionNumber(8, 1), VersionNumber(8, 1, 3), VersionNumber(8, 2, 0), VersionNumber(9, 0)});
}

struct Case
{
    const char* constraint;
    QStringList loose;  // strict off (what every caller uses)
    QStringList strict; // strict on
};

// How callers treat alternatives: split at "|", drop empty pieces, trim each, filter once per
// alternative and put the results one after the other.
QStringList matchingAlternatives(const PhpVersionNumberCollection& collection, const QString& constraint)
{
    QList<VersionNumber> all;
    for (const QString& alternative : constraint.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        all += collection.matching(alternative.trimmed());
    return texts(all);
}

} // namespace

TEST(VersionConstraints, FilterTheCollectionByEachKindOfConstraint)
{
    const QStringList all{"8.0", "8.1", "8.1.3", "8.2.0", "9.0"};
    const Case cases[] = {
        {"*", all, all},
        {"8.1", {"8.1", "8.1.3"}, {"8.1", "8.1.3"}},
        {"8.1.*", {"8.1", "8.1.3"}, {"8.1", "8.1.3"}},
        {"8.*", {"8.0", "8.1", "8.1.3", "8.2.0"}, {"8.0", "8.1", "8.1.3", "8.2.0"}},
        {"9.*", {"9.0"}, {"9.0"}},
        // A patch on a plain version is ignored unless strict.
        {"8.1.2", {"8.1", "8.1.3"}, {}},
        {"8.1.3", {"8.1", "8.1.3"}, {"8.1.3"}},
        {"8.1.0", {"8.1", "8.1.3"}, {"8.1"}},
        // Caret: same major, at least the given minor (and patch); an absent patch counts as 999.
        {"^8.1", {"8.1", "8.1.3", "8.2.0"}, {"8.1", "8.1.3", "8.2.0"}},
        {"^8.1.5", {"8.1", "8.2.0"}, {"8.2.0"}},
        {"^8.0", {"8.0", "8.1", "8.1.3", "8.2.0"}, {"8.0", "8.1", "8.1.3", "8.2.0"}},
        {"^7.4", {}, {}},
        // Tilde: without a patch, the minor may rise; with one, only the patch may.
        {"~8.1", {"8.1", "8.1.3", "8.2.0"}, {"8.1", "8.1.3", "8.2.0"}},
        {"~8.1.2", {"8.1", "8.1.3"}, {"8.1.3"}},
        {"~8.1.4", {"8.1"}, {}},
        // Ranges.
        {">=8.1", {"8.1", "8.1.3", "8.2.0", "9.0"}, {"8.1", "8.1.3", "8.2.0", "9.0"}},
        {">=8.1.5", {"8.1", "8.1.3", "8.2.0", "9.0"}, {"8.2.0", "9.0"}},
        {">8.1", {"8.2.0", "9.0"}, {"8.1.3", "8.2.0", "9.0"}},
        {"<=8.1", {"8.0", "8.1", "8.1.3"}, {"8.0", "8.1"}},
        {"<8.1", {"8.0", "8.1.3"}, {"8.0"}},
        {"<8.2.0", {"8.0", "8.1", "8.1.3"}, {"8.0", "8.1", "8.1.3"}},
        {"<9.0", {"8.0", "8.1", "8.1.3", "8.2.0"}, {"8.0", "8.1", "8.1.3", "8.2.0"}},
        // Texts no expression reads pass nothing.
        {"8", {}, {}},
        {">= 8.1", {}, {}},
        {"^8.1|^8.0", {}, {}},
        {"^7.4 || ^8.0", {}, {}},
        {"8.5.0-dev", {}, {}},
        {"", {}, {}},
        {"^8", {}, {}},
        {"=8.1", {}, {}},
        {"8.1.x", {}, {}},
    };
    const PhpVersionNumberCollection collection = sample();
    for (const Case& c : cases) {
        const QString constraint = QString::fromUtf8(c.constraint);
        EXPECT_EQ(texts(collection.matching(constraint)), c.loose) << "loose " << c.constraint;
        EXPECT_EQ(texts(collection.matching(constraint, true)), c.strict) << "strict " << c.constraint;
    }
}

TEST(VersionConstraints, AlternativesAreFilteredOneByOneByTheCaller)
{
    const auto installed = PhpVersionNumberCollection::make({"8.3", "8.2", "7.4"});
    EXPECT_EQ(matchingAlternatives(installed, "^7.4 | ^8.0"), (QStringList{"7.4", "8.3", "8.2"}));
    EXPECT_EQ(matchingAlternatives(installed, "^7.4 || ^8.0"), (QStringList{"7.4", "8.3", "8.2"}));
    // A version satisfying two alternatives is listed once per alternative.
    EXPECT_EQ(matchingAlternatives(installed, "8.*|^8.2"), (QStringList{"8.3", "8.2", "8.3", "8.2"}));
    EXPECT_EQ(matchingAlternatives(installed, "|||"), QStringList{});
}

TEST(VersionConstraints, CollectionsAreReadThroughTheVersionPattern)
{
    const auto collection = PhpVersionNumberCollection::make({"8.5.0-dev", "PHP 8.4.1 (cli)", "8.3", "garbage", ""});
    EXPECT_EQ(texts(collection.versions), (QStringList{"8.5.0", "8.4.1", "8.3"}));
    EXPECT_EQ(collection.first(), VersionNumber(8, 5, 0));
    // A development build counts as its plain version when filtering.
    EXPECT_EQ(texts(collection.matching("^8.5")), QStringList{"8.5.0"});
    EXPECT_EQ(texts(collection.matching(">=8.4")), (QStringList{"8.5.0", "8.4.1"}));
    EXPECT_EQ(texts(collection.matching("~8.3.0")), QStringList{"8.3"});
}

TEST(VersionConstraints, AnEmptyCollectionPassesNothing)
{
    const PhpVersionNumberCollection empty;
    EXPECT_FALSE(empty.first().has_value());
    for (const char* c : {"*", "8.1", "^8.0", ">=1.0"})
        EXPECT_TRUE(empty.matching(QString::fromUtf8(c)).isEmpty()) << c;
}

TEST(VersionConstraints, DuplicatesAndOrderAreKept)
{
    const auto collection = PhpVersionNumberCollection::make({"8.2", "8.1", "8.2"});
    EXPECT_EQ(texts(collection.matching("8.2")), (QStringList{"8.2", "8.2"}));
    EXPECT_EQ(collection, PhpVersionNumberCollection::make({"8.2", "8.1", "8.2"}));
    EXPECT_NE(collection, PhpVersionNumberCollection::make({"8.1", "8.2", "8.2"}));
}
