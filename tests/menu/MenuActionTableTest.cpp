/*
 * Checks how a chosen menu item reaches the code that runs it. Some tests pass hand-made items
 * straight to perform and compare the log and the command list with their sizes beforehand.
 * Another goes through the widgets, from the status item to the gear button and on to the editor
 * window, waiting for each stage before using it. The last test needs no booted menu and reads the
 * action table itself.
 */
#include "MenuFixture.h"

#include "menu/MenuActions.h"
#include "php/ini/PhpExtension.h"
#include "ui/WindowCoordinator.h"
#include "windows/limits/PhpConfigManagerWindowController.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using menutest::MenuTest;
using menutest::spinUntil;

namespace {

class MenuActionTableTest : public MenuTest
{
protected:
    MenuActionTableTest() { boot(); }
};

// An item whose payload does not fit its action: the action does not run, and the log says which
// item and action it was.
struct UnusablePayload
{
    const char* name;
    MenuAction action;
    std::function<void(StatusMenuItem&)> payload;
};

TEST_F(MenuActionTableTest, AnItemWhosePayloadDoesNotFitItsActionRunsNothingAndSaysSo)
{
    // An empty lambda leaves the item as built, with a title and an action only. The preset row
    // does set a version, so a filled field is not enough: it must be the one the action reads.
    const std::vector<UnusablePayload> cases{
        {"no version", MenuAction::switchToPhpVersion, [](StatusMenuItem&) {}},
        {"no extension", MenuAction::toggleExtension, [](StatusMenuItem&) {}},
        {"an unknown Xdebug mode", MenuAction::toggleXdebugMode,
         [](StatusMenuItem& item) { item.xdebugMode = QStringLiteral("profile;rm"); }},
        {"no Xdebug mode", MenuAction::toggleXdebugMode, [](StatusMenuItem&) {}},
        {"no preset", MenuAction::togglePreset,
         [](StatusMenuItem& item) { item.version = QStringLiteral("8.3"); }},
    };
    for (const UnusablePayload& row : cases) {
        SCOPED_TRACE(row.name);
        // Log and commands pile up over the rows, so each row is measured against its own starting
        // sizes.
        const qsizetype commandsBefore = commandLines().size();
        const qsizetype linesBefore = log.lines().size();
        StatusMenuItem item = StatusMenuItem::text(QStringLiteral("A stale row"), row.action);
        row.payload(item);
        menu().perform(item);
        const QStringList lines = log.lines().mid(linesBefore);
        EXPECT_TRUE(lines
                        .filter(QStringLiteral("\"A stale row\" carries no usable payload for ") +
                                menuActionName(row.action))
                        .size() == 1)
            << qPrintable(lines.join(QLatin1Char('\n')));
        EXPECT_FALSE(envs().isBusy()) << "nothing was started";
        EXPECT_EQ(commandLines().size(), commandsBefore);
        EXPECT_TRUE(alerts.empty());
    }
}

TEST_F(MenuActionTableTest, AnItemWithoutActionRunsNothing)
{
    const qsizetype linesBefore = log.lines().size();
    menu().perform(StatusMenuItem::header(QStringLiteral("PHP 8.4")));
    EXPECT_EQ(log.lines().size(), linesBefore);
    EXPECT_FALSE(envs().isBusy());
}

TEST_F(MenuActionTableTest, TheLimitsWidgetsGearOpensTheLimitsEditorFromTheOpenMenu)
{
    menu().statusItem();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
    QMenu* rich = menu().richMenu();
    // The button is looked up again until it exists, as it may not be there right after rebuild.
    ASSERT_TRUE(spinUntil([&] { return rich->findChild<QToolButton*>(QStringLiteral("phpConfigButton")); }));
    menu().clickStatusItem();
    ASSERT_TRUE(spinUntil([&] { return rich->isVisible(); }));
    rich->findChild<QToolButton*>(QStringLiteral("phpConfigButton"))->click();
    ASSERT_TRUE(spinUntil(
        [&] { return WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
    auto* editor = WindowCoordinator::shared().controller<PhpConfigManagerWindowController>();
    ASSERT_TRUE(spinUntil([&] { return editor->model()->isLoaded(); }));
    editor->view()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    // Closing takes effect through the event loop; the coordinator must have dropped the
    // controller before the reset below.
    ASSERT_TRUE(spinUntil(
        [&] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
    WindowCoordinator::shared().resetForTesting();
}

TEST(MenuActionTable, EveryActionHasItsOwnRow)
{
    const auto& table = MenuActions::table();
    ASSERT_EQ(table.size(), menuActionCount);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The index is cast to the enum, so a row's position must equal its action's value.
        EXPECT_EQ(table[i].action, MenuAction(i)) << qPrintable(menuActionName(MenuAction(i)));
        // Comparing two null checks with NE is an exclusive or: both handlers set fails, and so
        // does neither.
        EXPECT_NE(table[i].run == nullptr, table[i].runChecked == nullptr)
            << qPrintable(menuActionName(MenuAction(i))) << ": exactly one way to run";
    }
}

} // namespace
