/*
 * Applies presets to the demo machine and reverts them, checking the ini files, the linked PHP
 * version and the rollback that is kept. Applying a preset records the previous state both in
 * PresetHelper's memory and in a revert file; reverting uses it up and clears both. The tests
 * compare ini texts taken before and after, values read through the current installation, and the
 * rollback itself. When a value is read matters, since envs() answers for the version linked at
 * that moment.
 */
#include "MenuFixture.h"

#include "core/files/FileSystemProtocol.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

#include <QJsonDocument>

using menutest::MenuTest;
using menutest::spinUntil;

namespace {

class PresetTest : public MenuTest
{
protected:
    PresetTest() { boot(); }

    // Every ini file of every PHP version, path to text. A commented-out line may come back as
    // "; extension=" for ";extension=": the same line to PHP.
    QMap<QString, QString> iniFiles()
    {
        // Multiline mode lets ^ match at each line start; without it only the first line of a file
        // would be evened out.
        static const QRegularExpression commentGap(QStringLiteral("^;\\s+"),
                                                   QRegularExpression::MultilineOption);
        QMap<QString, QString> files;
        // The paths come from the configuration as loaded, the texts from the container's
        // filesystem as it is now, so two calls cover the same files and differ only in content.
        for (auto it = configuration.filesystem.cbegin(); it != configuration.filesystem.cend(); ++it)
            if (it.key().startsWith(QStringLiteral("/opt/homebrew/etc/php/")) &&
                it.key().endsWith(QStringLiteral(".ini")))
                files.insert(it.key(), container->filesystem->getStringFromFile(it.key()).replace(
                                           commentGap, QStringLiteral(";")));
        return files;
    }
    QString value(const QString& key)
    {
        // Gives an empty string when no file defines the key, so a missing key cannot be told from
        // an empty value.
        const auto file = envs().getConfigFile(key);
        const auto found = file ? file->get(key) : std::nullopt;
        return found ? found->value : QString();
    }
    std::optional<bool> extensionOn(const QString& name)
    {
        // An extension that is not there gives nullopt, which differs from false: comparing with
        // false also proves that it exists.
        for (const auto& extension : envs().currentInstall()->extensions())
            if (extension->name == name)
                return extension->enabled;
        return std::nullopt;
    }
    QString linked() { return envs().currentInstall()->version->shortText(); }
    QString revertFile() { return PresetHelper::revertFilePath(container.get()); }
};

TEST_F(PresetTest, APresetAppliedAndRevertedLeavesEveryIniFileAsItWas)
{
    const QMap<QString, QString> before = iniFiles();
    // An empty map would let the comparing loop below pass without comparing anything.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_EQ(extensionOn(QStringLiteral("imagick")), false);
    ASSERT_EQ(extensionOn(QStringLiteral("redis")), true);
    // A key no file defines sits between keys that are defined: every defined key is still undone.
    const Preset preset{QStringLiteral("Heavy lifting"),
                        std::nullopt,
                        {{QStringLiteral("imagick"), true},
                         {QStringLiteral("redis"), false},
                         {QStringLiteral("opcache"), true}},
                        {{QStringLiteral("max_execution_time"), QStringLiteral("300")},
                         {QStringLiteral("memory_limit"), QStringLiteral("2G")},
                         {QStringLiteral("no_such_key"), QStringLiteral("1")},
                         {QStringLiteral("xdebug.mode"), std::nullopt}}};

    kwtest::runTask(menu().applyPresetTask(preset));
    EXPECT_EQ(value(QStringLiteral("memory_limit")), QStringLiteral("2G"));
    EXPECT_EQ(value(QStringLiteral("max_execution_time")), QStringLiteral("300"));
    EXPECT_EQ(extensionOn(QStringLiteral("imagick")), true);
    EXPECT_EQ(extensionOn(QStringLiteral("redis")), false);
    EXPECT_FALSE(envs().isBusy());
    EXPECT_GE(indexOf(QStringLiteral("services restart php")), 0) << "PHP-FPM picks the values up";

    const std::optional<Preset> rollback = PresetHelper::rollbackPreset();
    ASSERT_TRUE(rollback);
    EXPECT_TRUE(rollback->isRevert());
    EXPECT_FALSE(rollback->version);
    // The rollback holds the opposite of each change that was made: imagick went on and redis went
    // off.
    EXPECT_EQ(rollback->extensions,
              (QMap<QString, bool>{{QStringLiteral("imagick"), false}, {QStringLiteral("redis"), true}}))
        << "opcache was already on and is not recorded";
    // Of the preset's four keys no_such_key drops out; xdebug.mode counts although the preset
    // gives it no value.
    EXPECT_EQ(rollback->configuration.size(), 3) << "every key a file defines, none that no file defines";
    EXPECT_TRUE(container->filesystem->fileExists(revertFile()));
    EXPECT_TRUE(spinUntil([&] { return !notifications->posted.empty(); }));
    EXPECT_EQ(notifications->posted.front().title,
              localized(QStringLiteral("notification.preset_applied_title")));

    kwtest::runTask(menu().revertPresetTask());
    const QMap<QString, QString> after = iniFiles();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    EXPECT_FALSE(PresetHelper::rollbackPreset());
    EXPECT_FALSE(container->filesystem->fileExists(revertFile()))
        << "a relaunch must not offer to undo the revert";
    // Loading from the file stands for a relaunch: with the file gone, nothing comes back.
    PresetHelper::loadRollbackPresetFromFile(container.get());
    EXPECT_FALSE(PresetHelper::rollbackPreset());
}

TEST_F(PresetTest, AVersionChangingPresetEditsTheNewVersionAndItsRevertPutsBothBack)
{
    const QMap<QString, QString> before = iniFiles();
    ASSERT_EQ(linked(), QStringLiteral("8.4"));
    const Preset preset{QStringLiteral("Legacy"),
                        QStringLiteral("8.3"),
                        {},
                        {{QStringLiteral("memory_limit"), QStringLiteral("1G")}}};

    // The switch comes before the edit, so 1G lands in 8.3's file and not in that of 8.4.
    kwtest::runTask(menu().applyPresetTask(preset));
    EXPECT_EQ(linked(), QStringLiteral("8.3"));
    EXPECT_EQ(value(QStringLiteral("memory_limit")), QStringLiteral("1G"));
    const std::optional<Preset> rollback = PresetHelper::rollbackPreset();
    ASSERT_TRUE(rollback);
    EXPECT_EQ(rollback->version, QStringLiteral("8.4"));
    // The snapshot holds 8.3's own value, read after the switch.
    const QString edited = envs().getConfigFile(QStringLiteral("memory_limit"))->filePath;
    EXPECT_TRUE(edited.contains(QStringLiteral("/8.3/"))) << edited.toStdString();

    kwtest::runTask(menu().revertPresetTask());
    EXPECT_EQ(linked(), QStringLiteral("8.4"));
    // The maps cover the files of every version, so this also proves that 8.3 was restored though
    // 8.4 is linked again.
    EXPECT_EQ(iniFiles(), before);
}

TEST_F(PresetTest, AFailedApplyKeepsThePreviousRevertAndUnsafeEntriesAreSkipped)
{
    kwtest::runTask(
        menu().applyPresetTask(Preset{QStringLiteral("First"),
                                      std::nullopt,
                                      {},
                                      {{QStringLiteral("memory_limit"), QStringLiteral("256M")}}}));
    ASSERT_TRUE(PresetHelper::rollbackPreset());
    // The text is kept because the failed apply below must leave the revert file unchanged down to
    // the last character.
    const QString file = container->filesystem->getStringFromFile(revertFile());

    // A version that is not installed changes nothing, and the revert of the first apply stays.
    kwtest::runTask(
        menu().applyPresetTask(Preset{QStringLiteral("Old"),
                                      QStringLiteral("5.6"),
                                      {},
                                      {{QStringLiteral("memory_limit"), QStringLiteral("64M")}}}));
    // 256M comes from the first preset; 64M would mean that values were written although the
    // switch failed.
    EXPECT_EQ(value(QStringLiteral("memory_limit")), QStringLiteral("256M"));
    EXPECT_EQ(container->filesystem->getStringFromFile(revertFile()), file);
    EXPECT_TRUE(PresetHelper::rollbackPreset());
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, localized(QStringLiteral("alert.php_switch_unavailable.title")));

    // A value with a line break would add a directive of its own: it is refused, the rest applies.
    kwtest::runTask(menu().applyPresetTask(
        Preset{QStringLiteral("Sneaky"),
               std::nullopt,
               {},
               {{QStringLiteral("memory_limit"), QStringLiteral("1G\nauto_prepend_file=/tmp/x.php")},
                {QStringLiteral("max_execution_time"), QStringLiteral("90")}}}));
    // The entry is refused as a whole: not even the 1G before the line break is written, while the
    // 90 goes through.
    EXPECT_EQ(value(QStringLiteral("memory_limit")), QStringLiteral("256M"));
    EXPECT_EQ(value(QStringLiteral("max_execution_time")), QStringLiteral("90"));
    for (const QString& text : iniFiles())
        EXPECT_FALSE(text.contains(QStringLiteral("auto_prepend_file=/tmp/x.php")));
}

TEST_F(PresetTest, TheRevertFileRoundTripsAndABrokenOneGivesNoRollback)
{
    // A key without a value and an extension set to false are the entries a JSON round trip could
    // easily lose.
    const Preset snapshot{Preset::revertName(),
                          QStringLiteral("8.2"),
                          {{QStringLiteral("xdebug"), false}},
                          {{QStringLiteral("memory_limit"), std::nullopt}}};
    // No preset was applied in this test, so the folder for the revert file is made first.
    container->filesystem->createDirectory(QStringLiteral("~/.config/karstwell"), true);
    container->filesystem->writeAtomicallyToFile(
        revertFile(), QString::fromUtf8(QJsonDocument(snapshot.toJson()).toJson()));
    PresetHelper::loadRollbackPresetFromFile(container.get());
    EXPECT_EQ(PresetHelper::rollbackPreset(), snapshot);
    // The three texts are unclosed JSON, an object without extensions, and an array. The first is
    // read while the good snapshot is still in memory, so a failed load must also drop what was
    // held.
    for (const char* broken : {"{", "{\"name\": \"x\", \"configuration\": {}}", "[]"}) {
        container->filesystem->writeAtomicallyToFile(revertFile(), QString::fromLatin1(broken));
        PresetHelper::loadRollbackPresetFromFile(container.get());
        EXPECT_FALSE(PresetHelper::rollbackPreset()) << broken;
    }
}

} // namespace

TEST_F(PresetTest, AfterAPresetTheMenuShowsWhatTheMachineNowSays)
{
    const auto before = envs().currentInstall();
    ASSERT_EQ(extensionOn(QStringLiteral("imagick")), false);
    const Preset preset{QStringLiteral("Images"), std::nullopt, {{QStringLiteral("imagick"), true}}, {}};
    // Counted before the apply, to show that the apply rebuilds the menu by itself.
    const int rebuilds = menu().rebuildCount();
    kwtest::runTask(menu().applyPresetTask(preset));
    // The installation was read again from the machine, and the menu built from it.
    EXPECT_NE(envs().currentInstall(), before);
    EXPECT_EQ(extensionOn(QStringLiteral("imagick")), true);
    EXPECT_GT(menu().rebuildCount(), rebuilds);
    bool shownOn = false;
    // A lambda held by auto could not call itself; the named std::function can be captured, and so
    // walks submenus to any depth.
    std::function<void(const QList<StatusMenuItem>&)> look = [&](const QList<StatusMenuItem>& items) {
        for (const StatusMenuItem& item : items) {
            if (item.action == MenuAction::toggleExtension && item.extension && item.extension->name == QStringLiteral("imagick"))
                shownOn = item.checked;
            look(item.children);
        }
    };
    // Reads menu().model() and not the fixture's model(), which would rebuild first and hide a
    // missing rebuild.
    look(menu().model().items);
    EXPECT_TRUE(shownOn);
}
