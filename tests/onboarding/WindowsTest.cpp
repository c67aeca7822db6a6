#include "OnboardingMachine.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Stats.h"
#include "homebrew/OnboardingCommands.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "onboarding/settings/SettingsHotkeyRow.h"
#include "onboarding/settings/SettingsTabs.h"
#include "onboarding/welcome/WelcomeTourView.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "onboarding/wizard/OnboardingWizardView.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "onboarding/wizard/OnboardingWizardWindowController.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"

#include <QKeySequence>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The start-up's wizard ends the process when closed unresolved; with the exit stubbed out, its
// wait is left suspended, as a real exit would leave it: not a leak.
#define WORK_ENDED_BY_EXIT __lsan::ScopedDisabler workEndedByExit
#else
// Without the leak checker this is an empty expression, so the macro still reads as a statement.
// With it, the disabler lasts to the end of the enclosing scope, which is why tests put it on
// their first line.
#define WORK_ENDED_BY_EXIT static_cast<void>(0)
#endif

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kwtest;

namespace {
// Searches all descendants of root, not root itself, and gives null when no T has that object
// name. Tests that use the result directly count on the widget being there.
template <typename T> T* named(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Runs the event loop in short rounds so that queued work and resumed coroutines get their turn:
// ten spins of 5 by default, twenty for settle(20).
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i)
        spinFor(5);
}

// The machine is a member, so each test starts with a new one, and it is still alive while
// TearDown runs.
struct WindowsFixture : ::testing::Test
{
    OnboardingMachine machine;
    void TearDown() override
    {
        // Both registries are shared by the whole process, so a window left in them would be found
        // by the next test. The final settle lets work queued by the resets run before the machine
        // is destroyed.
        WindowCoordinator::shared().resetForTesting();
        OpenWindows::shared().resetForTesting();
        settle();
    }
};
} // namespace

// With everything installed there is nothing to set up, so two presses go from the introduction to
// the end: Return on the view, then a click.
TEST_F(WindowsFixture, WizardRunsFromTheIntroductionToCompleted)
{
    machine.installEverything();
    // The second argument tells the start-up's wizard (true) from one opened later (false). It
    // decides what closing unresolved does, as the next test shows.
    auto* controller = OnboardingWizardWindowController::create(OnboardingFlowDefinition::fullSetup(), true);
    EXPECT_EQ(controller->window()->windowTitle(), localized(QStringLiteral("onboarding_wizard.title")));
    std::optional<OnboardingWizardOutcome> outcome;
    // The lambda is a coroutine, so it captures nothing: captures would die with the temporary
    // closure, while parameters are copied into the coroutine's frame and last until showModal
    // returns.
    auto waiter = [](OnboardingWizardWindowController* c,
                     std::optional<OnboardingWizardOutcome>* out) -> QCoro::Task<> {
        *out = co_await c->showModal();
    }(controller, &outcome);
    settle();
    QWidget* view = controller->view();
    EXPECT_EQ(view->size(), QSize(720, 500));
    // The sidebar takes 260 of the 720, which leaves 460 for the step's pane.
    EXPECT_EQ(named<QWidget>(view, "OnboardingSidebar")->width(), 260);
    EXPECT_TRUE(OpenWindows::shared().names().contains(QStringLiteral("OnboardingWizard")));
    auto* primary = named<QPushButton>(view, "OnboardingPrimaryButton");
    EXPECT_EQ(primary->text(), localized(QStringLiteral("onboarding_wizard.buttons.start_setup")));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_FALSE(named<QPushButton>(view, "OnboardingSkipValetButton")->isVisible());
    EXPECT_TRUE(named<QPushButton>(view, "OnboardingSkipButton")->isVisible());
    // Return presses the primary button.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The event goes straight to the view, not to the button, so it is the view's own key handling
    // that must press the button.
    QCoreApplication::sendEvent(view, &press);
    settle();
    EXPECT_EQ(primary->text(), localized(QStringLiteral("onboarding_wizard.buttons.continue")));
    primary->click();
    settle();
    // An empty optional equals no outcome, so this also proves that showModal returned.
    EXPECT_EQ(outcome, OnboardingWizardOutcome::completed);
    EXPECT_FALSE(OpenWindows::shared().names().contains(QStringLiteral("OnboardingWizard")));
    delete controller;
}

// The same close has two meanings: the start-up's wizard asks for the process to end with status
// 1, the other one resolves as skipped and the program goes on.
TEST_F(WindowsFixture, ClosingTheWizardUnresolved)
{
    WORK_ENDED_BY_EXIT;
    // Neither 0 nor 1, so an exit that was never asked for cannot look like one.
    int exitStatus = -1;
    auto previous = OnboardingWizardWindowController::exitProcess();
    OnboardingWizardWindowController::exitProcess() = [&exitStatus](int status) { exitStatus = status; };
    {
        // The start-up's wizard ends the program.
        auto* controller =
            OnboardingWizardWindowController::create(OnboardingFlowDefinition::fullSetup(), true);
        auto waiter = controller->showModal();
        settle();
        controller->window()->close();
        // Read right after close(), with no settle between, so the exit has to be asked for within
        // the close itself.
        EXPECT_EQ(exitStatus, 1);
        delete controller;
    }
    {
        // The Valet wizard reports skipped, once.
        auto* controller =
            OnboardingWizardWindowController::create(OnboardingFlowDefinition::valetInstall(), false);
        int resolved = 0;
        QObject::connect(controller, &OnboardingWizardWindowController::resolved,
                         [&resolved] { ++resolved; });
        std::optional<OnboardingWizardOutcome> outcome;
        auto waiter = [](OnboardingWizardWindowController* c,
                         std::optional<OnboardingWizardOutcome>* out) -> QCoro::Task<> {
            *out = co_await c->showModal();
        }(controller, &outcome);
        settle();
        controller->window()->close();
        // A second result after the close must change nothing: the outcome stays skipped and the
        // signal has been sent once, not twice.
        controller->finish(OnboardingWizardOutcome::completed);
        settle();
        EXPECT_EQ(outcome, OnboardingWizardOutcome::skipped);
        EXPECT_EQ(resolved, 1);
        delete controller;
    }
    OnboardingWizardWindowController::exitProcess() = previous;
}

// The wizard hides the application menu's menus while it runs and brings back only those it hid:
// a menu start-up hid (Sites, with no Valet) stays hidden after the lite mode's Valet wizard.
TEST_F(WindowsFixture, TheWizardRestoresOnlyTheMenusItHid)
{
    // Sites is hidden before the wizard opens and so plays the menu that start-up hid. The other
    // four begin visible.
    QAction application(QStringLiteral("Karstwell")), sites(QStringLiteral("Sites")), edit(QStringLiteral("Edit")),
        window(QStringLiteral("Window")), help(QStringLiteral("Help"));
    const QList<QAction*> menus{&application, &sites, &edit, &window, &help};
    sites.setVisible(false);
    auto previous = OnboardingWizardWindowController::mainMenuItems();
    OnboardingWizardWindowController::mainMenuItems() = [&menus] { return menus; };
    // Both ways out have to restore the menus. The second round starts from what the first left,
    // so a menu wrongly shown or left hidden would also spoil it.
    for (const bool byClosing : {true, false}) {
        SCOPED_TRACE(byClosing ? "closed" : "finished");
        auto* controller = OnboardingWizardWindowController::create(OnboardingFlowDefinition::valetInstall(), false);
        auto waiter = controller->showModal();
        settle();
        // mid(1) leaves out the application menu, the first in the list, which the wizard keeps
        // visible.
        for (QAction* menu : menus.mid(1))
            EXPECT_FALSE(menu->isVisible()) << qPrintable(menu->text());
        EXPECT_TRUE(application.isVisible());
        if (byClosing)
            controller->window()->close();
        else
            controller->finish(OnboardingWizardOutcome::skipped);
        settle();
        EXPECT_FALSE(sites.isVisible());
        for (QAction* menu : {&application, &edit, &window, &help})
            EXPECT_TRUE(menu->isVisible()) << qPrintable(menu->text());
        delete controller;
    }
    OnboardingWizardWindowController::mainMenuItems() = previous;
}

TEST_F(WindowsFixture, TheWizardsTextsWrapInsteadOfBeingCutOff)
{
    // Nothing installed: the introduction lists every step with its description.
    OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::fullSetup());
    // The size is given so that long texts cannot simply get more room from a larger window; the
    // last check holds the view to it.
    OnboardingWizardView view(&model, QSize(720, 500));
    view.show();
    settle();
    const QList<QLabel*> descriptions = view.findChildren<QLabel*>(QStringLiteral("ChecklistDescription"));
    ASSERT_GE(descriptions.size(), 4);
    QList<QLabel*> texts = descriptions;
    // named() may give null here. The null goes into the list and is caught by the assertion
    // inside the loop.
    texts << named<QLabel>(&view, "OnboardingDetailDescription");
    for (QLabel* label : texts) {
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->wordWrap());
        // heightForWidth is the height the wrapped text needs at the label's present width. A
        // label that needs 48 but is only 32 high fails, as its last line would be cut off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << qPrintable(label->text());
    }
    EXPECT_EQ(view.size(), QSize(720, 500)) << "the window keeps its size; the pane scrolls";
}

// Both skip buttons ask through the program's alert. Cancelling leaves the step as it was, while
// confirming the Valet skip moves the model on to the ready step.
TEST_F(WindowsFixture, SkipDialogsCancelAndConfirm)
{
    machine.installEverything();
    // Only Valet's program is taken away from a complete machine, so the flow's open step is
    // Valet.
    machine.fs->remove(QStringLiteral("/opt/homebrew/bin/valet"));
    OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::valetInstall());
    OnboardingWizardView view(&model);
    view.show();
    settle();
    ASSERT_EQ(model.currentStep(), OnboardingStep::valet);
    // The program's own alert asks; the first answer cancels, the second confirms.
    QList<KwAlertRequest> asked;
    // The presenter holds this variable by reference, so assigning it later changes the reply
    // without setting a new presenter.
    int answer = KwAlert::firstButton;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        asked << request;
        return answer;
    });
    named<QPushButton>(&view, "OnboardingSkipButton")->click();
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, localized(QStringLiteral("onboarding_wizard.skip_confirmation.title")));
    // Cancel is the primary button, so firstButton declines the skip and secondButton confirms it.
    EXPECT_EQ(asked[0].primary, localized(QStringLiteral("onboarding_wizard.skip_confirmation.cancel")));
    EXPECT_EQ(asked[0].secondary, localized(QStringLiteral("onboarding_wizard.skip_confirmation.confirm")));
    // The cancelled request must be cleared from the model, and the view must not have opened a
    // dialog of its own beside the alert.
    EXPECT_FALSE(model.alertState());
    EXPECT_FALSE(view.skipDialog());

    answer = KwAlert::secondButton;
    named<QPushButton>(&view, "OnboardingSkipValetButton")->click();
    settle();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].title, localized(QStringLiteral("onboarding_wizard.skip_valet_confirmation.title")));
    EXPECT_EQ(model.currentStep(), OnboardingStep::ready);
    // Removes the presenter, which refers to this test's locals.
    KwAlert::setPresenterForTesting({});

    // The developer-tools alert opens no dialog of the view.
    model.publish(OnboardingAlertState::of(OnboardingAlertState::Kind::developerToolsIncomplete));
    settle();
    EXPECT_FALSE(view.skipDialog());
}

TEST_F(WindowsFixture, WaitingStepShowsItsBannerAndCommandBlock)
{
    // Developer tools alone are present, so Homebrew is what the flow waits for. Its step hands
    // the user a command to copy, and the press reports that with an info banner.
    machine.installDeveloperTools();
    auto previous = OnboardingStepRunner::copyToPasteboard();
    // Does nothing, so the test leaves the real clipboard alone.
    OnboardingStepRunner::copyToPasteboard() = [](const QString&) {};
    OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::valetInstall());
    OnboardingWizardView view(&model);
    view.show();
    settle();
    EXPECT_TRUE(named<QWidget>(&view, "OnboardingCommandBlock"));
    EXPECT_TRUE(named<QPushButton>(&view, "OnboardingLearnMoreButton")->isVisible());
    named<QPushButton>(&view, "OnboardingPrimaryButton")->click();
    settle();
    auto* banner = named<QLabel>(&view, "OnboardingStatusBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->property("severity").toString(), QStringLiteral("info"));
    EXPECT_EQ(banner->text(), localized(QStringLiteral("onboarding_wizard.output.homebrew_command_copied")));
    OnboardingStepRunner::copyToPasteboard() = previous;
}

// A row must follow its preference in both directions, yet run its action only when the user
// changes the value, not on loading or on a change announced elsewhere.
TEST_F(WindowsFixture, SettingsRowsReadAndWriteTheirPreferences)
{
    int actions = 0;
    SettingsToggleRow row(QStringLiteral("prefs.php_doctor"),
                          QStringLiteral("prefs.php_doctor_suggestions_title"),
                          QStringLiteral("prefs.php_doctor_suggestions_desc"),
                          PreferenceName::showPhpDoctorSuggestions, [&actions] { ++actions; });
    // Read, not assumed, so the test holds whichever way the default is set.
    const bool initial = machine.container->preferences->isEnabled(PreferenceName::showPhpDoctorSuggestions);
    EXPECT_EQ(row.checkBox()->isChecked(), initial);
    EXPECT_EQ(actions, 0); // loading runs nothing
    row.checkBox()->click();
    EXPECT_EQ(machine.container->preferences->isEnabled(PreferenceName::showPhpDoctorSuggestions), !initial);
    EXPECT_EQ(actions, 1);
    // A change announced elsewhere shows at once.
    Preferences::update(PreferenceName::showPhpDoctorSuggestions, initial, true);
    EXPECT_EQ(row.checkBox()->isChecked(), initial);
    // Still 1: showing an announced change must not count as a click, or the row would run its
    // action for a change it did not make.
    EXPECT_EQ(actions, 1);

    SettingsPickerRow picker(std::nullopt, QStringLiteral("prefs.icon_options_desc"),
                             {{QStringLiteral("php"), QStringLiteral("php")},
                              {QStringLiteral("elephant"), QStringLiteral("elephant")}},
                             QStringLiteral("prefs.icon_options"), PreferenceName::iconTypeToDisplay,
                             [&actions] { ++actions; });
    // The item's text is looked up under the row's prefix and the option's name together:
    // prefs.icon_options and elephant give prefs.icon_options.elephant.
    EXPECT_EQ(picker.comboBox()->itemText(1), localized(QStringLiteral("prefs.icon_options.elephant")));
    // Chosen by its stored value, so the line does not depend on the order of the options.
    picker.comboBox()->setCurrentIndex(picker.comboBox()->findData(QStringLiteral("elephant")));
    EXPECT_EQ(machine.container->preferences->cachedText(PreferenceName::iconTypeToDisplay),
              QStringLiteral("elephant"));
    // Both rows share the counter: one from the toggle's click and one from the picker's choice.
    EXPECT_EQ(actions, 2);
    picker.load(); // choosing the stored option again stores nothing
    EXPECT_EQ(actions, 2);
}

// The tabs read Valet's state while they are built, so each state needs a new tab. The menu tab
// has 8 toggles without Valet and 10 with it, so two rows depend on it.
TEST_F(WindowsFixture, MenuAndNotificationTabsFollowValet)
{
    machine.container->valet->setInstalled(false);
    // The tab is made without a parent, so the unique_ptr owns it and deletes it.
    std::unique_ptr<QWidget> menu(SettingsTabs::menuStructure());
    EXPECT_EQ(menu->findChildren<SettingsToggleRow*>().size(), 8);
    std::unique_ptr<QWidget> notifications(SettingsTabs::notifications());
    EXPECT_EQ(notifications->findChildren<SettingsToggleRow*>().size(), 4);
    machine.container->valet->setInstalled(true);
    std::unique_ptr<QWidget> withValet(SettingsTabs::menuStructure());
    EXPECT_EQ(withValet->findChildren<SettingsToggleRow*>().size(), 10);
    EXPECT_EQ(SettingsTabs::languageOptions().first().value, QString());
}

// Takes one row through its outcomes in order: needs a modifier, recorded, cancelled, refused,
// recorded again and cleared. Later parts compare with what earlier ones stored, so the order
// matters.
TEST_F(WindowsFixture, ShortcutRecorderCases)
{
    QList<std::optional<GlobalKeybindPreference>> registered;
    bool refuse = false;
    // Stands in for registering the shortcut with the desktop. It notes every request, an empty
    // one meaning removal, and its return value says whether the shortcut was accepted.
    GlobalShortcut::setReplacer([&](std::optional<GlobalKeybindPreference> shortcut) {
        registered << shortcut;
        return !refuse;
    });
    QWidget window;
    // The window is the row's parent and deletes it.
    auto* row = new SettingsHotkeyRow(&window);
    window.show();
    EXPECT_EQ(row->buttonText(), localized(QStringLiteral("prefs.shortcut_set")));
    EXPECT_FALSE(row->clearButton()->isEnabled());

    row->startListening();
    // Enabled while listening, even though no shortcut exists yet.
    EXPECT_TRUE(row->clearButton()->isEnabled());
    EXPECT_EQ(row->buttonText(), localized(QStringLiteral("prefs.shortcut_listening")));
    // A bare letter would swallow that key everywhere. The row's help names the keys as this
    // desktop does, not the Mac's symbols.
    EXPECT_EQ(row->handleKey(Qt::Key_M, Qt::NoModifier, QStringLiteral("m")),
              SettingsHotkeyRow::KeyOutcome::needsModifier);
    // A rejected key does not end listening, which is why the full combination below is sent
    // without another startListening().
    EXPECT_TRUE(row->listening());
    // The texts of all labels are joined, so the check does not depend on which label carries the
    // help.
    QStringList help{row->messageLabel()->text()};
    for (QLabel* label : row->findChildren<QLabel*>())
        help << label->text();
    EXPECT_TRUE(help.join(' ').contains(QStringLiteral("Ctrl, Alt or Meta"))) << qPrintable(help.join('|'));
    for (const QChar symbol : {QChar(0x2318), QChar(0x2325), QChar(0x2303)})
        EXPECT_FALSE(help.join(' ').contains(symbol)) << qPrintable(help.join('|'));
    // Control-Option-Command-M.
    EXPECT_EQ(row->handleKey(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
                             QStringLiteral("m")),
              SettingsHotkeyRow::KeyOutcome::recorded);
    ASSERT_TRUE(row->keybind());
    // Named as the menus name their shortcuts, not in macOS symbols.
    EXPECT_EQ(row->buttonText(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::Key_M)
                                     .toString(QKeySequence::NativeText));
    EXPECT_TRUE(row->buttonText().contains(QStringLiteral("Ctrl+")));
    for (const QChar symbol : {QChar(0x2318), QChar(0x2325), QChar(0x2303), QChar(0x21E7)})
        EXPECT_FALSE(row->buttonText().contains(symbol));
    // Stored in the Mac's own form: Command 256, Option 2048 and Control 4096 add up to 6400. The
    // key code below is likewise the Mac's code for M, not Qt's.
    EXPECT_EQ(row->keybind()->carbonFlags, 6400u);
    EXPECT_EQ(row->keybind()->keyCode, 0x2Eu);
    EXPECT_TRUE(row->keybind()->command && row->keybind()->control && row->keybind()->option);
    EXPECT_FALSE(row->keybind()->shift || row->keybind()->function || row->keybind()->capsLock);
    // The preference holds the shortcut as JSON. Parsing it back must give an equal value, or the
    // shortcut would change at the next start.
    const std::optional<QString> stored =
        machine.container->preferences->cachedText(PreferenceName::globalHotkey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(GlobalKeybindPreference::fromJson(stored->toUtf8()), *row->keybind());

    // Escape keeps the recorded shortcut: nothing was taken away when listening began.
    row->startListening();
    EXPECT_EQ(row->handleKey(Qt::Key_Escape, Qt::NoModifier, QString()),
              SettingsHotkeyRow::KeyOutcome::cancelled);
    EXPECT_TRUE(row->keybind());
    EXPECT_EQ(machine.container->preferences->cachedText(PreferenceName::globalHotkey), stored);

    // A refused shortcut is reported and not stored; a bare function key is accepted.
    refuse = true;
    row->startListening();
    // Refusal comes from the replacer, not from the key: the same F5 is recorded below once refuse
    // is false. The earlier shortcut must stay stored.
    EXPECT_EQ(row->handleKey(Qt::Key_F5, Qt::NoModifier, QString()), SettingsHotkeyRow::KeyOutcome::refused);
    EXPECT_EQ(machine.container->preferences->cachedText(PreferenceName::globalHotkey), stored);
    // isHidden() asks about the label's own state, so the check does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(row->messageLabel()->isHidden());
    refuse = false;
    row->startListening();
    EXPECT_EQ(row->handleKey(Qt::Key_F5, Qt::NoModifier, QString()), SettingsHotkeyRow::KeyOutcome::recorded);
    EXPECT_EQ(row->buttonText(), QStringLiteral("F5"));

    // Clearing has to reach three places: the row, the stored preference and the registration,
    // whose last request must be empty.
    row->clearKeybind();
    EXPECT_FALSE(row->keybind());
    EXPECT_FALSE(machine.container->preferences->cachedText(PreferenceName::globalHotkey));
    EXPECT_FALSE(registered.last());
    GlobalShortcut::setReplacer({});
}

// Closing the settings window keeps its controller for the next show, whereas a language change
// replaces it so that its texts are built anew.
TEST_F(WindowsFixture, SettingsWindowComesBackAndTheLanguageChangeRebuildsIt)
{
    PreferencesWindowController::show();
    auto* first = WindowCoordinator::shared().controller<PreferencesWindowController>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tabs()->count(), 4);
    first->window()->close();
    PreferencesWindowController::show();
    // The same pointer shows that the second show reused the closed window's controller.
    EXPECT_EQ(WindowCoordinator::shared().controller<PreferencesWindowController>(), first);

    WelcomeTourWindowController::show();
    settle();
    PreferencesWindowController::reopenWindowsAfterLanguageChange();
    PreferencesWindowController::reopenWindowsAfterLanguageChange(); // one rebuild
    // The rebuild is not done within the calls above, so the event loop gets twice the usual
    // rounds.
    settle(20);
    auto* rebuilt = WindowCoordinator::shared().controller<PreferencesWindowController>();
    ASSERT_TRUE(rebuilt);
    // The first controller may be gone by now, so its pointer is only compared, never followed.
    EXPECT_NE(rebuilt, first);
    // The welcome tour was open at the change, so it has to come back too.
    EXPECT_TRUE(WindowCoordinator::shared().controller<WelcomeTourWindowController>());
}

TEST_F(WindowsFixture, WelcomeTourDimsValetItemsAndStartsTheFirstUpdateCheckOnce)
{
    machine.container->valet->setInstalled(false);
    WelcomeTourView view;
    int dimmed = 0;
    // Adds a bool per item, 1 for a dimmed one, so the sum is the number of dimmed items.
    for (auto* item : view.findChildren<WelcomeTourTextItem*>())
        dimmed += item->unavailable;
    EXPECT_EQ(dimmed, 3);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("WelcomeTourIntroduction"))->text(),
              localized(QStringLiteral("welcome_tour.explore.lite")));

    int checks = 0;
    // Whether the first close has happened is remembered outside any window, so a tour closed by
    // an earlier test would otherwise count here.
    WelcomeTourWindowController::resetForTesting();
    WelcomeTourWindowController::onFirstClose = [&checks] { ++checks; };
    Stats::set(1, Stats::key(InternalStats::launchCount));
    WelcomeTourWindowController::show();
    WelcomeTourWindowController::show(); // no second window
    EXPECT_EQ(OpenWindows::shared().names().count(QStringLiteral("WelcomeTour")), 1);
    ASSERT_TRUE(WindowCoordinator::shared().controller<WelcomeTourWindowController>());
    EXPECT_EQ(WindowCoordinator::shared().controller<WelcomeTourWindowController>()->window()->windowTitle(),
              localized(QStringLiteral("welcome_tour.welcome")));
    WelcomeTourWindowController::closeFromButton();
    WelcomeTourWindowController::show();
    WelcomeTourWindowController::closeFromButton();
    // The tour was closed twice, but the callback belongs to the first close alone.
    EXPECT_EQ(checks, 1);
    // Dropped because the callback refers to the local counter.
    WelcomeTourWindowController::onFirstClose = nullptr;
}

// A close requested while an administrator step runs is put off, not lost: the window stays until
// the step has ended, then goes, and the exit follows.
TEST_F(WindowsFixture, ClosingDuringTheValetStepWaitsForItsCleanUp)
{
    WORK_ENDED_BY_EXIT;
    machine.installEverything();
    machine.fs->remove(QStringLiteral("/opt/homebrew/bin/valet"));
    // Keeps the approval open for a while, so that the close below falls inside the running step.
    machine.privileged->delayMs = 50;
    // A list, not a single value, so that a second exit would show up as well.
    QList<int> exits;
    auto previous = OnboardingWizardWindowController::exitProcess();
    OnboardingWizardWindowController::exitProcess() = [&exits](int status) { exits << status; };
    auto* controller =
        OnboardingWizardWindowController::create(OnboardingFlowDefinition::valetInstall(), true);
    auto waiter = controller->showModal();
    settle();
    ASSERT_EQ(controller->viewModel()->currentActionKind(), OnboardingActionKind::installValet);
    controller->viewModel()->performPrimaryAction();
    spinUntil([] { return OnboardingStepRunner::privilegedStepInFlight(); });
    // The wait above may run out without success, so the condition is asserted before the close
    // that depends on it.
    ASSERT_TRUE(OnboardingStepRunner::privilegedStepInFlight());
    controller->window()->close();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(exits.isEmpty());
    // The controller must outlive the close, since its model is still read here. The limit is
    // generous because the whole step has to finish.
    spinUntil([&] { return !controller->viewModel()->isRunning(); }, 30000);
    settle();
    // The root run ended before the window went.
    EXPECT_EQ(machine.privileged->lines.size(), 1);
    // Nobody closes the window a second time: the earlier request is carried out by itself once
    // the step is over.
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(exits, QList<int>{1});
    OnboardingWizardWindowController::exitProcess() = previous;
    delete controller;
}

TEST_F(WindowsFixture, AGrantLeftByAnInterruptedRunIsRemovedAtTheNextStart)
{
    // With no leftover file there is nothing to remove, so the result is false and the user sees
    // no administrator prompt.
    EXPECT_FALSE(runTask(OnboardingStepRunner::removeLeftoverSudoers(machine.container.get())));
    EXPECT_TRUE(machine.privileged->lines.isEmpty());
    machine.fs->write(QStringLiteral("/etc/sudoers.d/karstwell-valet-onboarding"), QStringLiteral("x"), true);
    EXPECT_TRUE(runTask(OnboardingStepRunner::removeLeftoverSudoers(machine.container.get())));
    ASSERT_EQ(machine.privileged->lines.size(), 1);
    // Exactly one line is run, and it is the removal command that OnboardingCommands builds.
    EXPECT_EQ(machine.privileged->lines.first(), OnboardingCommands::removeTemporarySudoers());
}

TEST_F(WindowsFixture, TheCleanUpAlertCopiesTheExactLineTheRunnerReported)
{
    QList<KwAlertRequest> shown;
    KwAlert::setPresenterForTesting([&shown](const KwAlertRequest& request) {
        shown << request;
        // The second button is the one that copies, as the check on the copied text shows.
        return KwAlert::secondButton;
    });
    QString copied;
    auto previous = OnboardingStepRunner::copyToPasteboard();
    OnboardingStepRunner::copyToPasteboard() = [&copied](const QString& text) { copied = text; };
    auto* controller =
        OnboardingWizardWindowController::create(OnboardingFlowDefinition::valetInstall(), false);
    // Pending before the window is shown: delivered when it is.
    controller->viewModel()->publish(
        OnboardingAlertState::cleanupFailed(OnboardingStepRunner::manualCleanupLine()));
    auto waiter = controller->showModal();
    settle();
    ASSERT_EQ(shown.size(), 1);
    // The alert must show the same line it copies, so that what the user reads is what they paste.
    EXPECT_TRUE(shown.first().description.contains(OnboardingStepRunner::manualCleanupLine()));
    EXPECT_EQ(copied, OnboardingStepRunner::manualCleanupLine());
    EXPECT_FALSE(controller->viewModel()->alertState());
    // Ends the wait in showModal, so that nothing is suspended on the controller when it is
    // deleted.
    controller->finish(OnboardingWizardOutcome::skipped);
    settle();
    KwAlert::setPresenterForTesting({});
    OnboardingStepRunner::copyToPasteboard() = previous;
    delete controller;
}
