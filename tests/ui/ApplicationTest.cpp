/*
 * Checks how applications are cleaned, detected and opened, and how the items of the status menu
 * carry their payload. A described machine stands in for the real one: its shell answers exact
 * command lines from a script, its file system holds the folders a test makes, and its preferences
 * supply the user's own applications and presets. The tests script the machine first, then run the
 * coroutine to its end with runTask and compare the result. Where there is no scripted shell, a
 * replaced opener records the request instead.
 */
#include "UiFixture.h"
#include "core/Log.h"
#include "core/process/ShellQuote.h"
#include "core/settings/CustomPrefs.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "platform/Opener.h"
#include "support/RunTask.h"
#include "ui/Application.h"
#include "ui/PayloadMenuItems.h"

#include <gtest/gtest.h>

using kwui::UiMachine;
using AppType = Application::AppType;

namespace {

// Keeps the order and any repeats, so comparing the result checks both.
QStringList names(const QList<std::shared_ptr<Application>>& apps)
{
    QStringList result;
    for (const auto& app : apps)
        result << app->name;
    return result;
}

// Only the named applications answer the open tool's look-up without an error; an unscripted
// line answers with an error of its own.
void onlyInstalled(UiMachine& machine, const QStringList& installed, const QString& missing)
{
    // The scripted line must equal the one the look-up builds, quoting included; a name quoted
    // differently would count as not installed.
    for (const QString& name : installed)
        machine.shell->setExpectation("/usr/bin/open -Ra " + shellQuote(name), BatchFakeShellOutput::instant(""));
    machine.shell->setExpectation("/usr/bin/open -Ra " + shellQuote(missing),
                                  BatchFakeShellOutput::instant("", "Unable to find application named " + missing));
}

} // namespace

TEST(Application, NamesLoseTheCharactersAShellTreatsSpecially)
{
    EXPECT_EQ(Application::cleanName("Php$Storm"), "PhpStorm");
    EXPECT_EQ(Application::cleanName("a\"b\\c`d$e;f|g&h!i#j"), "abcdefghij");
    // An apostrophe and spaces stay, so a cleaned name still needs quoting before it goes into a
    // command line.
    EXPECT_EQ(Application::cleanName("It's Code 2"), "It's Code 2");
    // A name made up of such characters alone comes out empty.
    EXPECT_EQ(Application::cleanName("$;|"), "");
}

TEST(Application, DetectionKeepsBuiltInOrderThenTheUsersInstalledEntries)
{
    UiMachine machine;
    onlyInstalled(machine, {"PhpStorm", "iTerm", "Zed", "Pulsar"}, "Nova");
    Log::shared().setVerbosity(Log::Verbosity::info);
    // Gives Zed a bundle in an Applications folder, which is where its path below comes from.
    machine.fs->createIntermediateDirectories("/Users/jane/Applications/Zed.app");
    CustomPrefs prefs = CustomPrefs::empty();
    // Nova fails its look-up and drops out. "Pulsar$" is looked up as "Pulsar", the name that was
    // scripted. Zed is also built in and appears twice in the result, as the two lists are joined
    // without removing repeats.
    prefs.scanApps = QStringList{"Nova", "Pulsar$", "Zed"};
    machine.container->preferences->setCustomPreferences(prefs);
    Log::Capture log;
    const auto detected = kwtest::runTask(Application::detectApplications(machine.container.get()));
    EXPECT_EQ(names(detected), (QStringList{"PhpStorm", "Zed", "iTerm", "Pulsar", "Zed"}));
    EXPECT_EQ(detected[1]->path, "/Users/jane/Applications/Zed.app");
    EXPECT_FALSE(detected[0]->path); // found by the look-up, not in an Applications folder
    EXPECT_EQ(detected[3]->type, AppType::user_supplied);
    EXPECT_TRUE(log.contains("Detecting applications..."));
    EXPECT_TRUE(log.contains(R"(Detected applications: ["PhpStorm", "Zed", "iTerm", "Pulsar", "Zed"])"));
    Log::shared().resetForTesting();

    // The same machine with no entries of the user's: the second run must not remember the first
    // one's.
    machine.container->preferences->setCustomPreferences(CustomPrefs::empty());
    EXPECT_EQ(names(kwtest::runTask(Application::detectApplications(machine.container.get()))),
              (QStringList{"PhpStorm", "Zed", "iTerm"}));
}

TEST(Application, AFolderIsOpenedExactlyWhateverItsNameHolds)
{
    UiMachine machine;
    // Holds a space, an apostrophe, double quotes, a variable and backticks, each of which a shell
    // would act on if it were not quoted.
    const QString folder = "/Users/jane/My Sites/it's \"$HOME\" `x`";
    machine.shell->setExpectation("/usr/bin/open -a 'PhpStorm' " + shellQuote(folder),
                                  BatchFakeShellOutput::instant("opened"));
    Application storm(machine.container.get(), "PhpStorm", AppType::ide);
    // "opened" comes back only if the command line matched the script exactly.
    EXPECT_EQ(kwtest::runTask(storm.open(folder)), "opened");

    // Elsewhere than a described machine the folder is one argument of the application.
    machine.container->shell = nullptr;
    std::optional<platform::OpenRequest> seen;
    platform::setOpenerForTesting([&seen](const platform::OpenRequest& r) {
        seen = r;
        return true;
    });
    Application code(machine.container.get(), "No Such Editor 9", AppType::editor);
    kwtest::runTask(code.open(folder));
    // Taken away before the checks, as the opener writes to a local of this test and an assertion
    // may leave early.
    platform::setOpenerForTesting({});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, platform::OpenRequest::Kind::application);
    EXPECT_EQ(seen->application, "No Such Editor 9");
    // No shell reads this argument, so the folder stands in it without any quoting.
    EXPECT_EQ(seen->arguments, QStringList{folder});
}

TEST(PayloadMenuItems, FreshItemsAreEmptyAndPresetItemsFollowTheFile)
{
    EXPECT_TRUE(PhpMenuItem("8.4", "switchToPhpVersion").version.isEmpty());
    EXPECT_EQ(ExtensionMenuItem("xdebug", "toggleExtension").phpExtension, nullptr);
    EXPECT_EQ(ApplicationMenuItem("Zed", "openWithApp").app, nullptr);
    EXPECT_FALSE(PresetMenuItem("p", "togglePreset").preset);

    UiMachine machine;
    EXPECT_TRUE(PresetMenuItem::forAllPresets().isEmpty());
    CustomPrefs prefs = CustomPrefs::empty();
    // The fields are name, PHP version, extensions and configuration values. The first preset has
    // a name that looks like markup and a version, the second one extension, the third one value.
    prefs.presets = QList<Preset>{{"<script>Fast</script>", QStringLiteral("8.4"), {}, {}}, {"Debug", {}, {{"xdebug", true}}, {}},
                                  {"Lean", {}, {}, {{"memory_limit", QStringLiteral("128M")}}}};
    machine.container->preferences->setCustomPreferences(prefs);
    // The items are plain pointers that this test owns; the loop at the end deletes them.
    const QList<PresetMenuItem*> items = PresetMenuItem::forAllPresets();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->preset->name, "<script>Fast</script>");
    // The title is what the status menu shows: the description's lines on one line, never markup.
    EXPECT_EQ(items[0]->property("html").toString(), items[0]->preset->textDescription());
    EXPECT_EQ(items[0]->text(), PresetMenuItem::title(*items[0]->preset));
    EXPECT_FALSE(items[0]->text().contains(QLatin1Char('<')));
    EXPECT_TRUE(items[0]->text().contains(QStringLiteral("Switches to PHP 8.4")));
    // The empty extension list counts as 0 and the single memory_limit entry as 1, with "value" in
    // the singular.
    EXPECT_EQ(items[2]->text(), QStringLiteral("Lean — 0 extensions, 1 php.ini value"));
    // A description the reader makes nothing of is shown as it stands.
    EXPECT_EQ(PresetMenuItem::title(items[1]->preset.value(), QStringLiteral("<b></b>")), QStringLiteral("<b></b>"));
    EXPECT_EQ(items[1]->preset->name, "Debug");
    for (PresetMenuItem* item : items) {
        EXPECT_EQ(item->action, "togglePreset");
        EXPECT_TRUE(item->shortcut().isEmpty());
        // QAction answers with its own text when no tooltip was set, so a tooltip equal to the
        // title counts as none.
        EXPECT_TRUE(item->toolTip().isEmpty() || item->toolTip() == item->text());
        delete item;
    }
}
