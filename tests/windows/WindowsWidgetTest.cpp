// The four windows' widgets, offscreen, found by object name.
#include "../homebrew/HomebrewMachine.h"

#include "KwAlert/KwAlert.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Localization.h"
#include "core/testing/TestableCommand.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "windows/WarningManager.h"
#include "windows/doctor/PhpDoctorWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "support/FakeBrewFormulaeHandler.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each test, so the machine and its container start fresh. The
// window coordinator and the alert presenter are reached through static calls and do not belong to
// the fixture, which is why they are reset by the tests themselves.
struct Widgets : ::testing::Test
{
    Widgets() { machine.container->command = std::make_shared<TestableCommand>(); }
    kwtest::HomebrewMachine machine;
};

TEST_F(Widgets, ALimitRowFollowsItsModelAndHidesTheNumberWhileUnlimited)
{
    BytePhpPreference preference(machine.container.get(), "memory_limit");
    preference.value = 128;
    ByteLimitModel model(&preference);
    ByteLimitView view(&model);
    // Children of a window that was never shown answer false to isVisible(), so without this call
    // the last two checks would pass whatever the toggle did.
    view.show();
    auto* number = view.findChild<QLineEdit*>("numberField");
    auto* unit = view.findChild<QComboBox*>("unitMenu");
    ASSERT_TRUE(number && unit);
    EXPECT_EQ(number->text(), "128");
    EXPECT_EQ(unit->currentText(), "MB");
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // The key goes straight to the field, so focus does not matter. Backspace at the end of 128
    // leaves 12, which must reach the model at once while the save is still pending.
    QCoreApplication::sendEvent(number, &backspace);
    EXPECT_EQ(model.numberText(), "12");
    EXPECT_TRUE(model.savePending());
    view.findChild<QCheckBox*>("unlimitedToggle")->click();
    EXPECT_TRUE(model.unlimited());
    EXPECT_FALSE(number->isVisible());
    EXPECT_FALSE(unit->isVisible());
}

TEST_F(Widgets, TheDoctorShowsASpinnerThenItsRowsWithTheirButtons)
{
    WarningManager waiting(machine.container.get(), false);
    PhpDoctorView before(&waiting);
    EXPECT_TRUE(before.findChild<QWidget*>("progressIndicator"));
    EXPECT_TRUE(before.rows().isEmpty());

    WarningManager all(machine.container.get(), true);
    PhpDoctorView view(&all);
    const QList<WarningView*> rows = view.rows();
    ASSERT_EQ(rows.size(), 8);
    // Rows are compared with the warnings by index, so the view must keep the manager's order. A
    // button pointer is null when the warning has no fix or no page to open, and bool() turns it
    // into a yes or no to compare.
    for (int i = 0; i < rows.size(); ++i) {
        const Warning& w = all.warnings()[i];
        EXPECT_EQ(bool(rows[i]->fixButton()), w.hasFix()) << w.title.toStdString();
        EXPECT_EQ(bool(rows[i]->learnMoreButton()), w.url.has_value()) << w.title.toStdString();
        // The view is never shown here, so isHidden() is asked: it tells whether the row itself
        // was hidden, not whether it is on screen.
        EXPECT_TRUE(rows[i]->busyRow()->isHidden());
    }
}

TEST_F(Widgets, TrustingTapsAsksFirstAndACancelRunsNothing)
{
    WarningManager all(machine.container.get(), true);
    PhpDoctorView view(&all);
    QList<windows::ConfirmationRequest> asked;
    // This confirm keeps the request and never calls the function it is given, which is what a
    // cancel amounts to.
    view.confirm = [&](const windows::ConfirmationRequest& request, std::function<void()>) {
        asked << request;
    };
    WarningView* untrusted = nullptr;
    for (WarningView* row : view.rows())
        if (row->objectName() == "warning:warnings.required_taps_untrusted.title")
            untrusted = row;
    ASSERT_TRUE(untrusted && untrusted->fixButton());
    // Building the manager and the view may already have run commands; clearing here leaves only
    // what the click causes.
    machine.recorder->clear();
    untrusted->fixButton()->click();
    kwtest::spinUntil([&] { return !asked.isEmpty(); });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, localized("warnings.required_taps_untrusted.confirm.title"));
    EXPECT_TRUE(machine.recorder->lines().filter("trust").isEmpty());
}

TEST_F(Widgets, TheDoctorWindowAsksOnASheetAndTrustsOnlyWhenTheUserAgrees)
{
    machine.container->warningManager = std::make_shared<WarningManager>(machine.container.get(), true);
    QList<KwAlertRequest> sheets;
    // The presenter captures this by reference, so changing it below changes the reply to the next
    // sheet: first a refusal, then consent.
    int answer = KwAlert::secondButton;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        sheets << request;
        return answer;
    });
    PhpDoctorWindowController* controller = PhpDoctorWindowController::show();
    ASSERT_TRUE(controller);
    EXPECT_EQ(PhpDoctorWindowController::show(), controller);
    EXPECT_EQ(controller->window()->windowTitle(), localized("mi_php_doctor"));
    WarningView* untrusted = nullptr;
    for (WarningView* row : controller->view()->rows())
        if (row->objectName() == "warning:warnings.required_taps_untrusted.title")
            untrusted = row;
    ASSERT_TRUE(untrusted);
    const QString brew = shellQuote(machine.brew());
    machine.recorder->answer(brew + " help trust", "Usage: brew trust [--tap]\n");
    machine.recorder->answer(brew + " tap", "mirelkin/php\nmirelkin/extensions\n");
    machine.recorder->clear();
    untrusted->fixButton()->click();
    kwtest::spinUntil([&] { return !sheets.isEmpty(); });
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_TRUE(machine.recorder->lines().filter(" trust --tap ").isEmpty());

    answer = KwAlert::firstButton;
    untrusted->fixButton()->click();
    kwtest::spinUntil([&] { return !machine.recorder->lines().filter(" trust --tap ").isEmpty(); }, 30000);
    // The fix is waited out before the shared state is reset, since it may go on after its trust
    // command is recorded. It is looked up by position, so a new order of evaluations would change
    // which one index 5 means.
    kwtest::spinUntil([&] { return !machine.container->warningManager->isFixing(
                                machine.container->warningManager->evaluations()[5].id); }, 30000);
    EXPECT_EQ(sheets.size(), 2);
    EXPECT_FALSE(machine.recorder->lines().filter(" trust --tap ").isEmpty())
        << machine.recorder->lines().join("\n").toStdString();
    // The presenter holds references to sheets and answer, so it must go before they leave scope.
    KwAlert::setPresenterForTesting({});
    WindowCoordinator::shared().resetForTesting();
}

TEST_F(Widgets, TheVersionListTintsEveryOtherRowAndTheBannerReplacesRefresh)
{
    auto list = std::make_shared<BrewFormulaeObservable>();
    PhpVersionManagerModel model(machine.container.get(), list,
                                 std::make_unique<FakeBrewFormulaeHandler>(machine.container.get(), list));
    PhpVersionManagerView view(&model);
    view.show();
    kwtest::runTask(model.initialLoad());
    const QList<QWidget*> rows = view.rows();
    ASSERT_EQ(rows.size(), 10);
    // Tinting goes by position counted from zero: row 0 is plain, row 1 is tinted.
    EXPECT_FALSE(rows[0]->property("tinted").toBool());
    EXPECT_TRUE(rows[1]->property("tinted").toBool());
    EXPECT_TRUE(view.findChild<QWidget*>("updateBanner")->isVisible());
    EXPECT_FALSE(view.findChild<QPushButton*>("RefreshButton")->isVisible());
    // php@8.1 is installed: its row offers removal; php@7.1 is not.
    EXPECT_TRUE(rows[4]->findChild<QPushButton*>("uninstallButton"));
    EXPECT_TRUE(rows[9]->findChild<QPushButton*>("installButton"));
    // Not available from the tap: a help button says where to read why.
    kwtest::spinUntil([&] {
        // The button is looked up anew on each turn, because it may be added or shown only after
        // the load has ended.
        auto* shown = rows[9]->findChild<QWidget*>("HelpButton");
        return shown && shown->isVisible();
    });
    auto* help = rows[9]->findChild<QWidget*>("HelpButton");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(Widgets, TheExtensionCountFollowsTheSearch)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpExtensionManagerModel model(machine.container.get());
    // The model starts loading on its own; the three extensions are set only after that load ends,
    // or its result could replace them.
    kwtest::spinUntil([&] { return !model.manager.isLoading(); }, 30000);
    PhpExtensionManagerView view(&model);
    model.manager.setExtensions(
        {{"apcu", "8.3", false, {}, {}}, {"redis", "8.3", true, {}, {}}, {"xdebug", "8.3", false, {}, {}}});
    EXPECT_EQ(view.rows().size(), 3);
    // Redis stands second in the list given above but is the only one with true, and it must come
    // first in the view.
    EXPECT_EQ(view.rows().first()->objectName(), "extension:redis");
    // Of apcu, redis and xdebug only xdebug contains deb, so one row and a count with 1 remain.
    view.findChild<QLineEdit*>("searchField")->setText("deb");
    EXPECT_EQ(view.rows().size(), 1);
    EXPECT_TRUE(view.findChild<QLabel*>("showingCount")->text().contains("1"));
    EXPECT_EQ(view.rows().first()->findChild<QPushButton*>("actionButton")->text(),
              localized("varozu.buttons.install"));
}

TEST_F(Widgets, ShowingAWindowAgainKeepsOneControllerAndTheCloseButtonForgetsIt)
{
    auto* first = PhpConfigManagerWindowController::show();
    ASSERT_TRUE(first);
    EXPECT_EQ(PhpConfigManagerWindowController::show(), first);
    EXPECT_TRUE(first->window()->isVisible());
    // The window manager names it by what it holds, not by the program.
    EXPECT_EQ(first->window()->windowTitle(), localized("confman.title"));
    // The window reads the limits when shown; let that end before it goes.
    kwtest::spinUntil([&] { return first->model()->isLoaded(); }, 30000);
    ASSERT_TRUE(first->model()->isLoaded());
    first->view()->findChild<QPushButton*>("closeButton")->click();
    // The click may only schedule the close, so the loop runs until the coordinator no longer
    // knows the controller. From here on first may point to a deleted object and must not be used.
    kwtest::spinUntil([] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); });
    EXPECT_FALSE(WindowCoordinator::shared().controller<PhpConfigManagerWindowController>());
    WindowCoordinator::shared().resetForTesting();
}

} // namespace
