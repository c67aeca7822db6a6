/*
 * Checks how a text is found by its key: in the language set by the preferences or else the
 * preferred one, then in English, and failing that the key itself comes back. FixtureTables puts
 * small tables from the fixtures folder in place of the program's own for the length of one test.
 * The last test works on the shipped tables instead: it searches the program's sources for keys in
 * lookups and expects an English text for each.
 */
#include "PreferencesTestSupport.h"

#include "core/settings/Localization.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>

using namespace kwprefs;

namespace {

// The fixture tables for one test, and a language override through the preferences.
class FixtureTables : public ::testing::Test
{
protected:
    // The tables are set for the whole program and not for one object, so the destructor has to
    // undo this or later tests would read the fixtures.
    FixtureTables() { Localization::setTablesForTesting(QStringLiteral(KW_FIXTURES_DIR "/localization")); }
    ~FixtureTables() override { Localization::setTablesForTesting(QString()); }

    // Preferences are made at the first call and not in the constructor, because one test needs a
    // container that has none yet. Later calls only change the value.
    void override(const QString& language)
    {
        if (!env.container->preferences)
            env.makePreferences();
        Preferences::update(PreferenceName::languageOverride, language, false);
    }

    PrefsEnvironment env;
};

} // namespace

TEST_F(FixtureTables, TheOverrideLanguageComesFirstThenEnglishThenTheKey)
{
    override("de");
    EXPECT_EQ(localized("greeting"), "Hallo");
    EXPECT_EQ(localized("only.english"), "Only in English");
    EXPECT_EQ(localized("nowhere.at.all"), "nowhere.at.all");
    // A translation that is the key itself counts as missing.
    EXPECT_EQ(localized("same.as.key"), "same.as.key");
    // The override is read at every lookup.
    override("nl");
    EXPECT_EQ(localized("greeting"), "Hoi");
    // The fallback is decided key by key: Dutch has the greeting but not the farewell, so English
    // answers for the second.
    EXPECT_EQ(localized("farewell"), "Goodbye");
}

TEST_F(FixtureTables, WithoutAUsableOverrideThePreferredLanguageIsUsed)
{
    // Tests run in the C locale, whose preferred language has no table: English answers.
    for (const QString& language :
         {QString(), QStringLiteral("xx"), QStringLiteral("broken"), QStringLiteral("../en")}) {
        override(language);
        // An unusable language is still reported as it was set; it is the lookup that passes over
        // it.
        EXPECT_EQ(Localization::currentOverride(), language);
        EXPECT_EQ(localized("greeting"), "Hello") << language.toStdString();
    }
}

TEST_F(FixtureTables, BeforeTheContainerHasPreferencesThereIsNoOverride)
{
    EXPECT_FALSE(env.container->preferences);
    EXPECT_EQ(Localization::currentOverride(), QString());
    EXPECT_EQ(localized("greeting"), "Hello");
}

TEST_F(FixtureTables, ALanguageOnItsOwnHasNoFallback)
{
    override("de");
    EXPECT_EQ(localizedIn("greeting", "en"), "Hello");
    EXPECT_EQ(localizedIn("greeting", "nl"), "Hoi");
    // Without a fallback the key comes back, although English has a text for it.
    EXPECT_EQ(localizedIn("only.english", "nl"), "only.english");
    EXPECT_EQ(localizedIn("greeting", "xx"), "greeting");
    // An empty text is a translation and not a missing one, so the key does not come back here.
    EXPECT_EQ(localizedIn("empty.in.german", "de"), QString());
    // English is listed first and the others by name. Being listed does not mean a language can
    // answer: "broken" is here, yet its greeting above came from English.
    EXPECT_EQ(Localization::availableLanguages(), (QStringList{"en", "broken", "de", "nl"}));
}

TEST(LocalizationTables, TheProgramShipsEnglishWithEveryKeyItsCodeLooksUp)
{
    Localization::setTablesForTesting(QString());
    ASSERT_EQ(Localization::availableLanguages().value(0), "en");
    EXPECT_EQ(localizedIn("generic.ok", "en"), "OK");

    // Every key written literally in a lookup anywhere in the program has an English text.
    const QRegularExpression lookup(
        QStringLiteral(R"(localized(?:In)?\(\s*(?:QStringLiteral\()?"([A-Za-z0-9_.]+)\")"));
    QStringList missing;
    int found = 0;
    QDirIterator it(QStringLiteral(KW_SOURCE_DIR "/Karstwell"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The pattern finds localized and localizedIn with a quoted key, with or without
        // QStringLiteral around it. A key put together at run time is not seen, which is why some
        // are listed by hand below.
        for (auto match = lookup.globalMatch(text); match.hasNext();) {
            const QString key = match.next().captured(1);
            ++found;
            // A lookup that returns its own key is the sign of a missing text.
            if (localizedIn(key, "en") == key)
                missing.append(key);
        }
    }
    // Keeps the test from passing because the search found nothing, for example in a wrong folder.
    EXPECT_GE(found, 5);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();

    // And the keys the rest of the program is known to need.
    for (const char* key :
         {"alert.errors.homebrew_permissions.applescript_returned_nil.title",
          "alert.errors.homebrew_permissions.applescript_returned_nil.description",
          "alert.errors.homebrew_permissions.user_denied.title",
          "alert.errors.homebrew_permissions.user_denied.description", "alert.php_switch_failed.desc",
          "alert.php_switch_unavailable.title", "alert.php_switch_unavailable.subtitle",
          "alert.php_switch_unavailable.ok", "mi_fix_brew_permissions", "startup.version_mismatch.title",
          "startup.version_mismatch.subtitle", "startup.version_mismatch.desc",
          "startup.version_mismatch.button_switch_back", "startup.version_mismatch.button_stay",
          "command_history.completed_in", "command_history.running_for"})
        EXPECT_NE(localizedIn(key, "en"), key) << key;
    // Formats hold the placeholders their callers fill.
    EXPECT_EQ(localizedIn("startup.version_mismatch.subtitle", "en").arg("8.3", "8.2").count("8."), 2);
    EXPECT_TRUE(localizedIn("command_history.completed_in", "en").contains("%1"));
}
