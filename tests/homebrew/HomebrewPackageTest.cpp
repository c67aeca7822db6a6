/*
 * Checks how JSON about packages and outdated formulae is decoded, and how a package settles on
 * its version. The version table assembles its documents with packageDocument, decodes them and
 * asks the one package inside, while the other tests pass literal documents. Decoding is all or
 * nothing: a missing required key or a value of the wrong type ends in JsonDecodingError, and no
 * partial list comes back.
 */
#include "core/JsonDecodingError.h"
#include "php/formula/HomebrewPackage.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The arguments are raw JSON and go in unescaped, so a linked keg needs its own quotes. An empty
// versions or linkedKeg leaves the key out, which is a different case from passing null. The
// aliases key is required by the decoder and therefore always written.
QByteArray packageDocument(const QString& versions, const QString& aliases, const QString& linkedKeg)
{
    // Each document lists 8.4.6 as installed. The cases that expect no version show that this is
    // not used as a fallback.
    QString object = QStringLiteral(R"({"full_name": "php", "aliases": %1, "installed": [{"version": "8.4.6"}])")
                         .arg(aliases);
    if (!versions.isEmpty())
        object += QStringLiteral(R"(, "versions": %1)").arg(versions);
    if (!linkedKeg.isEmpty())
        object += QStringLiteral(R"(, "linked_keg": %1)").arg(linkedKeg);
    // The object stays open up to here so that the optional keys can be appended to it.
    return (QStringLiteral("[") + object + QStringLiteral("}]")).toUtf8();
}

struct VersionCase
{
    const char* name;
    QString versions;
    QString aliases;
    QString linkedKeg;
    std::optional<QString> expected;
};

} // namespace

TEST(HomebrewPackage, VersionFollowsStableThenFirstAliasThenLinkedKeg)
{
    const std::vector<VersionCase> cases = {
        {"stable with patch", R"({"stable": "8.4.6"})", "[]", "", QStringLiteral("8.4")},
        {"stable without patch", R"({"stable": "8.4"})", "[]", "", QStringLiteral("8.4")},
        {"stable wins over alias", R"({"stable": "8.4.6"})", R"(["php@8.3"])", "", QStringLiteral("8.4")},
        {"no versions, versioned alias", "", R"(["php@8.3", "php@8.2"])", "", QStringLiteral("8.3")},
        {"alias without php@ is used unchanged", "", R"(["php-latest"])", "", QStringLiteral("php-latest")},
        {"unparsable stable falls to alias", R"({"stable": "HEAD"})", R"(["php@8.2"])", "", QStringLiteral("8.2")},
        {"no versions, no alias, linked keg", "", "[]", R"("8.3.12_1")", QStringLiteral("8.3")},
        {"versions null counts as absent", "null", R"(["php@8.1"])", "", QStringLiteral("8.1")},
        {"alias beats linked keg", "", R"(["php@8.0"])", R"("8.3.12")", QStringLiteral("8.0")},
        {"nothing usable", R"({"stable": "stable"})", "[]", "", std::nullopt},
        {"unparsable linked keg", "", "[]", R"("none")", std::nullopt},
    };
    for (const VersionCase& c : cases) {
        const auto packages = HomebrewPackage::listFromJson(packageDocument(c.versions, c.aliases, c.linkedKeg));
        // Stops the test on a wrong size, because first() must not be called on an empty list.
        ASSERT_EQ(packages.size(), 1) << c.name;
        EXPECT_EQ(packages.first().version(), c.expected) << c.name;
    }
}

// Keys such as oldnames and used_options must not make decoding fail, and the installed versions
// keep the order of the document.
TEST(HomebrewPackage, DecodesTheListedKeysAndIgnoresOthers)
{
    const QByteArray document = R"([{"full_name": "mirelkin/php/php", "aliases": ["php@8.4"], "oldnames": [],
        "installed": [{"version": "8.4.6", "used_options": []}, {"version": "8.4.5"}],
        "versions": {"stable": "8.4.6", "head": "HEAD", "bottle": true}, "linked_keg": "8.4.6"}])";
    const HomebrewPackage package = HomebrewPackage::listFromJson(document).first();
    EXPECT_EQ(package.full_name, QStringLiteral("mirelkin/php/php"));
    ASSERT_EQ(package.installed.size(), 2);
    EXPECT_EQ(package.installed[1].version, QStringLiteral("8.4.5"));
    // Has to hold before the arrow accesses below, which are undefined on an empty optional.
    ASSERT_TRUE(package.versions.has_value());
    EXPECT_EQ(package.versions->head, QStringLiteral("HEAD"));
    EXPECT_EQ(package.versions->bottle, true);
    EXPECT_EQ(package.linked_keg, QStringLiteral("8.4.6"));
}

// The versions key may be null as a whole, as the table above shows, but a null stable inside it
// is refused. An optional key such as linked_keg or bottle still has to have the right type when
// it is present. One bad entry also discards the good one before it.
TEST(HomebrewPackage, ADocumentThatBreaksTheRulesFailsAsAWhole)
{
    const std::vector<std::pair<const char*, QByteArray>> broken = {
        {"stable null inside versions", R"([{"full_name": "php", "aliases": [], "installed": [], "versions": {"stable": null}}])"},
        {"missing aliases", R"([{"full_name": "php", "installed": []}])"},
        {"installed without version", R"([{"full_name": "php", "aliases": [], "installed": [{}]}])"},
        {"linked_keg of another type", R"([{"full_name": "php", "aliases": [], "installed": [], "linked_keg": 8}])"},
        {"bottle of another type", R"([{"full_name": "php", "aliases": [], "installed": [], "versions": {"stable": "8.4", "bottle": "yes"}}])"},
        {"one good, one bad", R"([{"full_name": "php", "aliases": [], "installed": []}, {"aliases": []}])"},
        {"not an array", R"({"full_name": "php", "aliases": [], "installed": []})"},
        {"not JSON", "Warning: something"},
        {"empty", ""},
    };
    for (const auto& [name, document] : broken)
        EXPECT_THROW(HomebrewPackage::listFromJson(document), JsonDecodingError) << name;
}

// A null pinned_version and a missing one both read as no value, whereas pinned has no default.
TEST(OutdatedFormulae, PinnedVersionMayBeNullOrMissingButPinnedIsRequired)
{
    const auto decoded = OutdatedFormulae::fromJson(R"({"formulae": [
        {"name": "mirelkin/php/php@8.3", "installed_versions": ["8.3.1"], "current_version": "8.3.2", "pinned": false, "pinned_version": null},
        {"name": "php", "installed_versions": ["8.4.1"], "current_version": "8.4.2", "pinned": true}], "casks": []})");
    ASSERT_EQ(decoded.formulae.size(), 2);
    EXPECT_EQ(decoded.formulae[0].name, QStringLiteral("mirelkin/php/php@8.3"));
    EXPECT_EQ(decoded.formulae[0].current_version, QStringLiteral("8.3.2"));
    EXPECT_FALSE(decoded.formulae[0].pinned_version.has_value());
    EXPECT_TRUE(decoded.formulae[1].pinned);
    EXPECT_FALSE(decoded.formulae[1].pinned_version.has_value());

    // An empty formulae list is a valid answer, but the key itself must be there. The casks key
    // may be present or absent.
    EXPECT_TRUE(OutdatedFormulae::fromJson(R"({"formulae": []})").formulae.isEmpty());
    EXPECT_THROW(OutdatedFormulae::fromJson(R"({"casks": []})"), JsonDecodingError);
    EXPECT_THROW(OutdatedFormulae::fromJson(
                     R"({"formulae": [{"name": "php", "installed_versions": [], "current_version": "8.4.2"}]})"),
                 JsonDecodingError);
}
