// Every way a user reaches Karstwell, tried on the program as main() binds it, with the effect the
// user sees. Nothing here installs what the program does not install itself: the only seams used
// are the outside world's (the desktop that opens things, the user who answers alerts, the
// notification service, the terminal), and the demo machine's shell is observed, not replaced.
#include "ProgramMenus.h"
#include "RunningProgram.h"

#include "app/App.h"
#include "core/Container.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"
#include "menu/AppMenu.h"
#include "menu/MainMenu.h"
#include "php/installations/PhpEnvironments.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using acceptance::RunningProgram;
using acceptance::findIn;

namespace {

// What a user sees after using an entry point.
enum class Sees
{
    shellLine,    // the demo machine was asked to run a line containing the text
    window,       // a window of that name is open
    alert,        // an alert whose title (or subtitle) contains the text
    opened,       // the desktop was asked to open something whose path contains the text
    browsed,      // the browser was sent to an address containing the text
    terminal,     // a terminal was started in a folder containing the text
    notification, // a notification whose title contains the text
    fileChanged,  // a file of the machine whose path contains the text changed
    logLine,      // the log has a line containing the text
    trayText,     // the status item shows this text
    shellPattern, // the demo machine was asked to run a line matching the pattern
};

struct Effect
{
    Sees kind;
    QString text;
};

QString describe(const Effect& effect)
{
    static const char* names[] = {"shell line", "window", "alert", "opened", "browsed", "terminal",
                                  "notification", "file changed", "log line", "tray text", "shell line matching"};
    return QString::fromLatin1(names[int(effect.kind)]) + QStringLiteral(" \"") + effect.text + QLatin1Char('"');
}

struct Snapshot
{
    qsizetype alerts, opened, browsed, terminals, notifications, shellLines, logLines;
    FakeFiles files;

    static Snapshot take()
    {
        RunningProgram& p = RunningProgram::shared();
        return {p.alerts.size(),         p.opened.size(),        p.browsed.size(),  p.terminals.size(),
                p.notifications().size(), p.shell->lines().size(), p.log->lines().size(), p.files()};
    }
};

bool visibleWindowNamed(const QString& name)
{
    if (App::shared().openWindows().contains(name))
        return true;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == name)
            return true;
    return false;
}

bool seen(const Effect& effect, const Snapshot& before)
{
    RunningProgram& p = RunningProgram::shared();
    switch (effect.kind) {
    case Sees::shellLine: {
        const QStringList lines = p.shell->lines();
        for (qsizetype i = before.shellLines; i < lines.size(); ++i)
            if (lines[i].contains(effect.text))
                return true;
        return false;
    }
    case Sees::window:
        return visibleWindowNamed(effect.text);
    case Sees::alert:
        for (qsizetype i = before.alerts; i < p.alerts.size(); ++i)
            if (p.alerts[i].title.contains(effect.text) || p.alerts[i].subtitle.contains(effect.text))
                return true;
        return false;
    case Sees::opened:
        for (qsizetype i = before.opened; i < p.opened.size(); ++i)
            if (p.opened[i].path.contains(effect.text) || p.opened[i].url.toString().contains(effect.text))
                return true;
        return false;
    case Sees::browsed:
        for (qsizetype i = before.browsed; i < p.browsed.size(); ++i)
            if (p.browsed[i].toString().contains(effect.text))
                return true;
        return false;
    case Sees::terminal:
        for (qsizetype i = before.terminals; i < p.terminals.size(); ++i)
            if (p.terminals[i].workingDirectory.contains(effect.text) && !p.terminals[i].program.isEmpty())
                return true;
        return false;
    case Sees::notification: {
        const QStringList titles = p.notifications();
        for (qsizetype i = before.notifications; i < titles.size(); ++i)
            if (titles[i].contains(effect.text))
                return true;
        return false;
    }
    case Sees::fileChanged: {
        const FakeFiles now = p.files();
        for (auto it = now.begin(); it != now.end(); ++it)
            if (it.key().contains(effect.text) && before.files.value(it.key()) != it.value())
                return true;
        for (auto it = before.files.begin(); it != before.files.end(); ++it)
            if (it.key().contains(effect.text) && !now.contains(it.key()))
                return true;
        return false;
    }
    case Sees::logLine: {
        const QStringList lines = p.log->lines();
        for (qsizetype i = before.logLines; i < lines.size(); ++i)
            if (lines[i].contains(effect.text))
                return true;
        return false;
    }
    case Sees::trayText:
        return MainMenu::shared().iconText() == effect.text;
    case Sees::shellPattern:
        return !p.shell->lines().mid(before.shellLines).filter(QRegularExpression(effect.text)).isEmpty();
    }
    return false;
}

// --- Finding the entry points as the user meets them --------------------------------------------

// Every named item of a rendered status menu, depth first.
void namesIn(QMenu* menu, QStringList& names)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            namesIn(submenu, names);
        else if (!action->objectName().isEmpty() && action->isEnabled() && !qobject_cast<QWidgetAction*>(action))
            names << action->objectName();
    }
}

// The status menu's item, clicked in the plain (exported) or the rich menu.
std::function<bool()> statusItem(bool rich, const QString& name)
{
    return [rich, name] {
        QMenu* menu = rich ? MainMenu::shared().richMenu() : MainMenu::shared().statusMenu();
        QAction* action = findIn(menu, name);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    };
}

// The application menu's item, in the bar of an open program window.
std::function<bool()> appMenuItem(const QString& name)
{
    return [name] {
        QMenu* bar = AppMenu::mainMenu();
        if (!bar)
            return false;
        for (QAction* top : bar->actions()) {
            if (top->objectName() == name && !top->menu()) {
                top->trigger();
                return true;
            }
            if (QAction* action = findIn(top->menu(), name); action && action->isEnabled() && action->isVisible()) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
}

std::function<bool()> url(const QString& text)
{
    return [text] { return RunningProgram::shared().sendAsSecondStart(text.toUtf8()); };
}

// A key pressed while the rich status menu is open.
std::function<bool()> keyInOpenMenu(QKeyCombination key)
{
    return [key] {
        MainMenu::shared().clickStatusItem();
        QMenu* menu = MainMenu::shared().richMenu();
        if (!kwtest::spinUntil([menu] { return menu->isVisible(); }, 5000))
            return false;
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(menu, &press);
        return true;
    };
}

// The selected site's context menu in the domain list: the item clicked, or its key pressed while
// the menu is open.
std::function<bool()> domainMenuItem(const QString& name, std::optional<Qt::Key> key = std::nullopt)
{
    return [name, key] {
        RunningProgram& program = RunningProgram::shared();
        if (program.container->valet->sites.isEmpty())
            return false;
        const auto site = program.container->valet->sites.first();
        DomainListWindowController::show(true);
        DomainListWindowController* controller = DomainListWindowController::current();
        if (!controller || !controller->list() || !kwtest::spinUntil([&] { return controller->list()->selectDomain(site->name); }, 5000))
            return false;
        QMenu* menu = controller->list()->contextMenu();
        QAction* action = findIn(menu, name);
        if (!action || !action->isEnabled())
            return false;
        if (!key) {
            action->trigger();
            return true;
        }
        menu->popup(QPoint(10, 10));
        if (!kwtest::spinUntil([menu] { return menu->isVisible(); }, 5000))
            return false;
        QKeyEvent press(QEvent::KeyPress, *key, Qt::NoModifier, QKeySequence(*key).toString());
        QApplication::sendEvent(menu, &press);
        return true;
    };
}

struct EntryPoint
{
    std::string name;
    std::function<bool()> reach;
    std::vector<Effect> effects;
};

std::ostream& operator<<(std::ostream& out, const EntryPoint& entry)
{
    return out << entry.name;
}

const QString folderNotShown = QStringLiteral("The folder could not be shown");

// The status menu's items on the demo machine, by the name the renderers give them, with what the
// user sees after clicking one.
const std::vector<std::pair<QString, std::vector<Effect>>>& statusMenuRows()
{
    static const std::vector<std::pair<QString, std::vector<Effect>>> rows = {
        {QStringLiteral("switchToPhpVersion:8.3"), {{Sees::shellLine, QStringLiteral("php@8.3")}}},
        {QStringLiteral("openDomainList"), {{Sees::window, QStringLiteral("DomainList")}}},
        {QStringLiteral("openPhpVersionManager"), {{Sees::window, QStringLiteral("PhpVersionManager")}}},
        {QStringLiteral("openPhpExtensionManager"), {{Sees::window, QStringLiteral("PhpExtensionManager")}}},
        {QStringLiteral("openPhpConfigEditor"), {{Sees::window, QStringLiteral("ConfigManagerWindow")}}},
        {QStringLiteral("openActiveConfigFolder"), {{Sees::alert, folderNotShown}}},
        {QStringLiteral("openKarstwellConfigurationFile"), {{Sees::alert, folderNotShown}}},
        {QStringLiteral("openValetConfigFolder"), {{Sees::alert, folderNotShown}}},
        {QStringLiteral("openGlobalComposerFolder"), {{Sees::alert, folderNotShown}}},
        {QStringLiteral("openPhpInfo"), {{Sees::alert, QStringLiteral("phpinfo() could not be shown")}}},
        {QStringLiteral("updateGlobalComposerDependencies"),
         {{Sees::window, QStringLiteral("TerminalProgressWindow")}, {Sees::shellLine, QStringLiteral("composer global update")}}},
        {QStringLiteral("toggleExtension*"), {{Sees::fileChanged, QStringLiteral("/etc/php/")}}},
        {QStringLiteral("toggleXdebugMode*"), {{Sees::fileChanged, QStringLiteral("/etc/php/")}}},
        // Xdebug may be off already: PHP-FPM is restarted with "off" written either way.
        {QStringLiteral("disableAllXdebugModes"), {{Sees::shellLine, QStringLiteral("services restart php")}}},
        {QStringLiteral("openWarnings"), {{Sees::window, QStringLiteral("Warnings")}}},
        {QStringLiteral("showPresetHelp"), {{Sees::alert, QStringLiteral("preset")}}},
        {QStringLiteral("showWelcomeTour"), {{Sees::window, QStringLiteral("WelcomeTour")}}},
        {QStringLiteral("showCommandHistory"), {{Sees::window, QStringLiteral("CommandHistory")}}},
        {QStringLiteral("fixMyValet"), {{Sees::alert, QStringLiteral("Valet")}}},
        {QStringLiteral("fixHomebrewPermissions"), {{Sees::alert, QStringLiteral("Homebrew")}}},
        {QStringLiteral("restartDnsMasq"), {{Sees::shellLine, QStringLiteral("services restart dnsmasq")}}},
        {QStringLiteral("restartPhpFpm"), {{Sees::shellLine, QStringLiteral("services restart php")}}},
        {QStringLiteral("restartNginx"),
         {{Sees::shellLine, QStringLiteral("services restart nginx")}, {Sees::shellLine, QStringLiteral("services info")}}},
        {QStringLiteral("restartValetServices"),
         {{Sees::shellLine, QStringLiteral("services restart dnsmasq")}, {Sees::shellLine, QStringLiteral("services restart nginx")}}},
        // The services' summary is read again from Homebrew after the stop.
        {QStringLiteral("stopValetServices"),
         {{Sees::shellLine, QStringLiteral("services stop nginx")}, {Sees::shellLine, QStringLiteral("services info")}}},
        {QStringLiteral("reloadKarstwellMenuInForeground"), {{Sees::shellLine, QStringLiteral("services info")}}},
        {QStringLiteral("openPrefs"), {{Sees::window, QStringLiteral("Preferences")}}},
        {QStringLiteral("checkForUpdates"), {{Sees::alert, QString()}}},
        {QStringLiteral("openAbout"), {{Sees::alert, QStringLiteral("About Karstwell")}}},
    };
    return rows;
}

// Items the table leaves out, with why: the process cannot end inside a test.
const QStringList notTriggered{QStringLiteral("terminateApp")};

std::vector<EntryPoint> entryPoints()
{
    std::vector<EntryPoint> all;
    for (const bool rich : {false, true})
        for (const auto& [name, effects] : statusMenuRows()) {
            QString gtestName = QString(name).remove(QLatin1Char('*'));
            gtestName.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
            all.push_back({(rich ? "RichMenu_" : "PlainMenu_") + gtestName.toStdString(), statusItem(rich, name), effects});
        }

    // A service's toggle in the rich menu's grid.
    all.push_back({"RichMenu_ServiceToggle_nginx",
                   [] {
                       QMenu* menu = MainMenu::shared().richMenu();
                       for (QAction* action : menu->actions())
                           if (auto* grid = qobject_cast<QWidgetAction*>(action); grid && grid->objectName() == QStringLiteral("servicesGridItem"))
                               if (auto* button = grid->defaultWidget()->findChild<QToolButton*>(QStringLiteral("service:nginx"))) {
                                   button->click();
                                   return true;
                               }
                       return false;
                   },
                   // Stopped when running, started when an earlier row stopped it.
                   {{Sees::shellPattern, QStringLiteral("services (stop|start) nginx$")}}});

    // The application menu, as every program window shows it.
    const std::vector<EntryPoint> appMenu = {
        {"AppMenu_About", appMenuItem(QStringLiteral("openAbout")), {{Sees::alert, QStringLiteral("About Karstwell")}}},
        {"AppMenu_Sites_AddLink", appMenuItem(QStringLiteral("addSiteLinkPressed")), {{Sees::window, QStringLiteral("DomainList")}}},
        {"AppMenu_Sites_Reload", appMenuItem(QStringLiteral("reloadDomainListPressed")),
         {{Sees::logLine, QStringLiteral("have been scanned")}}},
        {"AppMenu_Sites_Find", appMenuItem(QStringLiteral("focusSearchField")), {{Sees::window, QStringLiteral("DomainList")}}},
        {"AppMenu_Help", appMenuItem(QStringLiteral("Help")), {{Sees::browsed, QStringLiteral("http")}}},
    };
    all.insert(all.end(), appMenu.begin(), appMenu.end());

    // The karstwell:// commands, sent as a second start sends them, over the program's socket.
    const std::vector<EntryPoint> urls = {
        {"Url_list", url(QStringLiteral("karstwell://list")), {{Sees::window, QStringLiteral("DomainList")}}},
        {"Url_services_stop", url(QStringLiteral("karstwell://services/stop")), {{Sees::shellLine, QStringLiteral("services stop nginx")}}},
        {"Url_services_restart_all", url(QStringLiteral("karstwell://services/restart/all")),
         {{Sees::shellLine, QStringLiteral("services restart dnsmasq")}}},
        {"Url_services_restart_nginx", url(QStringLiteral("karstwell://services/restart/nginx")),
         {{Sees::shellLine, QStringLiteral("services restart nginx")}}},
        {"Url_services_restart_php", url(QStringLiteral("karstwell://services/restart/php")),
         {{Sees::shellLine, QStringLiteral("services restart php")}}},
        {"Url_services_restart_dnsmasq", url(QStringLiteral("karstwell://services/restart/dnsmasq")),
         {{Sees::shellLine, QStringLiteral("services restart dnsmasq")}}},
        {"Url_locate_config", url(QStringLiteral("karstwell://locate/config")), {{Sees::alert, folderNotShown}}},
        {"Url_locate_composer", url(QStringLiteral("karstwell://locate/composer")), {{Sees::alert, folderNotShown}}},
        {"Url_locate_valet", url(QStringLiteral("karstwell://locate/valet")), {{Sees::alert, folderNotShown}}},
        {"Url_phpinfo", url(QStringLiteral("karstwell://phpinfo")), {{Sees::alert, QStringLiteral("phpinfo() could not be shown")}}},
        {"Url_switch_php_8_3", url(QStringLiteral("karstwell://switch/php/8.3")), {{Sees::shellLine, QStringLiteral("php@8.3")}}},
        {"Url_switch_php_9_9", url(QStringLiteral("karstwell://switch/php/9.9")), {{Sees::alert, QStringLiteral("9.9")}}},
        {"Url_bogus", url(QStringLiteral("karstwell://bogus/acceptance")),
         {{Sees::logLine, QStringLiteral("karstwell://bogus/acceptance is not a command")}}},
    };
    all.insert(all.end(), urls.begin(), urls.end());

    // The selected site's context menu. The demo machine's site folders are not on this computer:
    // the user is told so, as the Locate items tell it, rather than handed a terminal or a file
    // manager in nowhere.
    const Effect terminal{Sees::alert, QStringLiteral("The folder could not be opened in a terminal")};
    const std::vector<EntryPoint> domainMenu = {
        {"DomainMenu_OpenInTerminal", domainMenuItem(QStringLiteral("openInTerminal")), {terminal}},
        {"DomainMenu_Key_T_OpenInTerminal", domainMenuItem(QStringLiteral("openInTerminal"), Qt::Key_T), {terminal}},
        {"DomainMenu_Key_F_OpenInFinder", domainMenuItem(QStringLiteral("openInFinder"), Qt::Key_F), {{Sees::alert, folderNotShown}}},
        {"DomainMenu_Key_B_OpenInBrowser", domainMenuItem(QStringLiteral("openInBrowser"), Qt::Key_B), {{Sees::opened, QStringLiteral("http")}}},
    };
    all.insert(all.end(), domainMenu.begin(), domainMenu.end());

    // Key equivalents the rich status menu shows, pressed while it is open.
    const std::vector<EntryPoint> keys = {
        {"Key_CtrlComma_Preferences", keyInOpenMenu(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)),
         {{Sees::window, QStringLiteral("Preferences")}}},
        {"Key_CtrlL_DomainList", keyInOpenMenu(QKeyCombination(Qt::ControlModifier, Qt::Key_L)),
         {{Sees::window, QStringLiteral("DomainList")}}},
        {"Key_CtrlM_VersionManager", keyInOpenMenu(QKeyCombination(Qt::ControlModifier, Qt::Key_M)),
         {{Sees::window, QStringLiteral("PhpVersionManager")}}},
        {"Key_CtrlE_ExtensionManager", keyInOpenMenu(QKeyCombination(Qt::ControlModifier, Qt::Key_E)),
         {{Sees::window, QStringLiteral("PhpExtensionManager")}}},
        {"Key_CtrlV_LocateValet", keyInOpenMenu(QKeyCombination(Qt::ControlModifier, Qt::Key_V)),
         {{Sees::alert, folderNotShown}}},
        {"Key_2_SwitchTo83", keyInOpenMenu(QKeyCombination(Qt::NoModifier, Qt::Key_2)), {{Sees::shellLine, QStringLiteral("php@8.3")}}},
    };
    all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

class EntryPoints : public ::testing::TestWithParam<EntryPoint>
{
protected:
    void SetUp() override { RunningProgram::shared().settle(); }
    void TearDown() override { RunningProgram::shared().settle(); }
};

} // namespace

TEST_P(EntryPoints, ReachesWhatTheUserSees)
{
    const EntryPoint& entry = GetParam();
    // A switch to 8.3 is seen only when 8.3 is not linked already (an earlier row may have linked it).
    for (const Effect& effect : entry.effects)
        if (effect.kind == Sees::shellLine && effect.text == QStringLiteral("php@8.3"))
            RunningProgram::shared().link(QStringLiteral("8.4"));
    const Snapshot before = Snapshot::take();
    ASSERT_TRUE(entry.reach()) << entry.name << ": the entry point is not there";
    for (const Effect& effect : entry.effects)
        EXPECT_TRUE(kwtest::spinUntil([&] { return seen(effect, before); }, 15000))
            << entry.name << " reached nothing the user sees: expected " << qPrintable(describe(effect));
}

INSTANTIATE_TEST_SUITE_P(Karstwell, EntryPoints, ::testing::ValuesIn(entryPoints()),
                         [](const ::testing::TestParamInfo<EntryPoint>& info) { return info.param.name; });

// The table holds every item both status menus show on the demo machine.
TEST(EntryPointTable, CoversEveryStatusMenuItem)
{
    RunningProgram::shared().settle();
    for (QMenu* menu : {MainMenu::shared().statusMenu(), MainMenu::shared().richMenu()}) {
        QStringList names;
        namesIn(menu, names);
        EXPECT_FALSE(names.isEmpty());
        for (const QString& name : names) {
            if (notTriggered.contains(name))
                continue;
            bool covered = false;
            for (const auto& row : statusMenuRows()) {
                const QString& pattern = row.first;
                covered = covered || (pattern.endsWith(QLatin1Char('*')) ? name.startsWith(pattern.chopped(1)) : name == pattern) ||
                          (name.startsWith(QStringLiteral("switchToPhpVersion:")) && pattern.startsWith(QStringLiteral("switchToPhpVersion:")));
            }
            EXPECT_TRUE(covered) << qPrintable(menu->objectName()) << " shows " << qPrintable(name) << ", which no row tries";
        }
    }
}

// Every window of the program shows the application menu, with the same menus as the model.
TEST(ApplicationMenu, EveryProgramWindowHasItsBarAndTheEditMenuHoldsOnlyQtsCommands)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    ASSERT_TRUE(statusItem(true, QStringLiteral("openPrefs"))());
    ASSERT_TRUE(statusItem(true, QStringLiteral("openDomainList"))());
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindowNamed(QStringLiteral("Preferences")) && visibleWindowNamed(QStringLiteral("DomainList")); }));
    QMenu* model = AppMenu::mainMenu();
    ASSERT_TRUE(model);
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() != Qt::Window || qobject_cast<QMenu*>(window))
            continue;
        ++windows;
        auto* bar = window->findChild<QMenuBar*>(QStringLiteral("WindowMenuBar"));
        ASSERT_TRUE(bar) << qPrintable(window->objectName()) << " has no application menu";
        EXPECT_EQ(bar->actions(), model->actions());
        EXPECT_TRUE(bar->isVisible());
    }
    EXPECT_GE(windows, 2);

    QStringList edit;
    for (QAction* action : model->actions().at(2)->menu()->actions())
        if (!action->isSeparator())
            edit << action->text();
    EXPECT_EQ(edit, (QStringList{QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                                 QStringLiteral("Paste"), QStringLiteral("Delete"), QStringLiteral("Select All")}));

    // The Edit menu works on the focused text field of a program window: the domain list's search.
    DomainListWindowController* list = DomainListWindowController::current();
    ASSERT_TRUE(list && list->searchField());
    QLineEdit* search = list->searchField();
    list->window()->activateWindow();
    search->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(kwtest::spinUntil([search] { return QApplication::focusWidget() == search; }, 5000));
    search->setText(QStringLiteral("acceptance"));
    ASSERT_TRUE(appMenuItem(QStringLiteral("selectAll"))());
    ASSERT_TRUE(appMenuItem(QStringLiteral("cut"))());
    EXPECT_EQ(search->text(), QString());
    ASSERT_TRUE(appMenuItem(QStringLiteral("paste"))());
    EXPECT_EQ(search->text(), QStringLiteral("acceptance"));
    ASSERT_TRUE(appMenuItem(QStringLiteral("undo"))());
    EXPECT_EQ(search->text(), QString());

    // Window > Close closes the active window.
    ASSERT_TRUE(appMenuItem(QStringLiteral("performClose"))());
    EXPECT_TRUE(kwtest::spinUntil([] { return !visibleWindowNamed(QStringLiteral("DomainList")); }));
    program.settle();
}

TEST(ApplicationMenu, TheAboutBoxNamesTheProgramItsVersionAndBuild)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    const Snapshot before = Snapshot::take();
    ASSERT_TRUE(appMenuItem(QStringLiteral("openAbout"))());
    ASSERT_TRUE(kwtest::spinUntil([&] { return program.alerts.size() > before.alerts; }));
    const KwAlertRequest& about = program.alerts.last();
    EXPECT_EQ(about.subtitle, QStringLiteral("Karstwell"));
    EXPECT_TRUE(about.description.contains(App::shortVersion())) << qPrintable(about.description);
    EXPECT_TRUE(about.description.contains(QStringLiteral("build ") + App::bundleVersion())) << qPrintable(about.description);
    EXPECT_EQ(QCoreApplication::applicationVersion(), App::shortVersion());
}

// The application menu's keys work in whichever program window is active.
TEST(ApplicationMenu, ItsShortcutsWorkInTheActiveProgramWindow)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    ASSERT_TRUE(statusItem(true, QStringLiteral("openPrefs"))());
    QWidget* preferences = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->findChild<QMenuBar*>(QStringLiteral("WindowMenuBar")) &&
                App::shared().openWindows().contains(QStringLiteral("Preferences")))
                preferences = window;
        return preferences != nullptr;
    }));
    preferences->activateWindow();
    ASSERT_TRUE(kwtest::spinUntil([&] { return QApplication::activeWindow() == preferences; }, 5000));

    // Ctrl+F in the settings window: the domain list opens with its search field focused.
    QTest::keyClick(preferences, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindowNamed(QStringLiteral("DomainList")); }));
    DomainListWindowController* list = DomainListWindowController::current();
    ASSERT_TRUE(list);
    list->window()->activateWindow();
    ASSERT_TRUE(kwtest::spinUntil([&] { return QApplication::activeWindow() == list->window(); }, 5000));

    // Ctrl+R in the domain list reloads it from Valet; Ctrl+W closes it.
    const Snapshot before = Snapshot::take();
    QTest::keyClick(list->window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(kwtest::spinUntil([&] { return seen({Sees::logLine, QStringLiteral("have been scanned")}, before); }));
    QTest::keyClick(list->window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(kwtest::spinUntil([] { return !visibleWindowNamed(QStringLiteral("DomainList")); }));
    program.settle();
}

// Restarts and phpinfo() show the busy state from the moment they are chosen until they end.
TEST(StatusMenuWork, LongActionsShowTheirBusyStateWhileTheyRun)
{
    RunningProgram& program = RunningProgram::shared();
    for (const char* name : {"restartNginx", "restartPhpFpm", "restartDnsMasq", "openPhpInfo"}) {
        program.settle();
        ASSERT_FALSE(program.container->phpEnvs->isBusy());
        // Seen as it begins: an action that fails at once (the demo's phpinfo page) may have
        // ended its busy state again by the time the click returns.
        bool wasBusy = false;
        PhpEnvironments* envs = program.container->phpEnvs.get();
        const QMetaObject::Connection watch = QObject::connect(envs, &PhpEnvironments::busyChanged, envs, [&] {
            wasBusy = wasBusy || envs->isBusy();
        });
        ASSERT_TRUE(statusItem(true, QString::fromLatin1(name))()) << name;
        QObject::disconnect(watch);
        EXPECT_TRUE(wasBusy) << name << " showed no busy state";
        EXPECT_TRUE(kwtest::spinUntil([&] { return !program.container->phpEnvs->isBusy(); })) << name << " stayed busy";
    }
    program.settle();
}
