/*
 * Tests reading the user's JSON configuration, first as plain decoding and then as a complete load
 * from disk. The fixture combines a temporary home with a shell that really executes, because
 * loading creates the folder and copies an older file through shell commands. Each load runs to
 * its end and returns its log, so a test can compare the log, the resulting preferences, the
 * recorded shell lines and the files on disk. Bad input must leave the preferences loaded earlier
 * in place.
 */
#include "PreferencesTestSupport.h"

#include "core/JsonDecodingError.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kwprefs;

namespace {

// A complete JSON object that the tests splice into larger documents. The null for
// max_execution_time is deliberate input: a key that is present without a value.
const char* presetJson = R"({"name": "Legacy", "php": "7.4",
    "extensions": {"xdebug": true, "imagick": false},
    "configuration": {"memory_limit": "512M", "max_execution_time": null}})";

// The real disk below a temporary home, and a shell that really runs the lines there.
class CustomConfiguration : public ::testing::Test
{
protected:
    CustomConfiguration()
    {
        // Without real execution mkdir and cp would only be recorded, and the checks on the disk
        // would find nothing.
        env.shell->execute = true;
        env.makePreferences();
    }

    // Creates missing parent folders first, since opening a file does not. The fatal check leaves
    // only this helper, not the calling test, though the test is still marked as failed.
    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = home.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Loads the file and returns the log of it.
    QString load()
    {
        // Capturing has to start before the task runs, and the text is taken while the capture
        // object still exists.
        CapturedLog log;
        kwtest::runTask(prefs().loadCustomPreferences());
        return log.text();
    }

    Preferences& prefs() { return *env.container->preferences; }

    // Declared before env, so the temporary home is in place before the environment is built and
    // is removed after it.
    kwtest::TempHome home;
    PrefsEnvironment env;
};

} // namespace

TEST(CustomPrefs, DecodesTheFourKeysAndIgnoresOthers)
{
    const CustomPrefs prefs = CustomPrefs::fromJson(QByteArray(R"({
        "scan_apps": ["Tinkerwell", "Ray"], "services": ["mysql"],
        "export": {"TOKEN": "secret"}, "presets": [)") +
                                                    presetJson + "], \"unknown\": 1}");
    EXPECT_EQ(prefs.scanApps, (QStringList{"Tinkerwell", "Ray"}));
    EXPECT_EQ(prefs.services, QStringList{"mysql"});
    EXPECT_EQ(prefs.environmentVariables, (QMap<QString, QString>{{"TOKEN", "secret"}}));
    ASSERT_TRUE(prefs.presets);
    ASSERT_EQ(prefs.presets->size(), 1);
    const Preset& preset = prefs.presets->front();
    EXPECT_EQ(preset.name, "Legacy");
    EXPECT_EQ(preset.version, "7.4");
    EXPECT_EQ(preset.extensions, (QMap<QString, bool>{{"xdebug", true}, {"imagick", false}}));
    EXPECT_EQ(preset.configuration.value("memory_limit"), "512M");
    // Checked first because the lookup on the next line would also give nothing for an absent key.
    // Together they show that null is kept as "present, without a value".
    ASSERT_TRUE(preset.configuration.contains("max_execution_time"));
    EXPECT_FALSE(preset.configuration.value("max_execution_time"));
    // A preset writes the same keys it reads.
    EXPECT_EQ(Preset::fromJson(preset.toJson()), preset);

    const CustomPrefs none = CustomPrefs::fromJson("{}");
    // Absent keys leave the fields unset, which is different from an empty list.
    EXPECT_FALSE(none.scanApps || none.presets || none.services || none.environmentVariables);
}

TEST(CustomPrefs, RefusesWrongTypes)
{
    // Every entry should be refused for its type or a missing part. {"name": "x"} lacks the
    // extensions and configuration that a preset must have, and the number 1 is not accepted as
    // true for an extension. One wrong element is enough to refuse the whole document.
    for (const char* json : {
             "",
             "[]",
             "not json",
             R"({"services": "mysql"})",
             R"({"scan_apps": [1]})",
             R"({"export": {"A": 1}})",
             R"({"export": ["A"]})",
             R"({"presets": {}})",
             R"({"presets": [{"name": "x"}]})",
             R"({"presets": [{"name": 1, "extensions": {}, "configuration": {}}]})",
             R"({"presets": [{"name": "x", "extensions": {"a": 1}, "configuration": {}}]})",
             R"({"presets": [{"name": "x", "extensions": {}, "configuration": {"a": 1}}]})",
         })
        EXPECT_THROW(CustomPrefs::fromJson(json), JsonDecodingError) << json;
    // A preset without a version is fine.
    EXPECT_FALSE(Preset::fromJson(
                     QJsonDocument::fromJson(R"({"name":"x","extensions":{},"configuration":{}})").object())
                     .version);
}

TEST_F(CustomConfiguration, NoFileLeavesTheEmptyConfiguration)
{
    const QString log = load();
    EXPECT_TRUE(log.contains("There was no ~/.config/karstwell/config.json file to be loaded."));
    EXPECT_EQ(prefs().customPreferences(), CustomPrefs::empty());
    // The folder is created even when there is nothing to load.
    EXPECT_EQ(env.shell->lines(), QStringList{"mkdir -p ~/.config/karstwell"});
    EXPECT_TRUE(QFileInfo(home.file(".config/karstwell")).isDir());
}

TEST_F(CustomConfiguration, TheLegacyFileIsCopiedOnceAndStays)
{
    write(".karstwell.conf.json", R"({"services": ["mysql", "redis"]})");
    const QString log = load();
    EXPECT_TRUE(log.contains("An outdated configuration file was found. Moving it..."));
    EXPECT_TRUE(log.contains("The configuration file was copied successfully!"));
    EXPECT_TRUE(log.contains("There are custom services: [\"mysql\", \"redis\"]"));
    EXPECT_EQ(prefs().customPreferences().services, (QStringList{"mysql", "redis"}));
    // The log speaks of moving, but the file is copied, so the old one must still be there.
    EXPECT_TRUE(QFile::exists(home.file(".karstwell.conf.json")));
    EXPECT_TRUE(QFile::exists(home.file(".config/karstwell/config.json")));
    // The copy is the second line, after the mkdir that makes its target folder. value(1) gives an
    // empty string if the list is shorter, so the check fails instead of crashing.
    EXPECT_EQ(env.shell->lines().value(1), "cp ~/.karstwell.conf.json ~/.config/karstwell/config.json");
}

TEST_F(CustomConfiguration, WithBothFilesTheNewOneIsReadAndTheLegacyOneIgnored)
{
    write(".karstwell.conf.json", R"({"services": ["old"]})");
    write(".config/karstwell/config.json", R"({"services": ["new"], "presets": [], "scan_apps": ["Ray"]})");
    const QString log = load();
    EXPECT_FALSE(log.contains("An outdated configuration file was found."));
    EXPECT_TRUE(log.contains("The ~/.config/karstwell/config.json file was successfully parsed."));
    EXPECT_FALSE(log.contains("custom presets")); // an empty list is not counted
    EXPECT_EQ(prefs().customPreferences().services, QStringList{"new"});
    EXPECT_EQ(prefs().customPreferences().scanApps, QStringList{"Ray"});
    // The single line is the mkdir; a second one would mean that the old file had been copied over
    // the new one.
    EXPECT_EQ(env.shell->lines().size(), 1);
}

TEST_F(CustomConfiguration, ExportsReachTheShellButOnlyTheirNamesReachTheLog)
{
    // Of the three exports, two have valid names. The third contains shell syntax and must be left
    // out without holding back the others.
    write(".config/karstwell/config.json",
          QByteArray(R"({"export": {"COMPOSER_AUTH": "tok-3141", "PHP_CS": "1", "bad; rm -rf ~": "x"},
                       "presets": [)") +
              presetJson + "]}");
    const QString log = load();
    EXPECT_TRUE(log.contains("There are 1 custom presets."));
    EXPECT_TRUE(log.contains("Configuring the additional exports..."));
    EXPECT_TRUE(log.contains("COMPOSER_AUTH"));
    // The log may name a variable but must not show its value, which can be a credential.
    EXPECT_FALSE(log.contains("tok-3141"));
    EXPECT_EQ(env.shell->exports(),
              (QHash<QString, QString>{{"COMPOSER_AUTH", "tok-3141"}, {"PHP_CS", "1"}}));
    EXPECT_TRUE(log.contains("is not a valid variable name"));
}

TEST_F(CustomConfiguration, AnUnusableFileWarnsAndChangesNothing)
{
    write(".config/karstwell/config.json", R"({"services": ["first"]})");
    load();
    // Holds a copy, not a reference, so that a later load cannot change what the results are
    // compared with.
    const CustomPrefs before = prefs().customPreferences();
    ASSERT_EQ(before.services, QStringList{"first"});

    // The first row is valid JSON with a wrong type, the second is not JSON, and the third starts
    // with 0xff, which no UTF-8 text contains. The third has a warning of its own, because it
    // fails before any JSON is parsed.
    struct Case
    {
        QByteArray content;
        const char* warning;
    } cases[] = {
        {R"({"services": "mysql"})", "[W] The ~/.config/karstwell/config.json file seems to be malformed."},
        {"{ this is not json", "[W] The ~/.config/karstwell/config.json file seems to be malformed."},
        {"\xff\xfe\x00{", "[W] The ~/.config/karstwell/config.json file could not be read as UTF-8."},
    };
    for (const Case& c : cases) {
        write(".config/karstwell/config.json", c.content);
        const QString log = load();
        EXPECT_TRUE(log.contains(c.warning)) << log.toStdString();
        // Checked after every row: a failed load must neither clear the services nor leave them
        // half replaced.
        EXPECT_EQ(prefs().customPreferences(), before);
    }
}
