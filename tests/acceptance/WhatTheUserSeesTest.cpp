// What a user sees after doing something, on the program as main() binds it on the demo machine:
// the application menu, the windows that follow the linked PHP, what a removal or a failed update
// says, and the small things a newcomer notices.
#include "ProgramMenus.h"
#include "RunningProgram.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "menu/PresetHelper.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "domains/DomainListVC.h"
#include "domains/DomainListWindowController.h"
#include "menu/AppMenu.h"
#include "menu/MainMenu.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "support/RunTask.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/controls/HeaderView.h"
#include "ui/WindowCoordinator.h"
#include "windows/extensions/PhpExtensionManagerModel.h"
#include "windows/limits/ConfigManagerModel.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "valet/Valet.h"
#include "valet/ValetUpgrader.h"
#include "valet/ValetSite.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWidgetAction>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using acceptance::RunningProgram;
using acceptance::clickStatusItem;
using acceptance::extensionItems;
using acceptance::findIn;
using acceptance::visibleWindow;

namespace {

// A text file of the demo machine as it is now; empty when there is none.
QString iniText(const QString& path)
{
    const std::shared_ptr<FakeFile> file = RunningProgram::shared().files().value(path);
    return file && file->content ? *file->content : QString();
}

class WhatTheUserSees : public acceptance::SettledProgram
{
};

} // namespace

// The application menu's Sites > "Actions (domain)" carries the selected domain's menu and can be
// opened while a domain is selected; without a selection, and once the list is closed, it cannot.
TEST_F(WhatTheUserSees, TheSitesMenusActionsItemIsEnabledWhileADomainIsSelected)
{
    RunningProgram& program = RunningProgram::shared();
    ASSERT_FALSE(program.container->valet->sites.isEmpty());
    const QString name = program.container->valet->sites.first()->name;
    QAction* actions = AppMenu::lastSitesMenuItem();
    ASSERT_TRUE(actions);

    DomainListWindowController::show(true);
    DomainListWindowController* controller = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        controller = DomainListWindowController::current();
        return controller && controller->list() && !controller->list()->domains().isEmpty();
    }));
    ASSERT_TRUE(controller->list()->selectDomain(name));
    EXPECT_TRUE(kwtest::spinUntil([&] { return actions->isEnabled() && actions->menu(); }))
        << "the Sites menu's last item is " << (actions->isEnabled() ? "enabled" : "disabled") << ": "
        << qPrintable(actions->text());
    EXPECT_TRUE(actions->text().contains(name)) << qPrintable(actions->text());
    ASSERT_TRUE(actions->menu());
    // The domain's menu is filled as it opens, as it does when the user opens the item.
    actions->menu()->popup(QPoint(0, 0));
    EXPECT_TRUE(kwtest::spinUntil([&] { return actions->menu()->isVisible(); }));
    bool anyEnabled = false;
    for (QAction* item : actions->menu()->actions())
        anyEnabled = anyEnabled || (item->isEnabled() && !item->isSeparator());
    EXPECT_TRUE(anyEnabled) << "the domain's menu offers nothing";
    actions->menu()->hide();

    // No selection: the item says only what it is and cannot be opened.
    controller->list()->tableView()->selectionModel()->clearSelection();
    EXPECT_TRUE(kwtest::spinUntil([&] { return !actions->isEnabled(); })) << qPrintable(actions->text());
    EXPECT_EQ(actions->text(), localized(QStringLiteral("mm_actions")));

    // Selected again, then the list closed: the domain's menu goes with the list.
    ASSERT_TRUE(controller->list()->selectDomain(name));
    ASSERT_TRUE(kwtest::spinUntil([&] { return actions->isEnabled(); }));
    program.settle();
    EXPECT_TRUE(kwtest::spinUntil([&] { return !actions->isEnabled(); }, 5000))
        << "the closed list's domain is still offered: " << qPrintable(actions->text());
}

// The command history window, opened from the status menu, has the application's menu bar as every
// other window has, and closes with Ctrl+W and with Escape.
TEST_F(WhatTheUserSees, TheCommandHistoryWindowHasTheMenuBarAndClosesWithItsKeys)
{
    const struct
    {
        const char* name;
        QKeyCombination key;
    } keys[] = {{"Ctrl+W", QKeyCombination(Qt::ControlModifier, Qt::Key_W)},
                {"Escape", QKeyCombination(Qt::NoModifier, Qt::Key_Escape)}};
    for (const auto& key : keys) {
        RunningProgram::shared().settle();
        ASSERT_TRUE(clickStatusItem(QStringLiteral("showCommandHistory")));
        QWidget* window = nullptr;
        ASSERT_TRUE(kwtest::spinUntil([&] { return (window = visibleWindow(QStringLiteral("CommandHistoryWindow"))) != nullptr; }));
        EXPECT_TRUE(window->findChild<QMenuBar*>(QStringLiteral("WindowMenuBar"))) << "the window has no menu bar";
        window->activateWindow();
        ASSERT_TRUE(kwtest::spinUntil([&] { return QApplication::activeWindow() == window; }, 5000));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(focus, key.key.key(), key.key.keyboardModifiers());
        EXPECT_TRUE(kwtest::spinUntil([] { return !visibleWindow(QStringLiteral("CommandHistoryWindow")); }, 5000))
            << key.name << " left the command history open";
        EXPECT_FALSE(App::shared().openWindows().contains(QStringLiteral("CommandHistory")));
    }
}

// A Composer update that fails, from the status menu or from the Valet upgrade's Upgrade button,
// keeps its window open with Composer's lines and the failure's title, until the user closes it
// with its Close button.
TEST_F(WhatTheUserSees, AFailedComposerUpdateKeepsItsWindowOpenWithTheFailureAndACloseButton)
{
    RunningProgram& program = RunningProgram::shared();
    const QString complaint = QStringLiteral("Your requirements could not be resolved to an installable set of packages.");
    const std::function<bool()> starts[] = {
        [] { return clickStatusItem(QStringLiteral("updateGlobalComposerDependencies")); },
        [&program] {
            // The user answers the upgrade offer with its Upgrade button.
            program.confirmNext = 1;
            ValetUpgrader::presentUpgradeAvailable(program.container.get(), QStringLiteral("4.9.0"),
                                                   QStringLiteral("^4.0"), ValetUpgrader::ConstraintOutcome::satisfied);
            return program.confirmNext == 0;
        },
    };
    for (const auto& start : starts) {
        program.settle();
        program.shell->refuse(QStringLiteral("composer global update"), {QString(), complaint + QLatin1Char('\n')});
        ASSERT_TRUE(start());
        QWidget* window = nullptr;
        ASSERT_TRUE(kwtest::spinUntil([&] { return (window = visibleWindow(QStringLiteral("TerminalProgressWindow"))) != nullptr; }));
        const QPointer<QWidget> guard(window);
        auto* title = window->findChild<QLabel*>(QStringLiteral("ProgressPanelTitle"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(kwtest::spinUntil([&] { return guard && title->toolTip() == localized(QStringLiteral("alert.composer_failure.title")); }))
            << "the window shows: " << (guard ? qPrintable(title->toolTip()) : "nothing, it closed");
        ASSERT_TRUE(kwtest::spinUntil([&] { return !program.container->phpEnvs->isBusy(); }));
        // Still open a while after the end, with Composer's own lines.
        kwtest::spinFor(1500);
        ASSERT_TRUE(guard && guard->isVisible()) << "the failed update's window closed";
        auto* console = window->findChild<QPlainTextEdit*>();
        ASSERT_TRUE(console);
        EXPECT_TRUE(console->toPlainText().contains(complaint)) << qPrintable(console->toPlainText());
        auto* close = window->findChild<QPushButton*>(QStringLiteral("ProgressPanelClose"));
        ASSERT_TRUE(close && close->isVisible()) << "the failed update's window offers no Close button";
        close->click();
        EXPECT_TRUE(kwtest::spinUntil([&] { return !guard || !guard->isVisible(); }));
        program.shell->refuseNothing();
    }
}

namespace {

// Texts that the program uses among itself and a user should never read.
const QRegularExpression internalCode(QStringLiteral(
    "\\b(fileMissing|alreadyExists|notSymlink|invalidSymlink|notDirectory|isDirectory|notWritable|invalidMove|timedOut|networkError|invalidURL)\\b"));

QString alertText(const KwAlertRequest& alert)
{
    return alert.title + QLatin1Char('|') + alert.subtitle + QLatin1Char('|') + alert.description;
}

} // namespace

// An extension removed in the extension manager is gone from the manager's list and the status
// menu, and the user is told nothing untrue: no alert says that a file could not be switched, and
// no internal code reaches any text.
TEST_F(WhatTheUserSees, RemovingAnExtensionReportsTheRemovalItself)
{
    RunningProgram& program = RunningProgram::shared();
    program.link(QStringLiteral("8.4"));
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpExtensionManager")));
    ASSERT_TRUE(kwtest::spinUntil([] { return visibleWindow(QStringLiteral("PhpExtensionManagerWindow")) != nullptr; }));
    auto* controller = WindowCoordinator::shared().controller<PhpExtensionManagerWindowController>();
    ASSERT_TRUE(controller && controller->model());
    PhpExtensionManagerModel* model = controller->model();
    ASSERT_TRUE(kwtest::spinUntil([&] { return !model->manager.isLoading() && model->manager.phpVersion() == QStringLiteral("8.4"); }));
    QWidget* window = visibleWindow(QStringLiteral("PhpExtensionManagerWindow"));
    const auto button = [&](const QString& name) -> QPushButton* {
        const QList<QWidget*> rows = window->findChildren<QWidget*>(QStringLiteral("extension:") + name);
        auto* found = rows.isEmpty() ? nullptr : rows.last()->findChild<QPushButton*>(QStringLiteral("actionButton"));
        return found && found->isVisible() && found->isEnabled() && !model->status.busy() ? found : nullptr;
    };
    // Rows are made anew by every refresh: the button is clicked in the turn it is found.
    const auto press = [&](const QString& name) {
        bool clicked = false;
        return kwtest::spinUntil([&] {
            if (QPushButton* found = clicked ? nullptr : button(name)) {
                clicked = true;
                found->click();
            }
            return clicked;
        }, 30000);
    };

    // An extension the demo machine installs with a file of its own, installed now (after any
    // switch an earlier row made, so that the linked PHP lists it); removed first when it is there.
    QString name;
    for (const QString& candidate : {QStringLiteral("apcu"), QStringLiteral("igbinary"), QStringLiteral("mailparse"), QStringLiteral("swoole")})
        if (name.isEmpty())
            for (const BrewPhpExtension& extension : model->manager.extensions())
                if (extension.name == candidate)
                    name = candidate;
    ASSERT_FALSE(name.isEmpty());
    ASSERT_TRUE(kwtest::spinUntil([&] { return button(name) != nullptr; }, 30000));
    if (button(name)->text() == localized(QStringLiteral("varozu.buttons.uninstall"))) {
        program.confirmNext = 1;
        ASSERT_TRUE(press(name));
        ASSERT_TRUE(kwtest::spinUntil([&] {
            return button(name) && button(name)->text() == localized(QStringLiteral("varozu.buttons.install")) &&
                   !program.container->phpEnvs->isBusy();
        }, 30000));
        program.confirmNext = 0;
    }
    {
        ASSERT_TRUE(press(name));
        ASSERT_TRUE(kwtest::spinUntil([&] {
            return button(name) && button(name)->text() == localized(QStringLiteral("varozu.buttons.uninstall")) &&
                   !program.container->phpEnvs->isBusy();
        }, 30000));
    }
    ASSERT_TRUE(kwtest::spinUntil([&] { return !extensionItems().filter(QRegularExpression(QLatin1Char('^') + name + QStringLiteral(" \\("))).isEmpty(); }, 15000))
        << "the status menu does not list " << qPrintable(name);

    const qsizetype alertsBefore = program.alerts.size();
    const qsizetype logBefore = program.log->lines().size();
    const qsizetype linesBefore = program.shell->lines().size();
    program.confirmNext = 1;
    ASSERT_TRUE(press(name));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !program.shell->lines().mid(linesBefore).filter(QStringLiteral(" remove ") + name + QStringLiteral("@8.4")).isEmpty(); }))
        << qPrintable(program.shell->lines().mid(linesBefore).join(QLatin1Char('\n')));
    EXPECT_TRUE(kwtest::spinUntil([&] {
        return button(name) && button(name)->text() == localized(QStringLiteral("varozu.buttons.install")) &&
               !program.container->phpEnvs->isBusy();
    }, 30000)) << "the manager does not show " << qPrintable(name) << " as removed";
    EXPECT_TRUE(kwtest::spinUntil([&] { return extensionItems().filter(QRegularExpression(QLatin1Char('^') + name + QStringLiteral(" \\("))).isEmpty(); }, 15000))
        << "the status menu still lists: " << qPrintable(extensionItems().join(QLatin1Char('|')));
    program.confirmNext = 0;
    // The confirmation was the only question; nothing said the removal failed.
    QStringList shown;
    for (const KwAlertRequest& alert : program.alerts.mid(alertsBefore))
        shown << alertText(alert);
    EXPECT_LE(shown.size(), 1) << qPrintable(shown.join(QLatin1Char('\n')));
    for (const QString& text : shown) {
        EXPECT_FALSE(text.contains(localized(QStringLiteral("alert.extension_toggle_failed.title")))) << qPrintable(text);
        EXPECT_FALSE(internalCode.match(text).hasMatch()) << qPrintable(text);
    }
    EXPECT_TRUE(program.log->lines().mid(logBefore).filter(QStringLiteral("Could not toggle")).isEmpty())
        << qPrintable(program.log->lines().mid(logBefore).join(QLatin1Char('\n')));
}

namespace {

// The number field of one limit's row in the open limits editor, once its rows are there.
QLineEdit* limitField(const QString& key)
{
    QWidget* window = visibleWindow(QStringLiteral("ConfigManagerWindow"));
    QWidget* row = window ? window->findChild<QWidget*>(key) : nullptr;
    return row ? row->findChild<QLineEdit*>(QStringLiteral("numberField")) : nullptr;
}

// The files below the folder whose content differs from before.
QStringList changedBelow(const FakeFiles& before, const QString& folder)
{
    QStringList changed;
    const FakeFiles now = RunningProgram::shared().files();
    for (auto it = now.begin(); it != now.end(); ++it)
        if (it.key().startsWith(folder)) {
            const std::shared_ptr<FakeFile> was = before.value(it.key());
            if (!was || !it.value() || !(*was == *it.value()))
                changed << it.key();
        }
    return changed;
}

} // namespace

// The limits editor open while the user links another PHP version shows that version's limits,
// says so, and an edit made then is written into that version's files, none into the other's.
TEST_F(WhatTheUserSees, AnOpenLimitsEditorFollowsTheLinkedPhpAcrossASwitch)
{
    RunningProgram& program = RunningProgram::shared();
    program.link(QStringLiteral("8.4"));
    // The upload limits the two versions' files give (the demo's 8.4 allows 128M, its 8.3 64M),
    // put back afterwards.
    const QString limits84 = QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/php-memory-limits.ini");
    const QString limits83 = QStringLiteral("/opt/homebrew/etc/php/8.3/conf.d/php-memory-limits.ini");
    const QString text83 = iniText(limits83);
    const auto uploadIn = [](const QString& text) {
        return QRegularExpression(QStringLiteral("\\nupload_max_filesize = ([0-9]+)M")).match(text).captured(1);
    };
    const QString upload84 = uploadIn(iniText(limits84));
    const QString upload83 = uploadIn(text83);
    ASSERT_FALSE(upload84.isEmpty() || upload83.isEmpty());
    ASSERT_NE(upload84, upload83) << "the two versions' limits do not tell them apart";
    const auto restore = qScopeGuard([&] { program.container->filesystem->writeAtomicallyToFile(limits83, text83); });

    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpConfigEditor")));
    auto* controller = WindowCoordinator::shared().controller<PhpConfigManagerWindowController>();
    ASSERT_TRUE(controller && controller->model());
    ASSERT_TRUE(kwtest::spinUntil([] { return limitField(QStringLiteral("upload_max_filesize")) != nullptr; }));
    EXPECT_EQ(limitField(QStringLiteral("upload_max_filesize"))->text(), upload84);

    // The user picks PHP 8.3 in the status menu while the editor stays open.
    ASSERT_TRUE(clickStatusItem(QStringLiteral("switchToPhpVersion:8.3")));
    ASSERT_TRUE(kwtest::spinUntil([&] { return program.linkedVersion() == QStringLiteral("8.3") && !program.container->phpEnvs->isBusy(); }, 30000));
    ASSERT_TRUE(visibleWindow(QStringLiteral("ConfigManagerWindow"))) << "the switch closed the editor";
    EXPECT_TRUE(kwtest::spinUntil([&] {
        QLineEdit* field = limitField(QStringLiteral("upload_max_filesize"));
        return field && field->text() == upload83;
    })) << "the editor still shows " << qPrintable(limitField(QStringLiteral("upload_max_filesize")) ? limitField(QStringLiteral("upload_max_filesize"))->text() : QStringLiteral("no row"));
    auto* notice = visibleWindow(QStringLiteral("ConfigManagerWindow"))->findChild<QLabel*>(QStringLiteral("versionNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible() && notice->text().contains(QStringLiteral("8.3"))) << qPrintable(notice->text());

    // An edit now lands in PHP 8.3's files only.
    const QString typed = upload83 == QStringLiteral("48") ? QStringLiteral("40") : QStringLiteral("48");
    const FakeFiles before = program.files();
    QLineEdit* upload = limitField(QStringLiteral("upload_max_filesize"));
    ASSERT_TRUE(upload);
    upload->selectAll();
    QTest::keyClicks(upload, typed);
    EXPECT_TRUE(kwtest::spinUntil([&] { return !changedBelow(before, QStringLiteral("/opt/homebrew/etc/php/8.3/")).isEmpty(); }, 15000))
        << "nothing was written for PHP 8.3";
    EXPECT_TRUE(changedBelow(before, QStringLiteral("/opt/homebrew/etc/php/8.4/")).isEmpty())
        << qPrintable(changedBelow(before, QStringLiteral("/opt/homebrew/etc/php/8.4/")).join(QLatin1Char(' ')));
    EXPECT_EQ(uploadIn(iniText(limits83)), typed) << qPrintable(iniText(limits83));
    program.link(QStringLiteral("8.4"));
}

// A POST limit typed below the upload limit is written as asked, and the editor says what it
// means for uploads.
TEST_F(WhatTheUserSees, TheLimitsEditorSaysWhenThePostLimitIsBelowTheUploadLimit)
{
    RunningProgram& program = RunningProgram::shared();
    program.link(QStringLiteral("8.4"));
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPhpConfigEditor")));
    ASSERT_TRUE(kwtest::spinUntil([] { return limitField(QStringLiteral("post_max_size")) && limitField(QStringLiteral("upload_max_filesize")); }));
    QWidget* window = visibleWindow(QStringLiteral("ConfigManagerWindow"));
    auto* warning = window->findChild<QLabel*>(QStringLiteral("limitsWarning"));
    ASSERT_TRUE(warning);
    QLineEdit* post = limitField(QStringLiteral("post_max_size"));
    const QString upload = limitField(QStringLiteral("upload_max_filesize"))->text();
    const QString wasPost = post->text();
    ASSERT_GT(upload.toLongLong(), 2);
    EXPECT_FALSE(warning->isVisible()) << qPrintable(warning->text());

    post->selectAll();
    QTest::keyClicks(post, QStringLiteral("2"));
    EXPECT_TRUE(kwtest::spinUntil([&] { return warning->isVisible(); }, 15000)) << "the editor says nothing";
    EXPECT_TRUE(warning->text().contains(QStringLiteral("2M"))) << qPrintable(warning->text());

    // Put back: the warning goes.
    post->selectAll();
    QTest::keyClicks(post, wasPost);
    EXPECT_TRUE(kwtest::spinUntil([&] { return !warning->isVisible(); }, 15000)) << qPrintable(warning->text());
}

namespace {

// The preset rows of the rich status menu (the menu a click on the tray icon opens).
QList<QAction*> presetRows()
{
    QList<QAction*> rows;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (QMenu* submenu = action->menu())
                walk(submenu);
            else if (action->objectName() == QStringLiteral("togglePreset"))
                rows << action;
        }
    };
    walk(MainMenu::shared().richMenu());
    return rows;
}

} // namespace

// A preset named with "&" shows its name in the status menu as written. Its null value is written
// as PHP's empty value, and the revert puts the value that was there before back; neither is
// refused.
TEST_F(WhatTheUserSees, APresetShowsItsNameAndWritesAndRevertsANullValue)
{
    RunningProgram& program = RunningProgram::shared();
    program.link(QStringLiteral("8.4"));
    const QString config = QStringLiteral("/Users/user/.config/karstwell/config.json");
    const QString limits = QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/php-memory-limits.ini");
    const QString before = iniText(limits);
    ASSERT_TRUE(before.contains(QStringLiteral("\nupload_max_filesize = "))) << qPrintable(before);
    const QString configBefore = iniText(config);
    const CustomPrefs prefsBefore = program.container->preferences->customPreferences();
    program.container->filesystem->writeAtomicallyToFile(
        config, QStringLiteral(R"({"presets": [{"name": "Fast & lean", "extensions": {}, "configuration": {"upload_max_filesize": null}}]})"));
    const auto restore = qScopeGuard([&] {
        if (configBefore.isEmpty())
            program.container->filesystem->remove(config);
        else
            program.container->filesystem->writeAtomicallyToFile(config, configBefore);
        // Loading finds no file and keeps what it had: the presets of before are put back.
        program.container->preferences->setCustomPreferences(prefsBefore);
        MainMenu::shared().rebuild();
    });
    kwtest::runTask(program.container->preferences->loadCustomPreferences());
    MainMenu::shared().rebuild();
    QAction* row = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] { return !presetRows().isEmpty() && (row = presetRows().first()); }));
    // What a menu draws: the text with its mnemonic marks taken out.
    EXPECT_TRUE(row->iconText().startsWith(QStringLiteral("Fast & lean"))) << qPrintable(row->text());

    const qsizetype logBefore = program.log->lines().size();
    row->trigger();
    EXPECT_TRUE(kwtest::spinUntil([&] { return iniText(limits).contains(QRegularExpression(QStringLiteral("\\nupload_max_filesize = \"\"\\n"))); }, 15000))
        << qPrintable(iniText(limits));
    ASSERT_TRUE(kwtest::spinUntil([&] { return !program.container->phpEnvs->isBusy() && PresetHelper::rollbackPreset().has_value(); }, 15000));
    program.settle();

    // The revert, confirmed: the value that was there before comes back.
    program.confirmNext = 1;
    ASSERT_TRUE(clickStatusItem(QStringLiteral("rollbackPreset")));
    EXPECT_TRUE(kwtest::spinUntil([&] { return iniText(limits) == before; }, 15000)) << qPrintable(iniText(limits));
    program.confirmNext = 0;
    const QStringList failures = program.log->lines().mid(logBefore).filter(QStringLiteral("failed"));
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));
    program.settle();
}

// The settings window takes the size of the tab shown, as tab by tab the user goes through them:
// no tab sits in the empty space its largest neighbour needs.
TEST_F(WhatTheUserSees, TheSettingsWindowTakesTheSizeOfTheTabShown)
{
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openPrefs")));
    QWidget* window = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] { return (window = visibleWindow(QStringLiteral("PreferencesWindow"))) != nullptr; }));
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("PreferencesTabs"));
    ASSERT_TRUE(tabs && tabs->count() == 4);
    QList<int> heights;
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        kwtest::spinFor(50);
        QWidget* page = tabs->currentWidget();
        // The page has the room it asks for and not much more.
        EXPECT_GE(page->height(), page->sizeHint().height()) << "tab " << index;
        EXPECT_LE(page->height(), page->sizeHint().height() + 8) << "tab " << index << " sits in a window "
                                                                 << window->height() << " high";
        heights << window->height();
    }
    EXPECT_GT(*std::max_element(heights.begin(), heights.end()), *std::min_element(heights.begin(), heights.end()))
        << "every tab has the same window";
}

namespace {

// How far the widget's text or contents stay from the menu's left and right edges.
std::pair<int, int> gapsToEdges(QMenu* menu, QWidget* row)
{
    const QPoint at = row->mapTo(menu, QPoint(0, 0));
    int left = at.x();
    int right = menu->width() - (at.x() + row->width());
    if (auto* label = qobject_cast<QLabel*>(row)) {
        const int text = label->fontMetrics().horizontalAdvance(label->text());
        left = at.x() + label->contentsMargins().left();
        right = menu->width() - (left + text);
    } else if (QLayout* layout = row->layout(); layout && layout->count() > 0) {
        const QRect first = layout->itemAt(0)->geometry();
        const QRect last = layout->itemAt(layout->count() - 1)->geometry();
        left = at.x() + first.left();
        right = menu->width() - (at.x() + last.right() + 1);
    }
    return {left, right};
}

} // namespace

// The rich status menu's own rows (the limits row, the section headers, those of the Xdebug and
// the preset submenus too) keep a margin from both edges of their menu, as its items do.
TEST_F(WhatTheUserSees, TheStatusMenusWidgetRowsKeepClearOfTheMenusEdges)
{
    RunningProgram& program = RunningProgram::shared();
    program.link(QStringLiteral("8.4"));
    // A preset, so that the preset submenu has its header.
    const QString config = QStringLiteral("/Users/user/.config/karstwell/config.json");
    const QString configBefore = iniText(config);
    const CustomPrefs prefsBefore = program.container->preferences->customPreferences();
    program.container->filesystem->writeAtomicallyToFile(
        config, QStringLiteral(R"({"presets": [{"name": "Lean", "extensions": {}, "configuration": {}}]})"));
    const auto restore = qScopeGuard([&] {
        if (configBefore.isEmpty())
            program.container->filesystem->remove(config);
        else
            program.container->filesystem->writeAtomicallyToFile(config, configBefore);
        // Loading finds no file and keeps what it had: the presets of before are put back.
        program.container->preferences->setCustomPreferences(prefsBefore);
        MainMenu::shared().rebuild();
    });
    kwtest::runTask(program.container->preferences->loadCustomPreferences());
    MainMenu::shared().rebuild();
    ASSERT_TRUE(kwtest::spinUntil([] { return !presetRows().isEmpty(); }));

    QMenu* rich = MainMenu::shared().richMenu();
    QStringList tooClose;
    int rows = 0;
    std::function<void(QMenu*, QPoint)> look = [&](QMenu* menu, QPoint at) {
        menu->popup(at);
        kwtest::spinUntil([menu] { return menu->isVisible(); }, 5000);
        kwtest::spinFor(30);
        for (QAction* action : menu->actions()) {
            auto* widgetAction = qobject_cast<QWidgetAction*>(action);
            QWidget* row = widgetAction ? widgetAction->defaultWidget() : nullptr;
            if (row && (qobject_cast<HeaderView*>(row) || row->objectName() == QStringLiteral("limitsWidget"))) {
                ++rows;
                const auto [left, right] = gapsToEdges(menu, row);
                if (left < 8 || right < 8)
                    tooClose << QStringLiteral("%1 in %2: %3 px left, %4 px right")
                                    .arg(qobject_cast<QLabel*>(row) ? qobject_cast<QLabel*>(row)->text() : row->objectName(),
                                         menu->title().isEmpty() ? QStringLiteral("the status menu") : menu->title())
                                    .arg(left)
                                    .arg(right);
            }
        }
        for (QAction* action : menu->actions())
            if (QMenu* submenu = action->menu())
                look(submenu, at + QPoint(40, 40));
        menu->hide();
    };
    look(rich, QPoint(100, 0));
    EXPECT_GE(rows, 5) << "the menu shows fewer widget rows than it has";
    EXPECT_TRUE(tooClose.isEmpty()) << qPrintable(tooClose.join(QLatin1Char('\n')));
}

namespace {

// The share of a picture's pixels that are drawn (not transparent), and their average colour.
std::pair<double, QColor> inked(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 drawn = 0, red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++drawn;
            red += c.red();
            green += c.green();
            blue += c.blue();
        }
    const qint64 all = qMax<qint64>(1, qint64(image.width()) * image.height());
    return {double(drawn) / all, drawn ? QColor(int(red / drawn), int(green / drawn), int(blue / drawn)) : QColor()};
}

} // namespace

// A domain list that shows nothing (a search that finds nothing) shows the globe's outline over
// its message, not a filled blob; the doctor with nothing to report shows its green check mark.
TEST_F(WhatTheUserSees, TheEmptyDomainListShowsTheGlobeAndTheDoctorItsGreenMark)
{
    ASSERT_TRUE(clickStatusItem(QStringLiteral("openDomainList")));
    DomainListWindowController* controller = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        controller = DomainListWindowController::current();
        return controller && controller->list() && controller->window()->isVisible() && !controller->list()->domains().isEmpty();
    }));
    QTest::keyClicks(controller->searchField(), QStringLiteral("no-such-domain-anywhere"));
    QWidget* empty = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        empty = controller->list()->findChild<QWidget*>(QStringLiteral("noResults"));
        return empty && empty->isVisible();
    }));
    const QLabel* globe = nullptr;
    for (const QLabel* label : empty->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            globe = label;
    ASSERT_TRUE(globe) << "the empty list shows no picture";
    const auto [share, colour] = inked(globe->pixmap());
    EXPECT_GT(share, 0.05);
    EXPECT_LT(share, 0.4) << "the picture is a filled shape, not the globe's outline";
    controller->searchField()->clear();
    RunningProgram::shared().settle();

    ASSERT_TRUE(clickStatusItem(QStringLiteral("openWarnings")));
    QWidget* mark = nullptr;
    ASSERT_TRUE(kwtest::spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                if (QWidget* found = window->findChild<QWidget*>(QStringLiteral("noWarnings")); found && found->isVisible())
                    mark = found;
        return mark != nullptr;
    })) << "the doctor shows warnings on the demo machine";
    auto* picture = mark->findChild<QLabel*>(QStringLiteral("noWarningsMark"));
    ASSERT_TRUE(picture && !picture->pixmap().isNull()) << "the all-clear has no check mark picture";
    const auto [markShare, markColour] = inked(picture->pixmap());
    EXPECT_GT(markShare, 0.3);
    EXPECT_GT(markColour.green(), markColour.red() + 40) << qPrintable(markColour.name());
    EXPECT_GT(markColour.green(), markColour.blue() + 40) << qPrintable(markColour.name());
    EXPECT_GE(picture->pixmap().width() / picture->pixmap().devicePixelRatio(), 24);
}

// What the session log says about the start and about a URL: paths with their home part, the
// Valet minimum named as a minimum, no line for each helper link of a version not installed, and
// a URL as it was sent (one without the scheme's slashes is the same command).
TEST_F(WhatTheUserSees, TheLogSaysWhatHappenedInWordsThatAreTrue)
{
    RunningProgram& program = RunningProgram::shared();
    const QStringList start = program.log->lines();
    for (const QString& line : start) {
        EXPECT_FALSE(line.contains(QStringLiteral(" /.config/"))) << "a path without its home: " << qPrintable(line);
        if (line.contains(QStringLiteral("is recent enough"))) {
            EXPECT_FALSE(line.contains(QStringLiteral("recommended"))) << qPrintable(line);
        }
    }
    // The demo machine has PHP 8.1 to 8.4: a link line each at most, not one for all thirteen.
    const QStringList linked = start.filter(QStringLiteral("Creating new symlink"));
    EXPECT_LE(linked.size(), 4) << qPrintable(linked.join(QLatin1Char('\n')));
    for (const char* absent : {"ks86", "ks85", "ks56", "ks70"})
        EXPECT_TRUE(linked.filter(QLatin1String(absent)).isEmpty()) << absent;

    program.link(QStringLiteral("8.4"));
    const qsizetype before = program.log->lines().size();
    const qsizetype linesBefore = program.shell->lines().size();
    ASSERT_TRUE(program.sendAsSecondStart(QByteArrayLiteral("karstwell:switch/php/8.3")));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !program.shell->lines().mid(linesBefore).filter(QStringLiteral("php@8.3")).isEmpty(); }))
        << "the URL without slashes did not switch: " << qPrintable(program.log->lines().mid(before).join(QLatin1Char('\n')));
    EXPECT_TRUE(kwtest::spinUntil([&] { return program.linkedVersion() == QStringLiteral("8.3") && !program.container->phpEnvs->isBusy(); }, 30000));
    EXPECT_TRUE(program.log->lines().mid(before).filter(QStringLiteral("karstwell://karstwell:")).isEmpty())
        << qPrintable(program.log->lines().mid(before).join(QLatin1Char('\n')));
    program.link(QStringLiteral("8.4"));
}
