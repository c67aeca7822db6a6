// The README's walk on the demo machine, done by hand through the program's own widgets: the
// switch in the status menu, the domain list with a link chosen in the folder chooser and a proxy,
// and the onboarding wizard to ready through scripts/run.sh's own wait. Beside it, what a newcomer
// meets next: the version manager, the update check, the lite mode's wizard and a second start.
#include "PrivateDisplay.h"
#include "RunningProgram.h"

#include "app/App.h"
#include "app/LaunchServices.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "domains/AddProxySheet.h"
#include "domains/AddSiteSheet.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "domains/FolderChooserDialog.h"
#include "domains/SelectDomainTypeSheet.h"
#include "menu/AppMenu.h"
#include "menu/MainMenu.h"
#include "php/installations/PhpEnvironments.h"
#include "support/RunTask.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"
#include "windows/versions/PhpVersionManagerModel.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <gtest/gtest.h>

using acceptance::RunningProgram;

namespace {

QAction* namedIn(QMenu* menu, const QString& name)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name)
            return action;
        if (QAction* inner = namedIn(action->menu(), name))
            return inner;
    }
    return nullptr;
}

// Every text the open menu shows, its rows' labels included.
QString menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        if (auto* row = qobject_cast<QWidgetAction*>(action); row && row->defaultWidget()) {
            if (auto* label = qobject_cast<QLabel*>(row->defaultWidget()))
                texts << label->text();
            for (QLabel* label : row->defaultWidget()->findChildren<QLabel*>())
                texts << label->text();
        }
    }
    return texts.join(QLatin1Char('\n'));
}

bool logHas(const QString& text)
{
    for (const QString& line : RunningProgram::shared().log->lines())
        if (line.contains(text))
            return true;
    return false;
}

// A click in the middle of a row of the tree, as the user selects it.
void clickRow(QTreeView* tree, const QModelIndex& index)
{
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
}

QModelIndex childNamed(QTreeView* tree, const QModelIndex& parent, const QString& name)
{
    QAbstractItemModel* model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString() == name)
            return model->index(row, 0, parent);
    return {};
}

DomainListWindowController* openDomainListWithCtrlL()
{
    MainMenu::shared().clickStatusItem();
    QMenu* menu = MainMenu::shared().richMenu();
    if (!kwtest::spinUntil([menu] { return menu->isVisible(); }, 5000))
        return nullptr;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
    QApplication::sendEvent(menu, &press);
    kwtest::spinUntil([] { return DomainListWindowController::current() && DomainListWindowController::current()->window()->isVisible(); }, 10000);
    return DomainListWindowController::current();
}

// The toolbar's Add Link button, then the kind of domain.
QDialog* addThroughTheToolbar(DomainListWindowController* controller, const char* kind)
{
    auto* toolbar = controller->window()->findChild<QToolBar*>(QStringLiteral("domainListToolbar"));
    QAction* add = toolbar ? toolbar->findChild<QAction*>(QStringLiteral("domainListAddLink")) : nullptr;
    if (!add)
        return nullptr;
    add->trigger();
    if (!kwtest::spinUntil([&] { return qobject_cast<SelectDomainTypeSheet*>(controller->sheet()) != nullptr; }, 5000))
        return nullptr;
    controller->sheet()->findChild<QPushButton*>(QString::fromLatin1(kind))->click();
    kwtest::spinUntil([&] { return controller->sheet() && !qobject_cast<SelectDomainTypeSheet*>(controller->sheet()); }, 5000);
    return controller->sheet();
}

// The demo's domains as shipped, whatever an earlier test added: new-app not linked, no proxy api.
void domainsAsShipped(RunningProgram& program)
{
    Valet& valet = *program.container->valet;
    ValetInteractor& interactor = ValetInteractor::shared(program.container.get());
    kwtest::runTask(valet.reloadSites());
    for (const auto& site : QList(valet.sites))
        if (site->name == QStringLiteral("new-app") && site->getListableKind() == QLatin1String("linked"))
            kwtest::runTask(interactor.unlink(site));
    for (const auto& proxy : QList(valet.proxies))
        if (proxy->domain == QStringLiteral("api"))
            kwtest::runTask(interactor.remove(proxy));
    kwtest::runTask(valet.reloadSites());
}

} // namespace

// Steps 1 and 2: the menu's switch, then Ctrl+L, Add Link with ~/Projects/new-app chosen in the
// folder chooser, and the proxy api; both rows appear and Valet's files are written.
TEST(ReadmeWalk, Steps1And2ByHandThroughTheMenuTheDomainListAndTheFolderChooser)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    domainsAsShipped(program);
    program.link(QStringLiteral("8.4"));

    // 1. Open the menu and choose "Switch to PHP 8.3".
    MainMenu& menu = MainMenu::shared();
    menu.clickStatusItem();
    QMenu* rich = menu.richMenu();
    ASSERT_TRUE(kwtest::spinUntil([rich] { return rich->isVisible(); }, 5000));
    QAction* switchTo = namedIn(rich, QStringLiteral("switchToPhpVersion:8.3"));
    ASSERT_TRUE(switchTo && switchTo->isEnabled());
    EXPECT_TRUE(switchTo->text().startsWith(QStringLiteral("Switch to PHP 8.3"))) << qPrintable(switchTo->text());
    switchTo->trigger();
    EXPECT_TRUE(kwtest::spinUntil([] { return logHas(QStringLiteral("Switched to PHP 8.3: PHP 8.3.19 is now linked.")); }, 30000));
    EXPECT_TRUE(kwtest::spinUntil([&] { return menu.iconText() == QStringLiteral("8.3"); }, 10000)) << qPrintable(menu.iconText());
    program.settle();
    menu.clickStatusItem();
    rich = menu.richMenu();
    ASSERT_TRUE(kwtest::spinUntil([rich] { return rich->isVisible(); }, 5000));
    EXPECT_TRUE(menuTexts(rich).contains(QStringLiteral("Linked: PHP 8.3.19"), Qt::CaseInsensitive)) << qPrintable(menuTexts(rich));
    EXPECT_TRUE(kwtest::spinUntil([&] { return menuTexts(menu.richMenu()).contains(QStringLiteral("PHP@8.3"), Qt::CaseInsensitive); }, 10000))
        << "the grid does not show php@8.3:\n" << qPrintable(menuTexts(menu.richMenu()));
    const QStringList lines = program.shell->lines();
    EXPECT_FALSE(lines.filter(QStringLiteral("brew unlink")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("brew link php@8.3")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("brew services")).isEmpty());
    menu.closeStatusMenu();

    // 2. Ctrl+L; Add Link; the folder ~/Projects/new-app chosen in the chooser, row by row.
    DomainListWindowController* controller = openDomainListWithCtrlL();
    ASSERT_TRUE(controller);
    auto* chooser = qobject_cast<FolderChooserDialog*>(addThroughTheToolbar(controller, "createLink"));
    ASSERT_TRUE(chooser) << "Add Link opened no chooser of the demo machine's folders";
    ASSERT_TRUE(kwtest::spinUntil([chooser] { return chooser->isVisible(); }, 5000));
    QTreeView* tree = chooser->tree();
    EXPECT_EQ(chooser->pathField()->text(), QStringLiteral("~"));
    const QModelIndex home = tree->currentIndex();
    const QModelIndex projects = childNamed(tree, home, QStringLiteral("Projects"));
    ASSERT_TRUE(projects.isValid()) << "the demo's home shows no Projects folder";
    clickRow(tree, projects);
    tree->expand(projects);
    const QModelIndex newApp = childNamed(tree, projects, QStringLiteral("new-app"));
    ASSERT_TRUE(newApp.isValid());
    clickRow(tree, newApp);
    EXPECT_EQ(chooser->pathField()->text(), QStringLiteral("~/Projects/new-app"));
    chooser->chooseButton()->click();
    ASSERT_TRUE(kwtest::spinUntil([&] { return qobject_cast<AddSiteSheet*>(controller->sheet()) != nullptr; }, 5000));
    auto* linkSheet = qobject_cast<AddSiteSheet*>(controller->sheet());
    EXPECT_EQ(linkSheet->path, QStringLiteral("/Users/user/Projects/new-app"));
    linkSheet->nameField()->selectAll();
    QTest::keyClicks(linkSheet->nameField(), QStringLiteral("new-app"));
    ASSERT_TRUE(linkSheet->createButton()->isEnabled());
    linkSheet->createButton()->click();
    Valet& valet = *program.container->valet;
    const auto linked = [&] {
        for (const auto& site : valet.sites)
            if (site->name == QStringLiteral("new-app") && site->getListableKind() == QLatin1String("linked"))
                return true;
        return false;
    };
    EXPECT_TRUE(kwtest::spinUntil(linked, 15000)) << "no linked row new-app";
    EXPECT_FALSE(program.shell->lines().filter(QStringLiteral("cd /Users/user/Projects/new-app && /opt/homebrew/bin/valet link new-app")).isEmpty());
    EXPECT_TRUE(program.files().contains(QStringLiteral("/Users/user/.config/valet/Sites/new-app")));
    for (const KwAlertRequest& alert : program.alerts)
        EXPECT_FALSE(alert.title.contains(QStringLiteral("not linked"))) << qPrintable(alert.subtitle);

    // The proxy api to http://127.0.0.1:8000.
    auto* proxySheet = qobject_cast<AddProxySheet*>(addThroughTheToolbar(controller, "createProxy"));
    ASSERT_TRUE(proxySheet);
    QTest::keyClicks(proxySheet->nameField(), QStringLiteral("api"));
    proxySheet->subjectField()->selectAll(); // the field starts with an example address
    QTest::keyClicks(proxySheet->subjectField(), QStringLiteral("http://127.0.0.1:8000"));
    ASSERT_TRUE(proxySheet->createButton()->isEnabled())
        << qPrintable(proxySheet->domainName() + QStringLiteral(" | ") + proxySheet->proxySubject() + QStringLiteral(" | ") +
                      proxySheet->validationError().value_or(QString()));
    proxySheet->createButton()->click();
    EXPECT_TRUE(kwtest::spinUntil([&] {
        for (const auto& proxy : valet.proxies)
            if (proxy->domain == QStringLiteral("api"))
                return true;
        return false;
    }, 15000)) << "no proxy row api";
    EXPECT_TRUE(program.files().contains(QStringLiteral("/Users/user/.config/valet/Nginx/api.test")));

    // The demo as it was for the other tests: new-app unlinked, the proxy removed, PHP 8.4.
    program.settle();
    domainsAsShipped(program);
    program.link(QStringLiteral("8.4"));
    program.settle();
}

// On the demo the version manager opens without a warning: Homebrew answers which versions are
// outdated, and the build is not called old while Check for updates says it is the latest. The
// version its tap offers is installed from the list and then listed as installed.
TEST(NewcomerMeets, TheVersionManagerWarnsOfNothingAgreesWithTheUpdateCheckAndInstalls)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    const qsizetype before = program.alerts.size();
    PhpVersionManagerWindowController* controller = PhpVersionManagerWindowController::show();
    ASSERT_TRUE(controller && controller->model());
    PhpVersionManagerModel* model = controller->model();
    ASSERT_TRUE(kwtest::spinUntil([&] { return !model->status.busy(); }, 30000));
    kwtest::spinFor(200);
    for (qsizetype i = before; i < program.alerts.size(); ++i)
        ADD_FAILURE() << "the version manager warned: " << qPrintable(program.alerts[i].title);

    // Check for updates says what the version manager implied: this is the latest version.
    const qsizetype beforeCheck = program.alerts.size();
    QAction* check = namedIn(MainMenu::shared().richMenu(), QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(check);
    check->trigger();
    ASSERT_TRUE(kwtest::spinUntil([&] { return program.alerts.size() > beforeCheck; }, 15000));
    EXPECT_EQ(program.alerts.last().title, localized(QStringLiteral("updater.alerts.is_latest_version.title")));

    // PHP 8.0, offered by the tap, installed from the list.
    std::optional<BrewPhpFormula> offered;
    for (const BrewPhpFormula& formula : model->formulae->phpVersions())
        if (formula.name == QStringLiteral("mirelkin/php/php@8.0"))
            offered = formula;
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->hasFormulaFile) << "the demo offers nothing to install";
    EXPECT_FALSE(offered->installedVersion);
    const qsizetype beforeInstall = program.alerts.size();
    kwtest::runTask(model->install(*offered));
    EXPECT_EQ(program.alerts.size(), beforeInstall) << qPrintable(program.alerts.last().title + QLatin1Char('\n') + program.alerts.last().description);
    EXPECT_TRUE(kwtest::spinUntil([&] { return program.container->phpEnvs->cachedPhpInstallations().contains(QStringLiteral("8.0")); }, 15000));

    // Removed again, for the other tests.
    for (const BrewPhpFormula& formula : model->formulae->phpVersions())
        if (formula.name == QStringLiteral("mirelkin/php/php@8.0"))
            offered = formula;
    kwtest::runTask(model->uninstall(*offered));
    program.settle();
}

// Without Valet start-up hides the Sites menu; the lite mode's Valet wizard, closed, leaves it so.
TEST(NewcomerMeets, TheLiteModesWizardLeavesTheSitesMenuStartUpHid)
{
    RunningProgram& program = RunningProgram::shared();
    program.settle();
    QAction* sites = AppMenu::sitesMenuItem();
    ASSERT_TRUE(sites);
    LaunchServices::shared().setSitesMenuVisible(false);
    program.confirmNext = 1; // "Install Valet" in the lite mode's explanation
    const qsizetype linesBefore = program.shell->lines().size();
    MainMenu::shared().openLiteModeInfo();
    QWidget* wizard = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == QStringLiteral("OnboardingWizardWindow"))
                wizard = window;
        return wizard != nullptr;
    }, 10000));
    QMenu* bar = AppMenu::mainMenu();
    for (QAction* item : bar->actions().mid(1))
        EXPECT_FALSE(item->isVisible()) << qPrintable(item->text());
    // Closed at once, while it is still looking at the machine; its look goes on to its last
    // line (the developer tools) with nothing of the closed window left to reach.
    wizard->close();
    ASSERT_TRUE(kwtest::spinUntil([&] { return !wizard->isVisible(); }, 5000));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !program.shell->lines().mid(linesBefore).filter(QStringLiteral("xcode-select -p")).isEmpty(); }, 10000));
    program.settle();
    EXPECT_FALSE(sites->isVisible()) << "the Sites menu came back without Valet";
    for (QAction* item : bar->actions()) {
        if (item != sites) {
            EXPECT_TRUE(item->isVisible()) << qPrintable(item->text());
        }
    }
    LaunchServices::shared().setSitesMenuVisible(true);
}

#ifdef KW_PROGRAM_PATH
namespace {

// The built program, by the way a user starts it, on a private display; driven with the keys a
// user presses (xdotool), since its widgets are in another process.
class ByHand
{
public:
    ByHand()
    {
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "bash"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing = QString::fromLatin1(tool);
    }
    QString missing;

    QProcessEnvironment environment(const QString& home, const QString& display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"KARSTWELL_TEST_RUN", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!sanitizer.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), QString(sanitizer).replace(QStringLiteral("strict_string_checks=1"),
                                                                                  QStringLiteral("strict_string_checks=0")));
        return env;
    }

    static QString run(const QString& display, const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(env);
        tool.start(arguments.first(), arguments.mid(1));
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // The program's own windows that wait for the user (its tray icon and menus are not), newest last.
    static QStringList windows(const QString& display)
    {
        QStringList found;
        for (const QString& id : run(display, {QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--classname"), QStringLiteral("karstwell")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (run(display, {QStringLiteral("xprop"), QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains(QStringLiteral("OVERRIDE")))
                continue;
            if (!run(display, {QStringLiteral("xdotool"), QStringLiteral("getwindowname"), id}).trimmed().isEmpty())
                found << id;
        }
        return found;
    }

    // Return, pressed in the newest of the program's windows.
    static bool pressReturn(const QString& display)
    {
        const QStringList open = windows(display);
        if (open.isEmpty())
            return false;
        run(display, {QStringLiteral("xdotool"), QStringLiteral("windowfocus"), QStringLiteral("--sync"), open.last(),
                      QStringLiteral("key"), QStringLiteral("Return")});
        return true;
    }
};

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// Step 3: scripts/run.sh on the Mac before PHP. It sees the wizard's window and waits, without
// ending the program; the wizard is answered with the keys a user presses (each step's primary
// button, the administrator's approval) until run.sh sees the ready line itself.
TEST(ReadmeWalk, Step3TheWizardToReadyThroughRunShsOwnWait)
{
    ByHand hand;
    if (!hand.missing.isEmpty())
        GTEST_SKIP() << qPrintable(hand.missing) << " is not installed";
    acceptance::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString build = scratch.filePath(QStringLiteral("build"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(build + QStringLiteral("/Karstwell")));
    // The program the tests built, in a build folder of the test's own (run.sh writes its log there).
    ASSERT_TRUE(QFile::link(QStringLiteral(KW_PROGRAM_PATH), build + QStringLiteral("/Karstwell/karstwell")));

    QProcessEnvironment env = hand.environment(home, display.name());
    env.insert(QStringLiteral("KARSTWELL_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("KARSTWELL_BUILD_DIR"), build);
    env.insert(QStringLiteral("KARSTWELL_READY_WAIT"), QStringLiteral("5"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setWorkingDirectory(home);
    QByteArray output;
    QObject::connect(&script, &QProcess::readyRead, &script, [&] { output += script.readAll(); });
    script.start(QStringLiteral("bash"), {QStringLiteral(KW_SOURCE_DIR) + QStringLiteral("/scripts/run.sh"),
                                          QStringLiteral("--configuration::/demo-machine-without-php.json")});
    ASSERT_TRUE(script.waitForStarted(10000));
    const auto ending = qScopeGuard([&] { stop(script); });

    ASSERT_TRUE(kwtest::spinUntil([&] { return output.contains("Karstwell shows a window") || script.state() == QProcess::NotRunning; }, 60000))
        << output.toStdString();
    ASSERT_EQ(script.state(), QProcess::Running) << output.toStdString();
    EXPECT_TRUE(output.contains("Determined onboarding flow: wizard")) << output.toStdString();
    // Past run.sh's wait, the wizard is still there for the user.
    kwtest::spinFor(6000);
    ASSERT_EQ(script.state(), QProcess::Running) << output.toStdString();
    EXPECT_FALSE(output.contains("did not become ready")) << output.toStdString();
    ASSERT_FALSE(ByHand::windows(display.name()).isEmpty()) << "the wizard is gone";

    // Return on each step: the introduction, PHP with Composer, Valet, its approval, ready.
    int presses = 0;
    while (!output.contains("Karstwell is running (log") && script.state() == QProcess::Running && presses < 15) {
        if (ByHand::pressReturn(display.name()))
            ++presses;
        kwtest::spinUntil([&] { return output.contains("Karstwell is running (log"); }, 1500);
    }
    EXPECT_TRUE(output.contains("Karstwell is ready to serve!")) << output.toStdString();
    EXPECT_TRUE(output.contains("Karstwell is running (log")) << "run.sh never saw the ready line:\n" << output.toStdString();
    EXPECT_TRUE(output.contains("Valet installed successfully!") || output.contains("valet")) << output.toStdString();
    EXPECT_EQ(script.state(), QProcess::Running) << output.toStdString();
}

// A second start keeps the answer to karstwell:// links (and every other setting): asked once,
// allowed with Return, not asked again after a restart.
TEST(NewcomerMeets, TwoStartsOnTheDemoKeepTheAnswerToKarstwellLinks)
{
    ByHand hand;
    if (!hand.missing.isEmpty())
        GTEST_SKIP() << qPrintable(hand.missing) << " is not installed";
    acceptance::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir home;
    const QProcessEnvironment env = hand.environment(home.path(), display.name());
    const auto startAndSendALink = [&](QByteArray& output, bool answer) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setWorkingDirectory(home.path());
        QObject::connect(&program, &QProcess::readyRead, &program, [&] { output += program.readAll(); });
        program.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("--cli")});
        if (!program.waitForStarted(10000) ||
            !kwtest::spinUntil([&] { return output.contains("Karstwell is ready to serve!") || program.state() == QProcess::NotRunning; }, 60000))
            return false;
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KW_PROGRAM_PATH), {QStringLiteral("karstwell://list")});
        second.waitForFinished(30000);
        // The question is answered with Return (its first button allows), until the answer is kept.
        const auto allowed = [&] {
            QFile settings(home.path() + QStringLiteral("/.config/karstwell/defaults.ini"));
            return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("allow_protocol_for_integrations=true");
        };
        if (answer && kwtest::spinUntil([&] { return output.contains("Prompting user..."); }, 15000))
            for (int tries = 0; tries < 10 && !allowed(); ++tries) {
                kwtest::spinUntil([&] { return !ByHand::windows(display.name()).isEmpty(); }, 5000);
                ByHand::pressReturn(display.name());
                kwtest::spinUntil(allowed, 3000);
            }
        // The second start's command is acted on (the domain list opens) or refused.
        kwtest::spinUntil([&] { return output.contains("has been disabled") || !ByHand::windows(display.name()).isEmpty(); }, 10000);
        kwtest::spinFor(300);
        stop(program);
        return true;
    };
    QByteArray first, second;
    ASSERT_TRUE(startAndSendALink(first, true)) << first.toStdString();
    EXPECT_TRUE(first.contains("Prompting user...")) << first.toStdString();
    ASSERT_TRUE(startAndSendALink(second, false)) << second.toStdString();
    EXPECT_TRUE(second.contains("on the demonstration machine")) << second.toStdString();
    EXPECT_FALSE(second.contains("karstwell:// has been disabled")) << "the second start asked again or refused:\n"
                                                                      << second.toStdString();
}
#endif
