// The windows the status menu opens, used through their own buttons and fields on the program as
// main() binds it, and what the status menu shows afterwards: read again from the demo machine,
// which changed. The only seam besides the outside world's is the machine's Homebrew refusing a
// line, to see what the user is told when a toggle changes nothing.
#include "ProgramMenus.h"
#include "RunningProgram.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "menu/MainMenu.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "support/RunTask.h"
#include "ui/WindowCoordinator.h"
#include "windows/extensions/PhpExtensionManagerModel.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/ConfigManagerModel.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "windows/versions/PhpVersionManagerModel.h"
#include "windows/versions/PhpVersionManagerWindowController.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QTableView>
#include <QToolBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

using acceptance::RunningProgram;
using acceptance::clickStatusItem;
using acceptance::extensionItems;
using acceptance::findIn;
using acceptance::visibleWindow;

namespace {

// Every item text of a menu and its submenus.
void textsIn(QMenu* menu, QStringList& texts)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            textsIn(submenu, texts);
        else
            texts << action->text();
    }
}

QStringList plainMenuTexts()
{
    QStringList texts;
    textsIn(MainMenu::shared().statusMenu(), texts);
    return texts;
}

// The plain status menu's limits row ("Memory limit 512M · ..."), or nothing.
QString limitsRow()
{
    const QString label = localized(QStringLiteral("mi_memory_limit"));
    for (const QString& text : plainMenuTexts())
        if (text.startsWith(label + QLatin1Char(' ')))
            return text;
    return QString();
}

QString linkedVersion()
{
    const auto& install = RunningProgram::shared().container->phpEnvs->currentInstall();
    return install && install->version ? install->version->shortText() : QString();
}

bool fileChangedBelow(const FakeFiles& before, const QString& folder)
{
    const FakeFiles now = RunningProgram::shared().files();
    for (auto it = now.begin(); it != now.end(); ++it)
        if (it.key().contains(folder) && before.value(it.key()) != it.value())
            return true;
    return false;
}

class WindowButtons : public acceptance::SettledProgram
{
};

} // namespace

// A new memory limit typed into the limits editor is written to the linked PHP's ini files, and
// the status menu's limits row shows it, as PHP now reports it.
TEST_F(WindowButtons, ALimitTypedInTheEditorIsSavedAndTheStatusMenusLimitsRowShowsIt)
{
    RunningProgram& program = RunningProgram::shared();
    const QString shownBefore = limitsRow();
    ASSERT_FALSE(shownBefore.isEmpty()) << qPrintable(plainMenuTexts().join(QLatin1Char('\n')));
    const QString value = shownBefore.contains(QStringLiteral(" 768M")) ? QStringLiteral("640") : QStringLiteral("768");
    const FakeFiles filesBefore = program.files();

    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpConfigEditor")));
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindow(QStringLiteral("ConfigManagerWindow")) != nullptr; }));
    auto* controller = WindowCoordinator::shared().controller<PhpConfigManagerWindowController>();
    ASSERT_TRUE(controller && controller->model());
    ASSERT_TRUE(kwtest::spinUntil([&] { return controller->model()->isLoaded(); }));
    QWidget* window = visibleWindow(QStringLiteral("ConfigManagerWindow"));
    QWidget* row = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] { return (row = window->findChild<QWidget*>(QStringLiteral("memory_limit"))) != nullptr; }));
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("numberField"));
    ASSERT_TRUE(field);
    ByteLimitModel* memory = controller->model()->rows().value(0);
    ASSERT_TRUE(memory);
    ASSERT_EQ(memory->unit(), ByteLimitModel::UnitOption::megabyte) << qPrintable(memory->numberText());

    field->selectAll();
    QTest::keyClicks(field, value);
    EXPECT_EQ(memory->numberText(), value);
    EXPECT_TRUE(memory->savePending()) << "typing schedules no save";
    EXPECT_TRUE(kwtest::spinUntil([&] { return fileChangedBelow(filesBefore, QStringLiteral("/etc/php/")); }, 15000))
        << "the limit was not written";
    EXPECT_TRUE(kwtest::spinUntil([&] { return limitsRow().startsWith(localized(QStringLiteral("mi_memory_limit")) + QLatin1Char(' ') + value + QLatin1Char('M')); }, 15000))
        << "the status menu still shows: " << qPrintable(limitsRow());
    EXPECT_TRUE(memory->error().isEmpty()) << qPrintable(memory->error());
}

// The extension manager's Install button runs the demo machine's install with progress; the
// extension then appears in the status menu's list, read from the machine.
TEST_F(WindowButtons, AnExtensionInstalledFromTheManagerAppearsInTheStatusMenusList)
{
    RunningProgram& program = RunningProgram::shared();
    // The demo machine's extension installs update what the linked php binary lists only for the
    // version it starts with linked (8.4); another row may have linked 8.3.
    program.link(QStringLiteral("8.4"));
    const QString version = linkedVersion();
    ASSERT_FALSE(version.isEmpty());

    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpExtensionManager")));
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindow(QStringLiteral("PhpExtensionManagerWindow")) != nullptr; }));
    auto* controller = WindowCoordinator::shared().controller<PhpExtensionManagerWindowController>();
    ASSERT_TRUE(controller && controller->model());
    PhpExtensionManagerModel* model = controller->model();
    ASSERT_TRUE(kwtest::spinUntil([&] { return !model->manager.isLoading() && model->manager.phpVersion() == version; }));
    // An extension the demo machine can install for the linked version and does not have yet.
    QString name;
    for (const BrewPhpExtension& extension : model->manager.extensions())
        if (!extension.isInstalled && name.isEmpty() &&
            QStringList{QStringLiteral("apcu"), QStringLiteral("igbinary"), QStringLiteral("mailparse"), QStringLiteral("redis"),
                        QStringLiteral("swoole")}.contains(extension.name))
            name = extension.name;
    ASSERT_FALSE(name.isEmpty()) << "the demo machine offers no extension to install";
    ASSERT_TRUE(extensionItems().filter(QRegularExpression(QLatin1Char('^') + name + QStringLiteral(" \\("))).isEmpty());
    QStringList progress;
    // Connected for this test only: the model outlives it, and so would a connection to it.
    QObject listening;
    QObject::connect(&model->status, &BusyStatus::changed, &listening, [&] {
        if (model->status.busy() && (progress.isEmpty() || progress.last() != model->status.title()))
            progress << model->status.title();
    });

    QWidget* window = visibleWindow(QStringLiteral("PhpExtensionManagerWindow"));
    QPushButton* install = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        QWidget* row = window->findChild<QWidget*>(QStringLiteral("extension:") + name);
        install = row ? row->findChild<QPushButton*>(QStringLiteral("actionButton")) : nullptr;
        return install && install->isVisible() && install->isEnabled();
    }));
    ASSERT_EQ(install->text(), localized(QStringLiteral("varozu.buttons.install")));
    const qsizetype linesBefore = program.shell->lines().size();
    install->click();
    const QString formula = QStringLiteral(" install ") + name + QLatin1Char('@') + version;
    EXPECT_TRUE(kwtest::spinUntil([&] { return program.shell->lines().mid(linesBefore).filter(formula).size() == 1; }, 15000))
        << qPrintable(program.shell->lines().mid(linesBefore).join(QLatin1Char('\n')));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !model->status.busy() && !program.container->phpEnvs->isBusy(); }, 30000));
    EXPECT_TRUE(progress.contains(localized(QStringLiteral("varozu.steps.wait")))) << qPrintable(progress.join(QLatin1Char('|')));
    EXPECT_GE(progress.size(), 2) << "the install showed no progress: " << qPrintable(progress.join(QLatin1Char('|')));
    EXPECT_TRUE(kwtest::spinUntil([&] { return extensionItems().filter(QRegularExpression(QLatin1Char('^') + name + QStringLiteral(" \\("))).size() == 1; }, 15000))
        << "the status menu lists: " << qPrintable(extensionItems().join(QLatin1Char('|')));
    EXPECT_TRUE(kwtest::spinUntil([&] {
        QWidget* row = window->findChild<QWidget*>(QStringLiteral("extension:") + name);
        auto* button = row ? row->findChild<QPushButton*>(QStringLiteral("actionButton")) : nullptr;
        return button && button->text() == localized(QStringLiteral("varozu.buttons.uninstall"));
    })) << "the manager does not show " << qPrintable(name) << " as installed";

    // The extension goes again through the manager's own button (confirmed): the machine is left
    // as the next test, or this one run again, finds it.
    QPushButton* uninstall = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        QWidget* row = window->findChild<QWidget*>(QStringLiteral("extension:") + name);
        uninstall = row ? row->findChild<QPushButton*>(QStringLiteral("actionButton")) : nullptr;
        return uninstall && uninstall->isVisible() && uninstall->isEnabled() && !model->status.busy();
    }));
    program.confirmNext = 1;
    uninstall->click();
    EXPECT_TRUE(kwtest::spinUntil([&] { return extensionItems().filter(QRegularExpression(QLatin1Char('^') + name + QStringLiteral(" \\("))).isEmpty(); }, 15000))
        << "the status menu still lists: " << qPrintable(extensionItems().join(QLatin1Char('|')));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !model->status.busy() && !program.container->phpEnvs->isBusy(); }, 30000));
    program.confirmNext = 0;
}

// A service's toggle in the grid that Homebrew does not carry out leaves the service as it was:
// the user is told so in an alert, and the toggle shows its busy state while it runs.
TEST_F(WindowButtons, AGridToggleThatLeavesTheServiceUnchangedShowsAnAlert)
{
    RunningProgram& program = RunningProgram::shared();
    program.shell->refuse(QStringLiteral("services stop dnsmasq"), {QString(), QStringLiteral("Error: Failure while executing; `/bin/launchctl bootout` exited with 5.\n")});
    program.shell->refuse(QStringLiteral("services start dnsmasq"), {QString(), QStringLiteral("Error: Failure while executing; `/bin/launchctl bootstrap` exited with 5.\n")});
    QToolButton* toggle = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QAction* action : MainMenu::shared().richMenu()->actions())
            if (auto* grid = qobject_cast<QWidgetAction*>(action); grid && grid->objectName() == QStringLiteral("servicesGridItem"))
                toggle = grid->defaultWidget()->findChild<QToolButton*>(QStringLiteral("service:dnsmasq"));
        return toggle && toggle->isEnabled();
    })) << "the grid has no dnsmasq toggle";
    const QString wasShown = toggle->text();
    const qsizetype alertsBefore = program.alerts.size();
    const qsizetype linesBefore = program.shell->lines().size();
    toggle->click();
    EXPECT_TRUE(kwtest::spinUntil([&] {
        for (QAction* action : MainMenu::shared().richMenu()->actions())
            if (auto* grid = qobject_cast<QWidgetAction*>(action); grid && grid->objectName() == QStringLiteral("servicesGridItem"))
                if (auto* button = grid->defaultWidget()->findChild<QToolButton*>(QStringLiteral("service:dnsmasq")))
                    return !button->isEnabled() && button->text() == QStringLiteral("…");
        return false;
    }, 5000)) << "the toggle showed no busy state";
    EXPECT_TRUE(kwtest::spinUntil([&] { return program.shell->lines().mid(linesBefore).filter(QStringLiteral("services ")).size() > 0; }));
    ASSERT_TRUE(kwtest::spinUntil([&] { return program.alerts.size() > alertsBefore; }, 15000)) << "no alert was shown";
    const KwAlertRequest& alert = program.alerts.last();
    EXPECT_TRUE(alert.title.startsWith(QStringLiteral("dnsmasq could not be "))) << qPrintable(alert.title);
    EXPECT_TRUE(alert.subtitle.contains(QStringLiteral("Homebrew still reports dnsmasq as "))) << qPrintable(alert.subtitle);
    // Not toggled: the grid shows the service as before.
    EXPECT_TRUE(kwtest::spinUntil([&] {
        for (QAction* action : MainMenu::shared().richMenu()->actions())
            if (auto* grid = qobject_cast<QWidgetAction*>(action); grid && grid->objectName() == QStringLiteral("servicesGridItem"))
                if (auto* button = grid->defaultWidget()->findChild<QToolButton*>(QStringLiteral("service:dnsmasq")))
                    return button->isEnabled() && button->text() == wasShown;
        return false;
    }));
}

namespace {

QAction* toolbarAction(QWidget* window, const QString& name)
{
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->objectName() == name)
                return action;
    return nullptr;
}

template <typename T> T* inVisibleWindow(const QString& windowName, const QString& childName)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == windowName)
            if (T* child = window->findChild<T*>(childName))
                return child;
    return nullptr;
}

} // namespace

// The domain list's toolbar: Add Link asks what to add, and a proxy typed into its sheet is made
// by Valet and listed; the search field narrows the list; Reload scans the sites again.
TEST_F(WindowButtons, TheDomainListsAddSearchAndReloadButtonsReachValetAndTheList)
{
    RunningProgram& program = RunningProgram::shared();
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openDomainList")));
    DomainListWindowController* controller = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        controller = DomainListWindowController::current();
        return controller && controller->window() && controller->window()->isVisible() && controller->list();
    }));
    QWidget* window = controller->window();
    QTableView* table = controller->list()->tableView();
    ASSERT_TRUE(table && table->model());
    ASSERT_TRUE(kwtest::spinUntil([&] { return table->model()->rowCount() > 1; }));
    const int allRows = table->model()->rowCount();

    // Add Link > Proxy > "api" to a local address > Create.
    QAction* add = toolbarAction(window, QStringLiteral("domainListAddLink"));
    ASSERT_TRUE(add);
    add->trigger();
    QPushButton* proxy = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* sheet : window->findChildren<QWidget*>(QStringLiteral("selectDomainTypeSheet")))
            if (sheet->isVisible())
                proxy = sheet->findChild<QPushButton*>(QStringLiteral("createProxy"));
        return proxy != nullptr;
    })) << "Add Link showed no choice";
    proxy->click();
    QWidget* sheet = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* candidate : window->findChildren<QWidget*>(QStringLiteral("addProxySheet")))
            if (candidate->isVisible())
                sheet = candidate;
        return sheet != nullptr;
    })) << "choosing a proxy showed no sheet";
    auto* subject = sheet->findChild<QLineEdit*>(QStringLiteral("proxySubject"));
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("domainName"));
    auto* create = sheet->findChild<QPushButton*>(QStringLiteral("create"));
    ASSERT_TRUE(subject && name && create);
    subject->selectAll();
    QTest::keyClicks(subject, QStringLiteral("http://127.0.0.1:8000"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("api"));
    ASSERT_TRUE(kwtest::spinUntil([&] { return create->isEnabled(); })) << "the sheet refuses a valid proxy: " << [&] {
        QStringList texts{name->text(), subject->text()};
        for (QLabel* label : sheet->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QStringLiteral(" | ")).toStdString();
    }();
    const qsizetype linesBefore = program.shell->lines().size();
    create->click();
    EXPECT_TRUE(kwtest::spinUntil([&] {
        return !program.shell->lines().mid(linesBefore).filter(QStringLiteral("valet proxy api http://127.0.0.1:8000")).isEmpty();
    })) << qPrintable(program.shell->lines().mid(linesBefore).join(QLatin1Char('\n')));
    EXPECT_TRUE(kwtest::spinUntil([&] { return table->model()->rowCount() == allRows + 1; }))
        << "the new proxy is not listed: " << table->model()->rowCount() << " rows";

    // The search narrows the list to the matching rows.
    QLineEdit* search = controller->searchField();
    ASSERT_TRUE(search);
    QTest::keyClicks(search, QStringLiteral("api"));
    EXPECT_TRUE(kwtest::spinUntil([&] { return table->model()->rowCount() > 0 && table->model()->rowCount() < allRows; }))
        << "the search did not narrow the list: " << table->model()->rowCount() << " of " << allRows;
    search->clear();
    EXPECT_TRUE(kwtest::spinUntil([&] { return table->model()->rowCount() == allRows + 1; }));

    // Reload scans the sites again.
    const qsizetype logBefore = program.log->lines().size();
    QAction* reload = toolbarAction(window, QStringLiteral("domainListReload"));
    ASSERT_TRUE(reload);
    reload->trigger();
    EXPECT_TRUE(kwtest::spinUntil([&] { return !program.log->lines().mid(logBefore).filter(QStringLiteral("have been scanned")).isEmpty(); }));

    // The proxy goes again through the list's own removal (confirmed): the machine is left as the
    // next test, or this one run again, finds it.
    ASSERT_TRUE(kwtest::spinUntil([&] { return !controller->list()->isBusy(); }));
    const auto selectTheProxy = [&] {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            table->selectRow(row);
            if (const auto proxy = controller->list()->selectedProxy(); proxy && proxy->domain == QStringLiteral("api"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(selectTheProxy());
    program.confirmNext = 1;
    controller->list()->removeProxy();
    EXPECT_TRUE(kwtest::spinUntil([&] { return table->model()->rowCount() == allRows; }))
        << "the proxy is still listed: " << table->model()->rowCount() << " rows";
    program.confirmNext = 0;
}

// The version manager's buttons: Uninstall (confirmed by the user) and then Install of a version
// that is not linked each run the demo machine's Homebrew line with progress, and the row follows.
TEST_F(WindowButtons, TheVersionManagersUninstallAndInstallButtonsRunHomebrewWithProgress)
{
    RunningProgram& program = RunningProgram::shared();
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpVersionManager")));
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindow(QStringLiteral("PhpVersionManagerWindow")) != nullptr; }));
    auto* controller = WindowCoordinator::shared().controller<PhpVersionManagerWindowController>();
    ASSERT_TRUE(controller && controller->model());
    PhpVersionManagerModel* model = controller->model();
    QWidget* window = visibleWindow(QStringLiteral("PhpVersionManagerWindow"));
    const QString formula = QStringLiteral("mirelkin/php/php@8.1");
    ASSERT_NE(linkedVersion(), QStringLiteral("8.1"));
    const auto button = [&](const char* name) -> QPushButton* {
        // The newest row: rows replaced by a refresh go away at the next deferred deletion.
        const QList<QWidget*> rows = window->findChildren<QWidget*>(QStringLiteral("formula:") + formula);
        QWidget* row = rows.isEmpty() ? nullptr : rows.last();
        auto* found = row ? row->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
        return found && found->isVisible() && found->isEnabled() ? found : nullptr;
    };
    QStringList progress;
    // Connected for this test only: the model outlives it, and so would a connection to it.
    QObject listening;
    QObject::connect(&model->status, &BusyStatus::changed, &listening, [&] {
        if (model->status.busy() && (progress.isEmpty() || progress.last() != model->status.title()))
            progress << model->status.title();
    });

    struct Step
    {
        const char* button;
        QString line;
        const char* then;
    };
    const Step steps[] = {
        {"uninstallButton", QStringLiteral("/brew (remove|uninstall) .*php@8\\.1"), "installButton"},
        {"installButton", QStringLiteral("/brew install .*php@8\\.1"), "uninstallButton"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(kwtest::spinUntil([&] { return button(step.button) != nullptr && !model->status.busy(); }, 30000))
            << formula.toStdString() << " offers no " << step.button;
        progress.clear();
        program.confirmNext = 1;
        const qsizetype linesBefore = program.shell->lines().size();
        button(step.button)->click();
        EXPECT_TRUE(kwtest::spinUntil([&] { return !program.shell->lines().mid(linesBefore).filter(QRegularExpression(step.line)).isEmpty(); }))
            << step.button << ": " << qPrintable(program.shell->lines().mid(linesBefore).join(QLatin1Char('\n')));
        EXPECT_TRUE(kwtest::spinUntil([&] { return !model->status.busy() && !program.container->phpEnvs->isBusy(); }, 30000));
        EXPECT_FALSE(progress.isEmpty()) << step.button << " showed no progress";
        EXPECT_TRUE(kwtest::spinUntil([&] { return button(step.then) != nullptr; }, 15000))
            << "after " << step.button << " the row offers no " << step.then;
        program.confirmNext = 0;
    }
}

// A settings toggle is kept (the settings window opened again shows it) and acts at once: with the
// version hidden the status item shows no text.
TEST_F(WindowButtons, ASettingsToggleIsStoredAndActsOnTheStatusItem)
{
    RunningProgram& program = RunningProgram::shared();
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPrefs")));
    const QString key = Preference::key(PreferenceName::shouldDisplayDynamicIcon);
    QCheckBox* box = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] { return (box = inVisibleWindow<QCheckBox>(QStringLiteral("PreferencesWindow"), key)) != nullptr; }));
    ASSERT_TRUE(box->isChecked());
    ASSERT_FALSE(MainMenu::shared().iconText().isEmpty());
    box->click();
    EXPECT_FALSE(program.container->preferences->cached(PreferenceName::shouldDisplayDynamicIcon).toBool()) << "the choice was not kept";
    EXPECT_TRUE(kwtest::spinUntil([] { return MainMenu::shared().iconText().isEmpty(); })) << qPrintable(MainMenu::shared().iconText());
    // The settings window opened again shows the choice.
    program.settle();
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPrefs")));
    ASSERT_TRUE(kwtest::spinUntil([&] { return (box = inVisibleWindow<QCheckBox>(QStringLiteral("PreferencesWindow"), key)) != nullptr; }));
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(program.container->preferences->cached(PreferenceName::shouldDisplayDynamicIcon).toBool());
    EXPECT_TRUE(kwtest::spinUntil([] { return !MainMenu::shared().iconText().isEmpty(); }));
}

// The doctor's refresh button checks the machine again: Homebrew's taps are read anew. (The demo
// machine shows the doctor no warning, so no fix button is there to press.)
TEST_F(WindowButtons, TheDoctorsRefreshChecksTheMachineAgain)
{
    RunningProgram& program = RunningProgram::shared();
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openWarnings")));
    QWidget* doctor = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                if (QWidget* view = window->findChild<QWidget*>(QStringLiteral("PhpDoctorView")))
                    doctor = view;
        return doctor != nullptr;
    }));
    auto* refresh = doctor->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(refresh);
    const qsizetype linesBefore = program.shell->lines().size();
    refresh->click();
    EXPECT_TRUE(kwtest::spinUntil([&] { return !program.shell->lines().mid(linesBefore).filter(QRegularExpression(QStringLiteral("/brew tap$"))).isEmpty(); }))
        << qPrintable(program.shell->lines().mid(linesBefore).join(QLatin1Char('\n')));
}
