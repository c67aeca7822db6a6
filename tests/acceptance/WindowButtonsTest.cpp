// The windows the status menu opens, used through their own buttons and fields on the program as
// main() binds it, and what the status menu shows afterwards: read again from the demo machine,
// which changed. The only seam besides the outside world's is the machine's Homebrew refusing a
// line, to see what the user is told when a toggle changes nothing.
#include "RunningProgram.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "menu/MainMenu.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "support/RunTask.h"
#include "ui/WindowCoordinator.h"
#include "windows/extensions/PhpExtensionManagerModel.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/ConfigManagerModel.h"
#include "windows/limits/PhpConfigManagerWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

using acceptance::RunningProgram;

namespace {

QAction* findIn(QMenu* menu, const QString& name)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            if (QAction* inner = findIn(submenu, name))
                return inner;
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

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

// The extension items of the plain status menu ("redis (20-redis.ini)").
QStringList extensionItems()
{
    QStringList names;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (QMenu* submenu = action->menu())
                walk(submenu);
            else if (action->objectName() == QStringLiteral("toggleExtension"))
                names << action->text();
        }
    };
    walk(MainMenu::shared().statusMenu());
    return names;
}

bool clickStatusItem(const QString& name)
{
    QAction* action = findIn(MainMenu::shared().statusMenu(), name);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

QWidget* visibleWindow(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == objectName)
            return window;
    return nullptr;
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

class WindowButtons : public ::testing::Test
{
protected:
    void SetUp() override { RunningProgram::shared().settle(); }
    void TearDown() override
    {
        RunningProgram::shared().shell->refuseNothing();
        RunningProgram::shared().settle();
    }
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
    QObject::connect(&model->status, &BusyStatus::changed, model, [&] {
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
