/*
 * Drives the main menu's actions against the fixture's fake machine and checks what they leave
 * behind: commands in their order, alerts, notifications, statistics and the busy state. Work
 * started by a plain call finishes on the event loop, so tests spin until a result shows, while
 * kwtest::runTask drives a task to its end. Scripted answers have to be set before the action that
 * raises the alert. The fixture's lists keep growing during a test, so they are cleared or
 * compared with an earlier value between steps. Some hooks are static and are put back at the end
 * of the test that set them.
 */
#include "MenuFixture.h"
#include "support/RecordingAdministrator.h"

#include "core/AlertableError.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/CustomPrefs.h"
#include "homebrew/Actions.h"
#include "menu/AppMenu.h"
#include "menu/MenuHomebrewUi.h"
#include "homebrew/HomebrewUi.h"
#include "onboarding/OnboardingWizard.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"

#include <QCoroTimer>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using menutest::MenuTest;
using menutest::spinUntil;
using menutest::t;

namespace {

class MenuActionsTest : public MenuTest
{
protected:
    MenuActionsTest() { boot(); }

    // Waits until the given number of switches ran to their end; answers how many took effect.
    int waitForSwitches(int count)
    {
        // The count covers all switches since listen(), not just new ones: a second switch is
        // awaited with 2. A timeout is recorded as a failure, but the count is still returned.
        EXPECT_TRUE(spinUntil([&] { return completed.size() >= count; })) << "switches did not finish";
        return static_cast<int>(std::count(validated.begin(), validated.end(), true));
    }
    // Has to run before the switch under test, or its completion is missed. Both lists grow
    // together, so the same index in each refers to the same switch.
    void listen()
    {
        QObject::connect(&menu(), &MainMenu::switchCompleted, &menu(),
                         [this](const QString& version, bool ok) {
                             completed << version;
                             validated << ok;
                         });
    }
    QString linkedVersion()
    {
        // Gives an empty string both when no installation is current and when the current one has
        // no version, so comparisons need no null check.
        return envs().currentInstall() && envs().currentInstall()->version
                   ? envs().currentInstall()->version->shortText()
                   : QString();
    }

    QStringList completed;
    QList<bool> validated;
};

TEST_F(MenuActionsTest, ChoosingAnotherVersionSwitchesThroughHomebrewAndShowsItInTheIcon)
{
    listen();
    // The statistic may already hold a count, so the test checks for a rise of one and not for a
    // fixed number.
    const qint64 before = Stats::integer(QStringLiteral("times_switched_versions"));
    menu().rebuild();
    const StatusMenuItem* item = nullptr;
    for (const StatusMenuItem& candidate : menu().model().items)
        if (candidate.version == QStringLiteral("8.3"))
            item = &candidate;
    ASSERT_TRUE(item && item->enabled());
    // The pointer leads into the model's own list, which a rebuild can replace. The copy stays
    // valid whatever perform does to the model.
    const StatusMenuItem chosen = *item;
    menu().perform(chosen);
    // Read before the event loop runs again, so this passes only if perform sets the state within
    // the call itself.
    EXPECT_TRUE(envs().isBusy()) << "the busy state begins with the click";
    EXPECT_EQ(waitForSwitches(1), 1);
    EXPECT_FALSE(envs().isBusy());
    EXPECT_EQ(linkedVersion(), QStringLiteral("8.3"));
    menu().refreshIcon();
    EXPECT_EQ(menu().iconText(), QStringLiteral("8.3"));

    const qsizetype unlink = indexOf(QStringLiteral("unlink"));
    const qsizetype link = indexOf(QStringLiteral("link php@8.3 --overwrite --force"));
    // A command that was not found gives -1, and any found link would then count as later than
    // unlink. Both are therefore asserted before their order is compared.
    ASSERT_GE(unlink, 0) << commandLines().join('\n').toStdString();
    ASSERT_GE(link, 0) << commandLines().join('\n').toStdString();
    EXPECT_GT(link, unlink);
    EXPECT_GE(indexOf(QStringLiteral("services start php@8.3"), link), 0)
        << commandLines().join('\n').toStdString();
    EXPECT_TRUE(notificationTitles().contains(t("notification.version_changed_title").arg("8.3")));
    EXPECT_EQ(Stats::integer(QStringLiteral("times_switched_versions")), 1 + before);
    EXPECT_EQ(Stats::string(QStringLiteral("last_global_php_version")), QStringLiteral("8.3"));
    // The new menu checks 8.3.
    for (const StatusMenuItem& candidate : menu().model().items) {
        if (!candidate.version.isEmpty()) {
            // The row for 8.3 must now be disabled and every other version row enabled. Rows
            // without a version are left out.
            EXPECT_EQ(candidate.enabled(), candidate.version != QStringLiteral("8.3"));
        }
    }
}

TEST_F(MenuActionsTest, TwoRapidSwitchesRunOneAfterTheOther)
{
    listen();
    // Both calls are made before the event loop is run here, so the second request arrives while
    // the first is still unfinished.
    menu().switchToPhpVersion(QStringLiteral("8.2"));
    menu().switchToPhpVersion(QStringLiteral("8.3"));
    EXPECT_EQ(waitForSwitches(2), 2);
    EXPECT_EQ(completed, (QStringList{QStringLiteral("8.2"), QStringLiteral("8.3")}));
    EXPECT_EQ(linkedVersion(), QStringLiteral("8.3"));
    // The second switch starts only after the first linked its version.
    const qsizetype firstLink = indexOf(QStringLiteral("link php@8.2 --overwrite"));
    const qsizetype secondLink = indexOf(QStringLiteral("link php@8.3 --overwrite"));
    ASSERT_GE(firstLink, 0);
    ASSERT_GT(secondLink, firstLink);
    // Searching from the first link skips the unlink that belongs to the first switch. The next
    // unlink found is the second switch's, and 8.2 must have been started before it.
    EXPECT_GE(indexOf(QStringLiteral("services start php@8.2"), firstLink), 0);
    EXPECT_LT(indexOf(QStringLiteral("services start php@8.2"), firstLink),
              indexOf(QStringLiteral("unlink"), firstLink));
    EXPECT_FALSE(envs().isBusy()) << "the first switch to end must not end the second one's busy state early";
}

TEST_F(MenuActionsTest, ASwitchThatDidNotTakeEffectIsNotAnnouncedOrCounted)
{
    listen();
    // From here on a switch runs to its end without changing the linked version, so it completes
    // with ok set to false.
    keepLinks();
    const qint64 before = Stats::integer(QStringLiteral("times_switched_versions"));
    answers = {KwAlert::secondButton}; // "not now" to Fix my Valet
    menu().switchToPhpVersion(QStringLiteral("8.2"));
    // One switch completed and none took effect: completed holds 8.2 while validated holds a
    // single false.
    EXPECT_EQ(waitForSwitches(1), 0);
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, t("alert.php_switch_failed.title").arg("8.2"));
    EXPECT_FALSE(notificationTitles().contains(t("notification.version_changed_title").arg("8.2")));
    EXPECT_EQ(Stats::integer(QStringLiteral("times_switched_versions")), before);
    EXPECT_FALSE(envs().isBusy());

    // Without Valet the switch is checked all the same.
    container->valet->setInstalled(false);
    alerts.clear();
    answers = {KwAlert::secondButton};
    menu().switchToPhpVersion(QStringLiteral("8.1"));
    // The failed 8.2 switch is still in the lists, so the wait is for two completions, and neither
    // of them may be true.
    EXPECT_EQ(waitForSwitches(2), 0);
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, t("alert.php_switch_failed.title").arg("8.1"));
}

TEST_F(MenuActionsTest, ASilentSwitchIsNeitherAnnouncedNorCountedAndDoesNotMuteTheNext)
{
    listen();
    const qint64 before = Stats::integer(QStringLiteral("times_switched_versions"));
    // The second argument asks for silence. The switch still emits its completion, which is why
    // the wait below sees it.
    kwtest::runTask(menu().switchToPhpVersionAsync(QStringLiteral("8.2"), true));
    EXPECT_EQ(waitForSwitches(1), 1);
    EXPECT_FALSE(menu().shouldSwitchSilently);
    EXPECT_TRUE(notifications->posted.empty());
    EXPECT_EQ(Stats::integer(QStringLiteral("times_switched_versions")), before);

    // An unavailable version refused silently leaves nothing behind for the next switch.
    kwtest::runTask(menu().switchToPhpVersionAsync(QStringLiteral("5.6"), true));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[W] This PHP version is currently unavailable, not switching!")));
    EXPECT_FALSE(menu().shouldSwitchSilently);
    menu().switchToPhpVersion(QStringLiteral("8.3"));
    // Only 8.2 and 8.3 may have completed. Had the refused 5.6 reported a failed completion, the
    // lists would reach two entries with only one true, and this would fail.
    EXPECT_EQ(waitForSwitches(2), 2);
    EXPECT_TRUE(notificationTitles().contains(t("notification.version_changed_title").arg("8.3")));
    EXPECT_EQ(Stats::integer(QStringLiteral("times_switched_versions")), before + 1);
}

TEST_F(MenuActionsTest, EverySwitchEntryRefusesVersionsThatAreNotInstalledMajorMinors)
{
    // The first is a well-formed version that is not installed, the second has a patch number, and
    // the third has more text after a valid version. All three must be refused with the same
    // alert.
    for (const QString& version :
         {QStringLiteral("9.9"), QStringLiteral("8.3.1"), QStringLiteral("8.3; rm -rf ~")}) {
        alerts.clear();
        menu().switchToPhpVersion(version);
        EXPECT_FALSE(envs().isBusy());
        ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
        EXPECT_EQ(alerts.front().title, t("alert.php_switch_unavailable.title"));
    }
    // Checked once after the loop, because the command list covers all three attempts.
    EXPECT_EQ(indexOf(QStringLiteral("unlink")), -1);
}

TEST_F(MenuActionsTest, AnUnhealthyVersionIsNeverSwitchedToAndOffersTheVersionManager)
{
    auto installations = envs().cachedPhpInstallations();
    ASSERT_TRUE(installations.value(QStringLiteral("8.2")));
    // The map holds pointers, so the flag is set on the installation itself and not only in this
    // local map.
    installations[QStringLiteral("8.2")]->isHealthy = false;
    // The third button is the cancel button, as the check on the tertiary title shows, so the
    // version manager is offered but not chosen.
    answers = {KwAlert::thirdButton};
    menu().switchToPhpVersionFromMenu(QStringLiteral("8.2"));
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, t("alert.php_switch_unhealthy.title").arg("8.2"));
    EXPECT_EQ(alerts.front().tertiary, t("generic.cancel"));
    EXPECT_FALSE(envs().isBusy());
    EXPECT_EQ(indexOf(QStringLiteral("unlink")), -1);
}

TEST_F(MenuActionsTest, OverlappingMenuWorkEndsTheBusyStateOnlyWhenTheLastEnds)
{
    bool releaseFirst = false;
    int successes = 0, failures = 0;
    // Polls the flag every 5 ms without blocking the event loop. The flag comes in as a parameter
    // because parameters are kept in the coroutine's frame, while a lambda's captures are not.
    const auto waitFor = [](bool* flag) -> QCoro::Task<> {
        while (!*flag) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(5);
            co_await pause;
        }
    };
    menu().performAsync([&] { return waitFor(&releaseFirst); }, {MainMenu::AsyncBehaviour::setsBusyUI},
                        [&] { ++successes; });
    // The second job starts while the first is waiting and fails at once. Its exception must reach
    // the failure handler and the log, not the success handler.
    menu().performAsync([]() -> QCoro::Task<> { throw std::runtime_error("the repair failed"); },
                        {MainMenu::AsyncBehaviour::setsBusyUI}, [&] { ++successes; },
                        [&](std::exception_ptr) { ++failures; });
    ASSERT_TRUE(spinUntil([&] { return failures == 1; }));
    // Two jobs asked for the busy state and one has ended, so it must hold until the other ends
    // too.
    EXPECT_TRUE(envs().isBusy()) << "the first job still runs";
    EXPECT_TRUE(log.contains(QStringLiteral("[E] the repair failed")));
    releaseFirst = true;
    ASSERT_TRUE(spinUntil([&] { return successes == 1; }));
    EXPECT_FALSE(envs().isBusy());
    EXPECT_EQ(failures, 1);
}

TEST_F(MenuActionsTest, ARefreshAskedForWhileBusyRunsWhenTheBusyStateEnds)
{
    envs().setBusy(true);
    kwtest::runTask(menu().refreshActiveInstallation());
    // Taken while still busy. A refresh puts a new object in place even for the same version, so a
    // changed pointer is enough to prove that it ran.
    const auto before = envs().currentInstall();
    envs().setBusy(false);
    ASSERT_TRUE(spinUntil([&] { return envs().currentInstall() != before; })) << "the refresh was dropped";
}

TEST_F(MenuActionsTest, RapidRebuildsRenderTheMenuOnce)
{
    menu().statusItem();
    // Lets a render that is already due finish first, so that it is not counted among those of the
    // loop.
    kwtest::spinFor(10);
    const int renders = menu().renderCount();
    const int builds = menu().buildCount();
    for (int i = 0; i < 10; ++i) {
        // Even rounds set busy and odd ones clear it. The last round has i = 9, so the loop ends
        // with the state not busy.
        envs().setBusy(i % 2 == 0);
        menu().rebuild();
    }
    kwtest::spinUntil([&] { return menu().renderCount() > renders; });
    EXPECT_EQ(menu().renderCount(), renders + 1);
    EXPECT_EQ(menu().buildCount(), builds + 1) << "the model is built once, for the render";
    // Reading the model can itself cause a build if a rebuild is pending, which the build counts
    // below take into account.
    const auto busyRow = [&] { return menu().model().findTitle(t("mi_busy")) != nullptr; };
    EXPECT_FALSE(busyRow()) << "the last state is the one shown";
    // Read before the render, the model is already the current state.
    envs().setBusy(true);
    menu().rebuild();
    EXPECT_TRUE(busyRow());
    // The read in busyRow built the model at once, before any render: one build for the loop and
    // one for this read.
    EXPECT_EQ(menu().buildCount(), builds + 2);
    envs().setBusy(false);
    menu().rebuild();
    EXPECT_TRUE(spinUntil([&] { return menu().renderCount() == renders + 2; }));
    // The last rebuild adds the third build. The render for the busy state never happened on its
    // own, so there are three builds but only two renders.
    EXPECT_EQ(menu().buildCount(), builds + 3) << "the render uses the model built on its read";
    EXPECT_FALSE(busyRow());
    // The plain menu holds the version rows (in a submenu where the screen is small).
    EXPECT_TRUE(menu().statusMenu()->findChild<QAction*>(QStringLiteral("switchToPhpVersion:8.3")));
}

TEST_F(MenuActionsTest, RestartAllRunsInOrderAndReportsWhatHomebrewSays)
{
    kwtest::runTask(menu().restartValetServicesTask());
    const qsizetype dnsmasq = indexOf(QStringLiteral("services restart dnsmasq"));
    // Each search starts at the previous hit, so php is looked for after dnsmasq and nginx after
    // php.
    const qsizetype php = indexOf(QStringLiteral("services restart php"), dnsmasq);
    const qsizetype nginx = indexOf(QStringLiteral("services restart nginx"), php);
    ASSERT_GE(dnsmasq, 0) << commandLines().join('\n').toStdString();
    EXPECT_GT(php, dnsmasq);
    EXPECT_GT(nginx, php);
    EXPECT_EQ(notificationTitles(), QStringList{t("notification.services_restarted")});

    // A service that does not come back is not reported as restarted.
    static_cast<FakeServicesManager&>(ServicesManager::of(container.get())).fixedStatus = Service::Status::error;
    notifications->posted.clear();
    kwtest::runTask(menu().restartValetServicesTask());
    EXPECT_EQ(notificationTitles(), QStringList{t("notification.services_restart_failed")});

    // With the preference off, stopping the services must post nothing at all, neither a success
    // nor a failure.
    setPreference(PreferenceName::notifyAboutServices, false);
    notifications->posted.clear();
    kwtest::runTask(menu().stopValetServicesTask());
    EXPECT_TRUE(notifications->posted.empty());
}

TEST_F(MenuActionsTest, FixMyValetSwitchesToTheAliasWithTheBusyStateAndOffersTheWayBack)
{
    envs().setBrewPhpAlias(QStringLiteral("8.4"));
    linkVersion(QStringLiteral("8.2"));
    // Loaded after linkVersion, so the current installation is the 8.2 that was just linked.
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    QList<bool> busy;
    QObject::connect(&envs(), &PhpEnvironments::busyChanged, &menu(), [&] { busy << envs().isBusy(); });
    // The second button keeps 8.4. The first would switch back to 8.2 and upset the checks below.
    answers = {KwAlert::secondButton};
    kwtest::runTask(menu().fixMyValetTask(QStringLiteral("8.2"), QStringLiteral("8.4")));
    // One change to busy and one back. A gap between the steps of the repair would show up as
    // extra entries.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(linkedVersion(), QStringLiteral("8.4"));
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().primary, t("alert.fix_my_valet_done.switch_back").arg("8.2"));
    EXPECT_EQ(alerts.front().secondary, t("alert.fix_my_valet_done.stay").arg("8.4"));

    // When the alias does not end up linked, the user hears so.
    linkVersion(QStringLiteral("8.2"));
    keepLinks();
    alerts.clear();
    kwtest::runTask(menu().fixMyValetTask(QStringLiteral("8.2"), QStringLiteral("8.4")));
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, t("alert.fix_my_valet_failed.title"));
}

TEST_F(MenuActionsTest, WindowActionsRefuseWithoutPhpAndTheLiteModeWizardReloadsValetOnlyWhenCompleted)
{
    // With no installation left, opening the version manager has to stop at a log line.
    envs().setCachedPhpInstallations({});
    menu().openPhpVersionManager();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[E] Skipping opening version manager due to no available PHP versions.")));

    envs().setIncompatiblePhpVersions({QStringLiteral("5.6"), QStringLiteral("7.0")});
    menu().showIncompatiblePhpVersionsAlert();
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.back().subtitle,
              t("startup.unsupported_versions_explanation.subtitle").arg("• PHP 5.6\n• PHP 7.0"));

    int reloads = 0;
    // Stands in for the real reload and counts its calls. The outer lambda is not a coroutine, so
    // the count rises when it is called, not when the task is awaited.
    menu().reloadValetAfterOnboarding = [&]() -> QCoro::Task<> {
        ++reloads;
        return []() -> QCoro::Task<> { co_return; }();
    };
    for (const OnboardingWizardOutcome outcome :
         {OnboardingWizardOutcome::skipped, OnboardingWizardOutcome::completed}) {
        // The runner is static and outlasts this test's menu, so it is cleared at the end.
        OnboardingWizardWindowController::setRunner(
            [outcome](OnboardingFlow flow, bool exits) -> QCoro::Task<OnboardingWizardOutcome> {
                EXPECT_EQ(flow, OnboardingFlow::valetOnly);
                EXPECT_FALSE(exits);
                // The outcome is passed by value into a lambda without captures, so it lives in
                // the coroutine's frame and does not depend on the outer lambda staying alive.
                return [](OnboardingWizardOutcome o) -> QCoro::Task<OnboardingWizardOutcome> {
                    co_return o;
                }(outcome);
            });
        alerts.clear();
        answers = {KwAlert::firstButton};
        menu().openLiteModeInfo();
        ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
        // The wizard runs after the alert is answered. The extra time lets an unwanted reload
        // after the skipped outcome happen and be counted.
        kwtest::spinFor(20);
    }
    // Two passes, skipped and completed, and only the second may reload.
    EXPECT_EQ(reloads, 1);
    OnboardingWizardWindowController::setRunner({});
}

TEST_F(MenuActionsTest, ThePermissionRepairAsksFirstAndReportsARefusedPrompt)
{
    reloadsServices = true;
    int scripts = 0;
    auto administrator = std::make_shared<kwtest::RecordingAdministrator>();
    administrator->onThisComputer = false; // the described machine's paths
    // Each request for approval is counted and then refused, so scripts tells how often the user
    // would have been prompted.
    administrator->approval = [&](const QString&) {
        ++scripts;
        return false;
    };
    container->privilegedCommandRunner = administrator;
    answers = {KwAlert::secondButton};
    menu().fixHomebrewPermissions();
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    // That nothing happens cannot be waited for, so the loop runs for a fixed time before the
    // count is read.
    kwtest::spinFor(20);
    EXPECT_EQ(alerts.front().title, t("alert.fix_homebrew_permissions.title"));
    EXPECT_EQ(scripts, 0) << "cancelled: nothing runs";
    EXPECT_FALSE(envs().isBusy());

    alerts.clear();
    // The first answer agrees to the repair, the second dismisses the alert about the refused
    // prompt.
    answers = {KwAlert::firstButton, KwAlert::firstButton};
    menu().fixHomebrewPermissions();
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(alerts.back().title,
              localized(QStringLiteral("alert.errors.homebrew_permissions.user_denied.title")));
    EXPECT_FALSE(envs().isBusy());
    // The approval handler refers to a local counter, so the container lets go of the
    // administrator before that counter goes out of scope.
    container->privilegedCommandRunner = nullptr;
}

TEST(AppMenuTest, TheSitesLookUpsFollowTheInstalledMenuBar)
{
    // The menu bar is shared static state, so it is emptied first to test the look-ups without
    // one. Each must then give null.
    AppMenu::setMainMenu(nullptr);
    EXPECT_FALSE(AppMenu::sitesMenuItem());
    EXPECT_FALSE(AppMenu::sitesMenu());
    EXPECT_FALSE(AppMenu::lastSitesMenuItem());
    std::unique_ptr<QMenu> bar(AppMenu::makeMainMenu(nullptr));
    ASSERT_EQ(bar->actions().size(), 5);
    EXPECT_EQ(AppMenu::sitesMenuItem()->text(), QStringLiteral("Sites"));
    AppMenu::sitesMenuItem()->setVisible(false);
    EXPECT_TRUE(AppMenu::sitesMenuItem()) << "a hidden Sites menu is still found";
    QAction* last = AppMenu::lastSitesMenuItem();
    // The remaining checks dereference this pointer, so a missing entry has to stop the test here.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), localized(QStringLiteral("mm_actions")));
    // The last entry is disabled and has no submenu, so it serves as a heading and not as
    // something to choose.
    EXPECT_FALSE(last->isEnabled());
    EXPECT_FALSE(last->menu());
    EXPECT_EQ(AppMenu::sitesMenu()->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    // The look-ups must stop using this bar before the unique_ptr destroys it at the end of the
    // test.
    AppMenu::setMainMenu(nullptr);
}

} // namespace

namespace {
// Keeps the order of the alerts. Tests can then look for one title wherever it stands and print
// the whole list when it is missing.
QStringList alertTitles(const std::vector<KwAlertRequest>& alerts)
{
    QStringList titles;
    for (const KwAlertRequest& alert : alerts)
        titles << alert.title;
    return titles;
}
} // namespace

TEST_F(MenuActionsTest, ARestartWhoseServiceDoesNotComeBackSaysSoInAnAlert)
{
    reloadsServices = true;
    menu().perform(MenuAction::restartNginx);
    EXPECT_TRUE(envs().isBusy()) << "the restart shows the busy state at once";
    ASSERT_TRUE(spinUntil([&] { return !envs().isBusy(); }));
    // The same title is awaited in the second half, so this shows that the alert comes from the
    // service's status and not from restarting as such.
    EXPECT_FALSE(alertTitles(alerts).contains(QStringLiteral("nginx could not be restarted")));

    static_cast<FakeServicesManager&>(ServicesManager::of(container.get())).fixedStatus = Service::Status::error;
    menu().perform(MenuAction::restartNginx);
    ASSERT_TRUE(spinUntil([&] { return alertTitles(alerts).contains(QStringLiteral("nginx could not be restarted")); }))
        << qPrintable(alertTitles(alerts).join(QLatin1Char('\n')));
    // The alert can appear while the restart is still winding down, so the end of the busy state
    // is awaited separately.
    EXPECT_TRUE(spinUntil([&] { return !envs().isBusy(); }));
}

TEST_F(MenuActionsTest, ALocationThatCannotBeShownSaysSoInAnAlert)
{
    // The interface is installed for the whole process, so the end of the test takes it out again.
    HomebrewUi::install(std::make_shared<MenuHomebrewUi>());
    // The demo machine's folders are only in memory: the file manager cannot show them.
    for (const MenuAction action : {MenuAction::openActiveConfigFolder, MenuAction::openValetConfigFolder,
                                    MenuAction::openGlobalComposerFolder}) {
        // Without this the alert of the previous action would satisfy the wait, and a silent
        // action would pass.
        alerts.clear();
        menu().perform(action);
        ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); })) << qPrintable(menuActionName(action));
        EXPECT_EQ(alerts.front().title, QStringLiteral("The folder could not be shown"));
    }
    HomebrewUi::install(nullptr);
}

TEST_F(MenuActionsTest, AFailedPhpInfoPageSaysWhyInAnAlert)
{
    kwtest::runTask(menu().openPhpInfoTask());
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().title, QStringLiteral("phpinfo() could not be shown"));
    // The title is the same for any cause, so the subtitle must name the program that the page
    // needs.
    EXPECT_TRUE(alerts.front().subtitle.contains(QStringLiteral("php-cgi"))) << qPrintable(alerts.front().subtitle);
    EXPECT_FALSE(envs().isBusy());
}
