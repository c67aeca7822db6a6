/*
 * Checks the preference store and the values the program builds on it. The same lookups run
 * against a store in memory and one backed by a settings file: a stored value wins, then a
 * registered default, then the type's own empty value. The favourites and the installation
 * identifier are then read through a test environment, whose store is filled first because they
 * take their values from it.
 */
#include "PreferencesTestSupport.h"
#include "KarstwellVersion.h"

#include "app/App.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "domains/Favorites.h"

#include "core/JsonDecodingError.h"
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

using namespace kwprefs;

TEST(UserDefaults, StoredValuesComeBeforeRegisteredOnes)
{
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> stores[] = {
        std::make_shared<UserDefaultsInMemory>(),
        std::make_shared<UserDefaultsOnSettings>(dir.filePath("d.ini"))};
    for (const auto& d : stores) {
        d->registerDefaults({{"count", 3}, {"flag", true}, {"name", "php"}});
        EXPECT_EQ(d->integerForKey("count"), 3);
        EXPECT_TRUE(d->boolForKey("flag"));
        EXPECT_EQ(d->stringForKey("name"), "php");
        // A registered default answers lookups but does not count as stored.
        EXPECT_FALSE(d->storedValue("count"));
        d->set("count", 9);
        d->set("flag", false);
        // Storing an invalid QVariant removes the key, so no empty value hides the default.
        d->set("name", QVariant());
        EXPECT_EQ(d->integerForKey("count"), 9);
        // The stored false beats the registered true: what counts is that a value is there, not
        // what it is.
        EXPECT_FALSE(d->boolForKey("flag"));
        EXPECT_EQ(d->stringForKey("name"), "php"); // removing brings the default back
        d->remove("count");
        EXPECT_EQ(d->integerForKey("count"), 3);
        EXPECT_EQ(d->integerForKey("missing"), 0);
        EXPECT_FALSE(d->boolForKey("missing"));
        // A missing text can be told from an empty one, while a missing number or flag reads like
        // a stored 0 or false.
        EXPECT_FALSE(d->stringForKey("missing"));
    }
}

TEST(UserDefaults, ASettingsFileKeepsValuesAcrossProcessesAsReadable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("d.ini");
    const QDateTime when = QDateTime::currentDateTime();
    {
        UserDefaultsOnSettings d(file);
        d.set("flag", true);
        d.set("count", 41);
        // QSettings writes a list of one text like a plain text, so reading it back as a list is a
        // case of its own.
        d.set("one", QStringList{"a.test"});
        d.set("two", QStringList{"a.test", "b.test"});
        d.set("when", when);
        d.set("api.uuid", "ABC");
        d.sync();
    }
    UserDefaultsOnSettings d(file); // a new reader sees only what the file holds
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.integerForKey("count"), 41);
    EXPECT_EQ(d.stringListForKey("one"), QStringList{"a.test"});
    EXPECT_EQ(d.stringListForKey("two"), (QStringList{"a.test", "b.test"}));
    // Compared in whole seconds, so a fraction lost in the file does not matter.
    EXPECT_EQ(d.object("when")->toDateTime().toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_EQ(d.stringForKey("api.uuid"), "ABC");
}

TEST(UserDefaults, BooleansAndNumbersAreReadTheWayThePlatformReadsThem)
{
    // The two readings are separate: "YES" is true but no number, 2.5 is true and cut to 2, and "
    // 12" is read past its leading space. An empty number means the value is none, which differs
    // from 0.
    struct Case
    {
        QVariant value;
        bool flag;
        std::optional<qint64> number;
    } cases[] = {
        {true, true, 1},
        {0, false, 0},
        {2.5, true, 2},
        {"YES", true, std::nullopt},
        {"true", true, std::nullopt},
        {"no", false, std::nullopt},
        {"0", false, 0},
        {" 12", true, 12},
        {QVariantList{}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserDefaults::toBool(c.value), c.flag) << c.value.toString().toStdString();
        EXPECT_EQ(UserDefaults::toInteger(c.value), c.number) << c.value.toString().toStdString();
    }
}

TEST(UserDefaults, TestsNeverGetTheUsersSettings)
{
    // Without a store of its own a test run gets one in memory.
    UserDefaults::Scoped none(nullptr);
    // The cast gives null for any other kind of store, so a file-backed one fails here.
    EXPECT_TRUE(std::dynamic_pointer_cast<UserDefaultsInMemory>(UserDefaults::standard()));
}

TEST(Favorites, ReadsAListOfTextsOrNothing)
{
    // One entry that is not a text empties the whole result: "a.test" beside 3 gives no items, not
    // one.
    struct Case
    {
        QVariant stored;
        QStringList items;
    } cases[] = {
        {QStringList{"a.test", "b.test"}, {"a.test", "b.test"}},
        {QVariantList{"a.test"}, {"a.test"}},
        {QVariantList{"a.test", 3}, {}},
        {42, {}},
        {QVariant(), {}},
    };
    for (const Case& c : cases) {
        // A new environment for each case, so nothing stored by the case before is read.
        PrefsEnvironment env;
        env.defaults->set("user_favorites", c.stored);
        EXPECT_EQ(Favorites().items, c.items) << c.stored.toString().toStdString();
    }
}

TEST(AppIdentity, TheInstallationIdentifierLastsThirtySixHours)
{
    PrefsEnvironment env;
    const QString first = App::uuid();
    EXPECT_EQ(QUuid::fromString(first).isNull(), false);
    EXPECT_EQ(App::uuid(), first);
    EXPECT_EQ(env.defaults->stringForKey("api.uuid"), first);

    // Thirty-six hours are 129600 seconds: 129500 is 100 seconds inside the limit and keeps the
    // identifier, 129700 is 100 seconds past it and brings a new one.
    env.defaults->set("api.uuid.timestamp", QDateTime::currentDateTime().addSecs(-129500));
    EXPECT_EQ(App::uuid(), first);
    env.defaults->set("api.uuid.timestamp", QDateTime::currentDateTime().addSecs(-129700));
    const QString renewed = App::uuid();
    EXPECT_NE(renewed, first);
    // Renewing also sets a new time, or this second call would replace the identifier again.
    EXPECT_EQ(App::uuid(), renewed);
    // An identifier without a time counts as expired, even though its text is still stored.
    env.defaults->remove("api.uuid.timestamp");
    EXPECT_NE(App::uuid(), renewed);
}

TEST(AppIdentity, VersionsIdentifierAndFeatureFlags)
{
    EXPECT_EQ(App::shortVersion(), KARSTWELL_VERSION);
    EXPECT_FALSE(App::bundleVersion().isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(App::systemVersion()).hasMatch())
        << App::systemVersion().toStdString();
    EXPECT_EQ(App::identifier(), "com.orlundt.karstwell");
    EXPECT_EQ(App::toJson(App::FeatureFlag::placeholder), QJsonValue("placeholder"));
    EXPECT_EQ(App::featureFlagFromJson(QJsonValue("placeholder")), App::FeatureFlag::placeholder);
    // An unknown text and a value that is no text fail alike, with no fallback to a known flag.
    EXPECT_THROW(App::featureFlagFromJson(QJsonValue("other")), JsonDecodingError);
    EXPECT_THROW(App::featureFlagFromJson(QJsonValue(1)), JsonDecodingError);
}
