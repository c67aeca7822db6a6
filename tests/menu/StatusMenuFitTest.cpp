#include "MenuFixture.h"

#include "core/files/FileSystemProtocol.h"
#include "menu/StatusMenuRenderer.h"
#include "php/ini/PhpConfigurationFile.h"
#include "ui/WindowCoordinator.h"
#include "windows/limits/PhpConfigManagerWindowController.h"

#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QWidgetAction>

using menutest::MenuTest;
using menutest::spinUntil;
using menutest::t;

namespace {

// The free height of a 1366x768 screen under a 32-pixel panel.
constexpr int smallScreen = 768 - 32;

class StatusMenuFitTest : public MenuTest
{
protected:
    StatusMenuFitTest() { boot(); }

    // Every action name the model carries, depth first.
    static void actionNames(const QList<StatusMenuItem>& items, QSet<QString>& out)
    {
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
        for (QAction* action : menu.findChildren<QAction*>())
            if (action->isEnabled() && !action->objectName().isEmpty())
                names.insert(action->objectName().section(QLatin1Char(':'), 0, 0));
        return names;
    }

    // How tall the rows are laid one under the other (Qt would lay a too tall menu in columns).
    static int rowsHeight(QMenu& menu)
    {
        int height = 0;
        for (QAction* action : menu.actions())
            if (action->isVisible())
                height += menu.actionGeometry(action).height();
        return height;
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

    static const StatusMenuItem* topLevel(const QList<StatusMenuItem>& items, StatusMenuItem::Kind kind,
                                          const QString& title)
    {
        for (const StatusMenuItem& item : items)
            if (item.kind == kind && item.title == title)
                return &item;
        return nullptr;
    }
};

TEST_F(StatusMenuFitTest, OnASmallScreenBothMenusFitInOneColumnAndKeepEveryAction)
{
    const StatusMenuModel model = this->model();
    QSet<QString> wanted;
    actionNames(model.items, wanted);
    ASSERT_TRUE(wanted.contains(QStringLiteral("openPhpConfigEditor")));

    struct Case
    {
        const char* name;
        bool rich;
    };
    for (const Case& c : {Case{"plain", false}, Case{"rich", true}}) {
        SCOPED_TRACE(c.name);
        QMenu unfolded, fitted;
        const auto ignore = [](const StatusMenuItem&) {};
        (c.rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain)(&unfolded, model,
                                                                                     container.get(), ignore, 100000);
        ASSERT_GT(rowsHeight(unfolded), smallScreen) << "the demo menu is taller than the screen";
        (c.rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain)(&fitted, model,
                                                                                     container.get(), ignore, smallScreen);
        EXPECT_LE(rowsHeight(fitted), smallScreen);
        EXPECT_LE(fitted.sizeHint().height(), smallScreen);
        EXPECT_EQ(columns(fitted).size(), 1);
        EXPECT_EQ(renderedNames(fitted), renderedNames(unfolded)) << "folding hides no action";
        QSet<QString> unreached = wanted;
        unreached.subtract(renderedNames(fitted));
        unreached.remove(QStringLiteral("switchToPhpVersion")); // the linked version's row is disabled
        EXPECT_TRUE(unreached.isEmpty()) << QStringList(unreached.values()).join(", ").toStdString();
    }
}

TEST_F(StatusMenuFitTest, AScreenFarTooShortGetsEverySectionFolded)
{
    const StatusMenuModel model = this->model();
    QMenu menu;
    StatusMenuRenderer::renderRich(&menu, model, container.get(), [](const StatusMenuItem&) {}, 120);
    const QList<StatusMenuItem> all =
        StatusMenuRenderer::folded(model.items, StatusMenuRenderer::foldableSections(model.items));
    int submenus = 0;
    for (QAction* action : menu.actions())
        submenus += action->menu() != nullptr;
    int expected = 0;
    for (const StatusMenuItem& item : all)
        expected += item.kind == StatusMenuItem::Kind::submenu;
    EXPECT_EQ(submenus, expected);
}

TEST_F(StatusMenuFitTest, SectionsFoldLongestFirstAndTheVersionListLast)
{
    const StatusMenuModel model = this->model();
    const int most = StatusMenuRenderer::foldableSections(model.items);
    ASSERT_GE(most, 5); // Valet, configuration, Composer, extensions, versions

    // Nothing to fold: the items as built.
    EXPECT_EQ(StatusMenuModel{StatusMenuRenderer::folded(model.items, 0)}.outline(), model.outline());

    // The configuration section is the longest: it folds first, under its header's title.
    const QList<StatusMenuItem> one = StatusMenuRenderer::folded(model.items, 1);
    EXPECT_FALSE(topLevel(one, StatusMenuItem::Kind::header, t("mi_configuration")));
    const StatusMenuItem* configuration = topLevel(one, StatusMenuItem::Kind::submenu, t("mi_configuration"));
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->children.size(), 5);
    EXPECT_EQ(configuration->children.first().action, MenuAction::openPhpVersionManager);
    EXPECT_TRUE(topLevel(one, StatusMenuItem::Kind::header, t("mi_detected_extensions")));

    // The second fold takes the extensions; the version list stays until every other section went.
    const QList<StatusMenuItem> two = StatusMenuRenderer::folded(model.items, 2);
    EXPECT_TRUE(topLevel(two, StatusMenuItem::Kind::submenu, t("mi_detected_extensions")));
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
    EXPECT_EQ(StatusMenuModel{StatusMenuRenderer::folded(model.items, most + 3)}.outline(),
              StatusMenuModel{all}.outline());
}

TEST_F(StatusMenuFitTest, BothMenusOfferALabelledItemThatOpensTheLimitsEditor)
{
    menu().statusItem();
    menu().setStatusItemEnabled(true);
    menu().rebuild();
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
    auto* editor = WindowCoordinator::shared().controller<PhpConfigManagerWindowController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(spinUntil([&] { return editor->model()->isLoaded(); }));
    editor->view()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    ASSERT_TRUE(spinUntil(
        [&] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
    WindowCoordinator::shared().resetForTesting();
}

} // namespace

namespace {

class MenuPolishTest : public MenuTest
{
protected:
    MenuPolishTest() { boot(); }
};

TEST_F(MenuPolishTest, AskingForTheLinkedVersionChangesNothingAndSaysSo)
{
    QStringList requested;
    QObject::connect(&menu(), &MainMenu::switchRequested, &menu(),
                     [&](const QString& version, bool) { requested << version; });
    menu().switchHandler = [](const QString&) {};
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
        content.remove(QRegularExpression(QStringLiteral("^xdebug\\.mode.*\\n?"),
                                          QRegularExpression::MultilineOption));
        container->filesystem->writeAtomicallyToFile(file->filePath, content);
    }
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    ASSERT_FALSE(envs().getConfigFile(QStringLiteral("xdebug.mode")));
    const qsizetype before = commandLines().size();
    EXPECT_NO_THROW(kwtest::runTask(menu().toggleXdebugMode(QStringLiteral("profile"))));
    EXPECT_TRUE(log.contains(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting.")));
    EXPECT_EQ(commandLines().size(), before) << "nothing to restart";
    EXPECT_TRUE(alerts.empty());
}

} // namespace
