/*
 * Lays out the status menu, plain and rich, at limited heights and checks which sections fold,
 * then drives the live menu through opening, closing, busy and service changes. The layout tests
 * take a model from the fixture, render it with StatusMenuRenderer and measure the resulting QMenu
 * through shared static helpers. A height of 100000 gives the unfolded reference layout. The live
 * tests ask for the status item, enable it and rebuild, in that order mostly, and let the event
 * loop settle before they take a count to compare with. The last two tests check requests that
 * must end in nothing but a log line.
 */
#include "MenuFixture.h"

#include "core/files/FileSystemProtocol.h"
#include "menu/StatusMenuRenderer.h"
#include "php/ini/PhpConfigurationFile.h"
#include "ui/WindowCoordinator.h"
#include "windows/limits/PhpConfigManagerWindowController.h"

#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QWidgetAction>

using menutest::MenuTest;
using menutest::spinUntil;
using menutest::t;

namespace {

// The free height of a 1366x768 screen under a 32-pixel panel.
constexpr int smallScreen = 768 - 32;

// The helpers are static and keep no state: they read either model items or a rendered QMenu, so
// expected and actual values come from separate sources.
class StatusMenuFitTest : public MenuTest
{
protected:
    StatusMenuFitTest() { boot(); }

    // Every action name the model carries, depth first.
    static void actionNames(const QList<StatusMenuItem>& items, QSet<QString>& out)
    {
        // An item without an action is skipped but its children are still walked, so the names
        // stay the same when a section moves into a submenu. The set counts an action once,
        // however many rows carry it.
        for (const StatusMenuItem& item : items) {
            if (item.action)
                out.insert(menuActionName(*item.action));
            actionNames(item.children, out);
        }
    }

    // The names of the enabled actions the rendered menu offers, submenus included.
    static QSet<QString> renderedNames(const QMenu& menu)
    {
        QSet<QString> names;
        // findChildren searches the whole object tree, so it reaches submenu actions that
        // menu.actions() would not list. An object name can carry a suffix after a colon, as in
        // switchToPhpVersion:7.4; only the part before it is kept, so that it compares with
        // menuActionName.
        for (QAction* action : menu.findChildren<QAction*>())
            if (action->isEnabled() && !action->objectName().isEmpty())
                names.insert(action->objectName().section(QLatin1Char(':'), 0, 0));
        return names;
    }

    // How tall the rows are laid one under the other (Qt would lay a too tall menu in columns).
    static int rowsHeight(QMenu& menu)
    {
        // Adding up the rows gives the same result however Qt wraps them: three rows of 24 pixels
        // make 72, whether they stand in one column or in two.
        int height = 0;
        for (QAction* action : menu.actions())
            if (action->isVisible())
                height += menu.actionGeometry(action).height();
        return height;
    }

    // The whole menu's height in one column: its rows and its frame.
    static int oneColumnHeight(QMenu& menu)
    {
        // Polishing applies the style to a menu that was never shown; the metrics read below
        // depend on it.
        menu.ensurePolished();
        QStyle* style = menu.style();
        const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu);
        const int margin = style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, &menu);
        const QMargins contents = menu.contentsMargins();
        // Frame and margin occur at the top and at the bottom, hence the factor 2, while the
        // contents margins can differ by side and are added singly. Rows of 700 with a frame of 1,
        // a margin of 4 and no contents margins give 710.
        return rowsHeight(menu) + 2 * (frame + margin) + contents.top() + contents.bottom();
    }

    // The distinct left edges of the visible rows: one column has one.
    static QSet<int> columns(QMenu& menu)
    {
        QSet<int> lefts;
        for (QAction* action : menu.actions())
            if (action->isVisible())
                lefts.insert(menu.actionGeometry(action).x());
        return lefts;
    }

    // Looks at the outer list only, so a title inside a submenu does not count. Kind matters
    // because a section keeps its title when it folds and changes from header to submenu. The
    // pointer leads into the list passed in, which must outlive it; null means no match.
    static const StatusMenuItem* topLevel(const QList<StatusMenuItem>& items, StatusMenuItem::Kind kind,
                                          const QString& title)
    {
        for (const StatusMenuItem& item : items)
            if (item.kind == kind && item.title == title)
                return &item;
        return nullptr;
    }
};

// Each menu is rendered twice, without a limit and at 736 pixels, and the two are compared. The
// unlimited one must overflow the screen first, or the fit would prove nothing.
TEST_F(StatusMenuFitTest, OnASmallScreenBothMenusFitInOneColumnAndKeepEveryAction)
{
    const StatusMenuModel model = this->model();
    QSet<QString> wanted;
    actionNames(model.items, wanted);
    // Guards the check for unreached actions below, which an empty model would pass.
    ASSERT_TRUE(wanted.contains(QStringLiteral("openPhpConfigEditor")));

    struct Case
    {
        const char* name;
        bool rich;
    };
    for (const Case& c : {Case{"plain", false}, Case{"rich", true}}) {
        SCOPED_TRACE(c.name);
        QMenu unfolded, fitted;
        // No row is triggered here, so the handler only fills the parameter.
        const auto ignore = [](const StatusMenuItem&) {};
        (c.rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain)(&unfolded, model,
                                                                                     container.get(), ignore, 100000);
        ASSERT_GT(rowsHeight(unfolded), smallScreen) << "the demo menu is taller than the screen";
        (c.rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain)(&fitted, model,
                                                                                     container.get(), ignore, smallScreen);
        // The three checks need each other: the rows alone leave out the frame, and Qt can shorten
        // a menu's size hint by wrapping it into columns, so a low hint counts only together with
        // a single column.
        EXPECT_LE(rowsHeight(fitted), smallScreen);
        EXPECT_LE(fitted.sizeHint().height(), smallScreen);
        EXPECT_EQ(columns(fitted).size(), 1);
        EXPECT_EQ(renderedNames(fitted), renderedNames(unfolded)) << "folding hides no action";
        // Starts from the model's names, so an action that both renderings leave out is still
        // noticed; comparing the renderings with each other would miss it.
        QSet<QString> unreached = wanted;
        unreached.subtract(renderedNames(fitted));
        unreached.remove(QStringLiteral("switchToPhpVersion")); // the linked version's row is disabled
        EXPECT_TRUE(unreached.isEmpty()) << QStringList(unreached.values()).join(", ").toStdString();
    }
}

// Checks the renderer's choice against a plain search that lays out every fold count in turn until
// one fits.
TEST_F(StatusMenuFitTest, TheFoldsChosenBeforeRenderingAreTheFewestThatFit)
{
    const StatusMenuModel model = this->model();
    const int most = StatusMenuRenderer::foldableSections(model.items);
    const auto ignore = [](const StatusMenuItem&) {};
    for (const bool rich : {false, true}) {
        // The heights run from one where nothing has to fold down to ones where folding everything
        // may not be enough.
        for (const int screen : {100000, smallScreen, 600, 480, 360, 240}) {
            SCOPED_TRACE(std::string(rich ? "rich" : "plain") + " menu on a screen " + std::to_string(screen) +
                         " pixels tall");
            const auto render = rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain;
            // What each number of folds takes, laid out for real.
            int fewest = most;
            // Counting up from zero makes the first fit the smallest one. If none fits, the result
            // keeps its starting value of all sections, which is also what the renderer is
            // expected to choose then.
            for (int folds = 0; folds <= most; ++folds) {
                QMenu laid;
                // The items are folded by hand and rendered at 100000, so the renderer adds no
                // folds of its own to the count under test.
                render(&laid, StatusMenuModel{StatusMenuRenderer::folded(model.items, folds)}, container.get(), ignore,
                       100000);
                if (oneColumnHeight(laid) <= screen) {
                    fewest = folds;
                    break;
                }
            }
            QMenu fitted;
            // Asked while the menu has no rows yet, so the answer cannot be read off a finished
            // layout.
            EXPECT_EQ(StatusMenuRenderer::foldsToFit(&fitted, model, container.get(), rich, screen), fewest);
            render(&fitted, model, container.get(), ignore, screen);
            QMenu expected;
            render(&expected, StatusMenuModel{StatusMenuRenderer::folded(model.items, fewest)}, container.get(), ignore,
                   100000);
            // Ties the actual rendering to the predicted count: folding more, fewer or differently
            // sized sections would give another height.
            EXPECT_EQ(oneColumnHeight(fitted), oneColumnHeight(expected));
            // With every section folded the menu may still be too tall, so the limit is demanded
            // only while a fold was left to use.
            if (fewest < most) {
                EXPECT_LE(oneColumnHeight(fitted), screen);
            }
        }
    }
}

// A height of 120 cannot be met by folding; the renderer must then stop at the last foldable
// section and still fill the menu.
TEST_F(StatusMenuFitTest, AScreenFarTooShortGetsEverySectionFolded)
{
    const StatusMenuModel model = this->model();
    QMenu menu;
    StatusMenuRenderer::renderRich(&menu, model, container.get(), [](const StatusMenuItem&) {}, 120);
    const QList<StatusMenuItem> all =
        StatusMenuRenderer::folded(model.items, StatusMenuRenderer::foldableSections(model.items));
    // The model can hold submenus of its own beside the folded sections, so the expected number is
    // counted from the folded items and not taken from foldableSections. Each comparison adds 0 or
    // 1.
    int submenus = 0;
    for (QAction* action : menu.actions())
        submenus += action->menu() != nullptr;
    int expected = 0;
    for (const StatusMenuItem& item : all)
        expected += item.kind == StatusMenuItem::Kind::submenu;
    EXPECT_EQ(submenus, expected);
}

// Goes through the folding order with 0, 1, 2, all but one, all, and more than all folds.
TEST_F(StatusMenuFitTest, SectionsFoldLongestFirstAndTheVersionListLast)
{
    const StatusMenuModel model = this->model();
    const int most = StatusMenuRenderer::foldableSections(model.items);
    // Five or more sections also keep the cases below apart: all but one is then at least four
    // folds, never the same list as two.
    ASSERT_GE(most, 5); // Valet, configuration, Composer, extensions, versions

    // Nothing to fold: the items as built.
    EXPECT_EQ(StatusMenuModel{StatusMenuRenderer::folded(model.items, 0)}.outline(), model.outline());

    // The configuration section is the longest: it folds first, under its header's title.
    const QList<StatusMenuItem> one = StatusMenuRenderer::folded(model.items, 1);
    EXPECT_FALSE(topLevel(one, StatusMenuItem::Kind::header, t("mi_configuration")));
    const StatusMenuItem* configuration = topLevel(one, StatusMenuItem::Kind::submenu, t("mi_configuration"));
    // Stops on null, because the next lines read through the pointer.
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->children.size(), 5);
    // The first child is already an action row: the header became the submenu's title and is not
    // repeated inside.
    EXPECT_EQ(configuration->children.first().action, MenuAction::openPhpVersionManager);
    // The extensions still have their header at the top level, so one fold took one section.
    EXPECT_TRUE(topLevel(one, StatusMenuItem::Kind::header, t("mi_detected_extensions")));

    // The second fold takes the extensions; the version list stays until every other section went.
    const QList<StatusMenuItem> two = StatusMenuRenderer::folded(model.items, 2);
    EXPECT_TRUE(topLevel(two, StatusMenuItem::Kind::submenu, t("mi_detected_extensions")));
    // The version list is not yet a submenu here, although only one fold is left to make.
    const QList<StatusMenuItem> allButOne = StatusMenuRenderer::folded(model.items, most - 1);
    EXPECT_FALSE(topLevel(allButOne, StatusMenuItem::Kind::submenu, t("mi_php_switch")));
    const QList<StatusMenuItem> all = StatusMenuRenderer::folded(model.items, most);
    const StatusMenuItem* versions = topLevel(all, StatusMenuItem::Kind::submenu, t("mi_php_switch"));
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->children.size(), 4);
    int headers = 0;
    for (const StatusMenuItem& item : all)
        headers += item.kind == StatusMenuItem::Kind::header;
    EXPECT_EQ(headers, 1) << "only the linked version's header is left";
    // A count above the number of sections is treated as all of them, so callers need not limit it
    // themselves.
    EXPECT_EQ(StatusMenuModel{StatusMenuRenderer::folded(model.items, most + 3)}.outline(),
              StatusMenuModel{all}.outline());
}

// The rendering count is the measure: it must stay put while the menu is open and grow by exactly
// one for each batch of changes.
TEST_F(StatusMenuFitTest, AClosedMenuIsRenderedAgainOnlyWhenSomethingChangedWhileItWasOpen)
{
    menu().statusItem();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
    ASSERT_TRUE(spinUntil([&] { return menu().statusMenu()->findChild<QAction*>(QStringLiteral("openPhpConfigEditor")); }));
    // Lets renderings that are still queued finish, or they would be counted against the next
    // step.
    kwtest::spinFor(20);
    const int renders = menu().renderCount();

    // Opened and closed with nothing changed: the menus stay as they are.
    menu().menuDidBeginTracking();
    menu().menuDidEndTracking();
    kwtest::spinFor(20);
    EXPECT_EQ(menu().renderCount(), renders);

    // A change while the menu is open is shown once it has closed, in one rendering.
    menu().menuDidBeginTracking();
    // The busy state and two rebuild calls fall into the same opening and must end in one
    // rendering, not three.
    envs().setBusy(true);
    menu().rebuild();
    menu().rebuild();
    kwtest::spinFor(20);
    EXPECT_EQ(menu().renderCount(), renders) << "an open menu stays under the pointer";
    menu().menuDidEndTracking();
    ASSERT_TRUE(spinUntil([&] { return menu().renderCount() == renders + 1; }));
    // Ending the busy state is a change as well, now with the menu closed. Starting from 3
    // renderings, the close above makes 4 and this makes 5.
    envs().setBusy(false);
    menu().rebuild();
    ASSERT_TRUE(spinUntil([&] { return menu().renderCount() == renders + 2; }));
    // spinUntil returns as soon as the count is reached; the further wait would reveal a surplus
    // rendering that comes late.
    kwtest::spinFor(20);
    EXPECT_EQ(menu().renderCount(), renders + 2);
}

// The row's action must survive the change of state, with only its text replaced, so that an open
// menu can show it.
TEST_F(StatusMenuFitTest, ThePlainMenusServicesRowsFollowTheServicesWithoutARendering)
{
    menu().statusItem();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
    // The cast is unchecked: it holds only while the fixture puts a FakeServicesManager into the
    // container.
    auto& services = static_cast<FakeServicesManager&>(*container->servicesManager);
    services.applyFixedStatus();
    // The row that lists the services.
    const auto servicesRow = [&]() -> QAction* {
        // Searches anew on each call, so a row that was swapped for another would show up in the
        // pointer comparison at the end.
        for (QAction* action : menu().statusMenu()->actions())
            if (action->text().contains(QStringLiteral("nginx ")))
                return action;
        return nullptr;
    };
    QAction* line = nullptr;
    // The assignment inside the condition keeps the row from the last poll. Waiting for the tick,
    // and not just for the row, makes sure the services' state has arrived before the count is
    // taken.
    ASSERT_TRUE(spinUntil([&] { return (line = servicesRow()) && line->text().contains(QStringLiteral("nginx ✓")); }));
    kwtest::spinFor(20);
    const int renders = menu().renderCount();
    // The services stop while the menu is open (opening reloads them).
    services.fixedStatus = Service::Status::inactive;
    // Only the status field was changed, without applyFixedStatus as above, so the new state has
    // to come in through the reload that opening starts.
    menu().menuDidBeginTracking();
    ASSERT_TRUE(spinUntil([&] { return servicesRow()->text().contains(QStringLiteral("nginx ✕")); }, 10000))
        << servicesRow()->text().toStdString();
    menu().menuDidEndTracking();
    kwtest::spinFor(20);
    EXPECT_EQ(menu().renderCount(), renders);
    EXPECT_EQ(servicesRow(), line) << "the row itself shows the new state";
}

// Walks through the states in order: not enabled, enabled but busy, enabled and idle, then a
// repeat that must add no second line.
TEST_F(StatusMenuFitTest, SaysOnceWhenTheEnabledMenuIsRenderedAndTheIconShowsTheVersion)
{
    Log::shared().setVerbosity(Log::Verbosity::performance);
    const QString line = QStringLiteral("The status menu is rendered and the icon drawn.");
    // filter matches parts of a line, so a level mark in front of the text does not matter.
    const auto said = [&] { return log.lines().filter(line).size(); };
    menu().statusItem();
    menu().rebuild();
    kwtest::spinFor(20);
    EXPECT_EQ(said(), 0) << "the menu is not enabled before ready";
    // Busy is set before the menu is enabled, so the first enabled rendering already meets an icon
    // without a version.
    envs().setBusy(true);
    menu().refreshIcon();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
    kwtest::spinFor(20);
    EXPECT_EQ(said(), 0) << "a busy icon shows no version";
    envs().setBusy(false);
    menu().refreshIcon();
    ASSERT_TRUE(spinUntil([&] { return said() == 1; }));
    // Repeats both triggers, the rendering and the icon, since either one could write the line
    // again.
    menu().rebuild();
    menu().refreshIcon();
    kwtest::spinFor(20);
    EXPECT_EQ(said(), 1);
}

TEST_F(StatusMenuFitTest, BothMenusOfferALabelledItemThatOpensTheLimitsEditor)
{
    menu().statusItem();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
    // Both menus must have the row before the loop below, which uses the result of findChild
    // without a null check of its own.
    ASSERT_TRUE(spinUntil([&] {
        return menu().statusMenu()->findChild<QAction*>(QStringLiteral("openPhpConfigEditor")) &&
               menu().richMenu()->findChild<QAction*>(QStringLiteral("openPhpConfigEditor"));
    }));
    for (QMenu* shown : {menu().statusMenu(), menu().richMenu()}) {
        QAction* item = shown->findChild<QAction*>(QStringLiteral("openPhpConfigEditor"));
        EXPECT_EQ(item->text(), t("mi_php_limits_editor"));
        EXPECT_TRUE(item->isEnabled());
    }
    menu().statusMenu()->findChild<QAction*>(QStringLiteral("openPhpConfigEditor"))->trigger();
    // Looked up straight after the trigger with no wait, so the action has to register its window
    // controller before trigger() returns.
    auto* editor = WindowCoordinator::shared().controller<PhpConfigManagerWindowController>();
    ASSERT_TRUE(editor);
    // Loading ends later than opening; the button is clicked only once the model is complete.
    ASSERT_TRUE(spinUntil([&] { return editor->model()->isLoaded(); }));
    editor->view()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(spinUntil(
        [&] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
    // The coordinator is shared by the whole process, so anything left in it would reach the next
    // test.
    WindowCoordinator::shared().resetForTesting();
}

} // namespace

namespace {

// Needs no layout helpers: these tests look at signals, commands, alerts and the log.
class MenuPolishTest : public MenuTest
{
protected:
    MenuPolishTest() { boot(); }
};

// Asks for 8.4, which is linked, and then for 8.3; only the second request may reach the signal.
TEST_F(MenuPolishTest, AskingForTheLinkedVersionChangesNothingAndSaysSo)
{
    QStringList requested;
    QObject::connect(&menu(), &MainMenu::switchRequested, &menu(),
                     [&](const QString& version, bool) { requested << version; });
    menu().switchHandler = [](const QString&) {};
    // Booting can run commands too, so the count is compared with this one and not with zero.
    const qsizetype before = commandLines().size();
    menu().switchToAnyPhpVersion(QStringLiteral("8.4"), false);
    kwtest::spinFor(20);
    EXPECT_TRUE(requested.isEmpty()) << "8.4 is linked: nothing to relink";
    EXPECT_EQ(commandLines().size(), before);
    EXPECT_FALSE(menu().shouldSwitchSilently);
    EXPECT_TRUE(log.contains(QStringLiteral("PHP 8.4 is linked already; not switching.")));
    EXPECT_TRUE(alerts.empty());

    // Another installed version still switches.
    menu().switchToAnyPhpVersion(QStringLiteral("8.3"), false);
    ASSERT_TRUE(spinUntil([&] { return requested == QStringList{QStringLiteral("8.3")}; }));
}

TEST_F(MenuPolishTest, TogglingAnXdebugModeWithoutTheSettingOnlyLogs)
{
    // No ini file of the linked PHP defines xdebug.mode any more.
    for (const auto& file : envs().currentInstall()->iniFiles) {
        QString content = container->filesystem->getStringFromFile(file->filePath);
        // With MultilineOption the caret matches at each line start, so whole xdebug.mode lines go
        // together with their line break. A line that begins with a semicolon stays, since the
        // name is not at its start.
        content.remove(QRegularExpression(QStringLiteral("^xdebug\\.mode.*\\n?"),
                                          QRegularExpression::MultilineOption));
        container->filesystem->writeAtomicallyToFile(file->filePath, content);
    }
    // Loads the installation again so that its ini files reflect the rewritten content and not
    // what was read at boot.
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    ASSERT_FALSE(envs().getConfigFile(QStringLiteral("xdebug.mode")));
    const qsizetype before = commandLines().size();
    // A missing setting is an expected state: the task must end normally, with a log line and
    // neither a command nor an alert.
    EXPECT_NO_THROW(kwtest::runTask(menu().toggleXdebugMode(QStringLiteral("profile"))));
    EXPECT_TRUE(log.contains(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting.")));
    EXPECT_EQ(commandLines().size(), before) << "nothing to restart";
    EXPECT_TRUE(alerts.empty());
}

} // namespace
