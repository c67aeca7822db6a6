/*
 * Takes a request for another PHP version from its check to its final notice, and runs other menu
 * work under the same busy state. A switch request is checked, enters the busy state, waits in
 * queuedSwitch for the lane, runs in switchSequence and ends in completeSwitch, which gives back
 * the busy entry its caller took. The coroutines can outlast the menu, so they hold the container
 * by shared pointer and test a QPointer to the menu after waiting, before they touch members
 * again. The counters and the lane flag are plain members changed without locks, so this code has
 * to stay on one thread.
 */
#include "menu/PhpSwitchLane.h"
#include "core/WholeMatch.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/settings/Stats.h"
#include "domains/DomainListWindowController.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "menu/MenuActions.h"
#include "menu/MenuState.h"
#include "menu/ServiceActions.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "php/switching/InternalSwitcher.h"
#include "ui/LocalNotification.h"
#include "valet/ComposerWindow.h"
#include "valet/Valet.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QRegularExpression>
#include <QTimer>
#include <utility>

namespace {

using menustate::activeMajorMinor;
using menustate::textOf;
using menustate::valetInstalled;

// Accepts exactly two groups of digits with one dot between them: "8.3" passes, while "8" and
// "8.3.1" do not. The switches test this before they use the text as a version.
bool isMajorMinor(const QString& version)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[0-9]+\\.[0-9]+"));
    return matchesWhole(pattern, version);
}

} // namespace

PhpSwitchLane::PhpSwitchLane(MainMenu& owner) : m_owner(owner) {}

// Reaches the lane through the QPointer instead of a reference, because the coroutine that owns
// this guard may end after the menu has been destroyed.
PhpSwitchLane::Held::~Held()
{
    if (menu)
        menu->lane().leaveLane();
}

// --- The busy state and asynchronous menu work -------------------------------------------------

void PhpSwitchLane::beginBusy()
{
    Container* c = m_owner.container();
    // Nothing is counted without an environment to mark busy. The endBusy that pairs with such a
    // call then finds the count at 0 and returns, unless other work is still counted.
    if (!c || !c->phpEnvs)
        return;
    // Only the step from 0 to 1 touches the environment. With two overlapping jobs the count goes
    // 1, 2, 1, 0, and the flag is set at the first step and cleared at the last.
    if (m_busyCount++ == 0) {
        // Someone else's busy state (a start-up, a detection) is theirs to end.
        m_ownsBusy = !c->phpEnvs->isBusy();
        c->phpEnvs->setBusy(true);
    }
}

void PhpSwitchLane::endBusy()
{
    Container* c = m_owner.container();
    // An extra call must not take the count below zero, or the next beginBusy would not see 0 and
    // would leave the busy flag unset.
    if (m_busyCount == 0)
        return;
    // The count drops even when the flag is left alone: if the environment was busy before the
    // first job came, m_ownsBusy is false and the flag stays on for whoever set it.
    if (--m_busyCount == 0 && m_ownsBusy && c && c->phpEnvs) {
        m_ownsBusy = false;
        c->phpEnvs->setBusy(false);
    }
}

// The fire-and-forget form of runAsync, for callers that are not coroutines; the outcome reaches
// them through the success or failure callback.
void PhpSwitchLane::performAsync(std::function<QCoro::Task<>()> work, QList<MenuAsyncBehaviour> behaviours,
                                 std::function<void()> success,
                                 std::function<void(std::exception_ptr)> failure)
{
    detach(
        runAsync(std::move(work), std::move(behaviours), std::move(success), std::move(failure)),
        "Menu work");
}

// An exception from the work does not cut the run short. It is logged and kept, the chosen
// follow-ups still run, and only then is it handed to failure, so the menu shows the real state
// after a failed job too.
QCoro::Task<> PhpSwitchLane::runAsync(std::function<QCoro::Task<>()> work,
                                      QList<MenuAsyncBehaviour> behaviours, std::function<void()> success,
                                      std::function<void(std::exception_ptr)> failure)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    // The busy state begins before the caller gets control back.
    const bool busy = behaviours.contains(MenuAsyncBehaviour::setsBusyUI) ||
                      behaviours.contains(MenuAsyncBehaviour::reloadsPhpInstallation);
    // Reloading the installation implies the busy state even when setsBusyUI was not asked for.
    // The same flag decides on endBusy below, which keeps the pair balanced.
    if (busy)
        beginBusy();
    const QPointer<MainMenu> self(&m_owner);
    std::exception_ptr error;
    try {
        co_await work();
    } catch (const std::exception& e) {
        Log::err(QString::fromUtf8(e.what()));
        error = std::current_exception();
    } catch (...) {
        Log::err(QStringLiteral("The menu's work failed."));
        error = std::current_exception();
    }
    // The work may have outlasted the menu. Neither callback is called then, so callers cannot
    // count on one of them always arriving.
    if (!self)
        co_return;
    // Fetched again after the wait, since the menu's container may have been replaced meanwhile;
    // the follow-ups act on the current one.
    Container* c = m_owner.container();
    if (behaviours.contains(MenuAsyncBehaviour::reloadsPhpInstallation) && c && c->phpEnvs) {
        // Taken before the load suspends, so that storeInstallation receives the installation that
        // was current when the reload began.
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        m_owner.storeInstallation(std::move(loaded), before);
    }
    if (behaviours.contains(MenuAsyncBehaviour::updatesMenuBarContents))
        m_owner.updatePhpVersionInStatusBar();
    // Detached, so neither the end of the busy state nor the callbacks wait for the services'
    // status.
    if (behaviours.contains(MenuAsyncBehaviour::broadcastServicesUpdate) && valetInstalled(c))
        detach(ServicesManager::of(c).reloadServicesStatus(), "Reloading the services");
    // Comes before the callbacks, so a callback that starts more work or opens an alert does so
    // with this job's busy entry already released.
    if (busy)
        endBusy();
    // An error without a failure callback goes no further than the log, and success is not called
    // for it.
    if (error) {
        if (failure)
            failure(error);
    } else if (success) {
        success();
    }
}

// --- The lane: one switch or preset at a time --------------------------------------------------

QCoro::Task<> PhpSwitchLane::enterLane()
{
    const QPointer<MainMenu> self(&m_owner);
    // A loop and not a single wait: one laneFreed signal can wake several waiters, and the first
    // to resume takes the lane. The others find m_laneBusy set again and go back to waiting.
    while (self && m_laneBusy)
        co_await qCoro(self.data(), &MainMenu::laneFreed);
    // When the menu vanished during the wait this returns without holding the lane, so callers
    // must test their own pointer before they create a Held.
    if (self)
        m_laneBusy = true;
}

void PhpSwitchLane::leaveLane()
{
    // Cleared before the signal, because a waiter resumed by it tests the flag and would otherwise
    // go on waiting with no further signal to wake it.
    m_laneBusy = false;
    Q_EMIT m_owner.laneFreed();
}

// --- Switching ---------------------------------------------------------------------------------

void PhpSwitchLane::switchToPhpVersionFromMenu(const QString& version)
{
    // Puts a question before the normal switch: an installation cached as unhealthy leads to an
    // offer to open the version manager, and no switch is started whichever button is chosen. A
    // version missing from the cache passes on to switchToPhpVersion, which does the full check.
    Container* c = m_owner.container();
    if (!c || !c->phpEnvs)
        return;
    const auto cached = c->phpEnvs->cachedPhpInstallations().value(version);
    if (cached && !cached->isHealthy) {
        // Shown from the event loop, so the menu's handler returns before the alert blocks. With
        // the menu as context, the call is dropped if the menu is destroyed first.
        QTimer::singleShot(0, &m_owner, [this, version] {
            const bool repair =
                KwAlert()
                    .withInformation(textOf("alert.php_switch_unhealthy.title").arg(version),
                                     textOf("alert.php_switch_unhealthy.subtitle").arg(version),
                                     textOf("alert.php_switch_unhealthy.description"))
                    .withPrimary(textOf("alert.php_switch_unhealthy.repair"))
                    .withTertiary(textOf("generic.cancel"))
                    .didSelectPrimary(KwAlertUrgency::bringToFront);
            if (repair)
                m_owner.actions().openPhpVersionManager();
        });
        return;
    }
    switchToPhpVersion(version);
}

void PhpSwitchLane::switchToPhpVersion(const QString& version)
{
    Container* c = m_owner.container();
    // Every switch is checked here, whoever asks: a major.minor that is installed.
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        showSwitchUnavailable(version);
        return;
    }
    // Entered before queuedSwitch, so a switch that must wait for the lane is shown as busy from
    // the moment it was asked for.
    beginBusy();
    detach(queuedSwitch(version, false), "Switching PHP");
}

// Decides availability and silence at once but starts the switch from the event loop. The caller
// gets no result; unlike switchToPhpVersion, this way also announces the request with
// switchRequested and lets a switchHandler take it over.
void PhpSwitchLane::switchToAnyPhpVersion(const QString& version, bool silently)
{
    Container* c = m_owner.container();
    const bool available =
        isMajorMinor(version) && c && c->phpEnvs && c->phpEnvs->availablePhpVersions().contains(version);
    // Asked for the version that is linked already: relinking every formula would change nothing.
    if (available && activeMajorMinor(c) == version && !c->phpEnvs->currentInstall()->hasErrorState) {
        Log::info(QStringLiteral("PHP ") + version + QStringLiteral(" is linked already; not switching."));
        return;
    }
    // Only a switch that happens is silent; marking a refused one would mute the next switch.
    if (silently && available) {
        m_owner.shouldSwitchSilently = true;
        // The silence flag is shared by all switches, so the silent ones are counted. With two of
        // them queued the count is 2; the first to finish leaves 1 and the flag stays set, the
        // second reaches 0 and clears it.
        ++m_silentSwitches;
    }
    QTimer::singleShot(0, &m_owner, [this, version, silently, available] {
        if (!available) {
            showSwitchUnavailable(version);
            return;
        }
        Q_EMIT m_owner.switchRequested(version, silently);
        if (m_owner.switchHandler) {
            m_owner.switchHandler(version);
            // The handler replaces the whole built-in path, so the busy state is not entered here
            // and no lane is taken.
            return;
        }
        beginBusy();
        detach(queuedSwitch(version, silently), "Switching PHP");
    });
}

// The awaitable form for callers that need the switch finished before they go on. A refused
// version is logged without an alert, and switchHandler is not consulted.
QCoro::Task<> PhpSwitchLane::switchToPhpVersionAsync(QString version, bool silently)
{
    Container* c = m_owner.container();
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        Log::warn(QStringLiteral("This PHP version is currently unavailable, not switching!"));
        co_return;
    }
    if (silently) {
        m_owner.shouldSwitchSilently = true;
        ++m_silentSwitches;
    }
    Q_EMIT m_owner.switchRequested(version, silently);
    beginBusy();
    co_await queuedSwitch(version, silently);
}

// Like switchToPhpVersion, but the caller resumes after the switch has been completed. It returns
// no result: a failure shows in the alert and in switchCompleted.
QCoro::Task<> PhpSwitchLane::switchToPhpVersionAndWait(QString version)
{
    Container* c = m_owner.container();
    if (!isMajorMinor(version) || !c || !c->phpEnvs ||
        !c->phpEnvs->availablePhpVersions().contains(version)) {
        showSwitchUnavailable(version);
        co_return;
    }
    beginBusy();
    co_await queuedSwitch(version, false);
}

// Precondition: the caller has called beginBusy once for this switch. completeSwitch gives that
// entry back, so nothing here may end it a second time.
QCoro::Task<> PhpSwitchLane::queuedSwitch(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    // The busy state was entered by the caller, so the menu shows it while this waits its turn.
    const QPointer<MainMenu> self(&m_owner);
    co_await enterLane();
    if (!self)
        co_return;
    // Created only once the lane is held; made earlier, its destructor would free a lane that
    // belongs to another job. It stays in scope until completeSwitch is done, so the next switch
    // cannot start during the checks.
    Held lane{self};
    co_await switchSequence(version, silent);
}

// For work that already holds the lane, such as a preset that changes the version. Going through
// queuedSwitch would make that job wait for itself forever. Only the form of the version is
// checked here, so the caller must make sure it is installed. The result is true when the switch
// took effect.
QCoro::Task<bool> PhpSwitchLane::switchInsideLane(QString version)
{
    if (!isMajorMinor(version)) {
        showSwitchUnavailable(version);
        co_return false;
    }
    beginBusy();
    co_return co_await switchSequence(version, false);
}

QCoro::Task<bool> PhpSwitchLane::switchSequence(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    const QPointer<MainMenu> self(&m_owner);
    c->phpEnvs->setDelegate(&m_owner);
    m_owner.updatePhpVersionInStatusBar(); // the busy picture and the busy menu
    try {
        {
            // Named first: g++ 12 destroys a temporary inside co_await twice.
            InternalSwitcher internalSwitcherStep(c);
            co_await internalSwitcherStep.performSwitch(version);
        }
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Switching to PHP ") + version + QStringLiteral(" failed: ") +
                 QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return false;
    // Read after the switch has run and before the load suspends; storeInstallation gets it
    // together with the freshly loaded one.
    const auto before = c->phpEnvs->currentInstall();
    auto loaded = co_await ActivePhpInstallation::load(c);
    if (!self)
        co_return false;
    m_owner.storeInstallation(std::move(loaded), before);
    if (m_owner.handlePhpConfigWatcher)
        co_await m_owner.handlePhpConfigWatcher();
    if (!self)
        co_return false;
    PhpSwitcherDelegate* delegate = c->phpEnvs->delegate();
    // The delegate may have been replaced while this waited. Another delegate is told here; the
    // owner is passed over because completeSwitch runs right below and would otherwise risk being
    // done twice for one switch.
    if (delegate && delegate != &m_owner)
        delegate->switcherDidCompleteSwitch(version);
    co_return co_await completeSwitch(version, silent);
}

// Takes a busy entry of its own, because completeSwitch gives one back. Without it the count could
// drop under a job that is still running. The lane is not taken.
void PhpSwitchLane::switcherDidCompleteSwitch(const QString& version)
{
    beginBusy();
    detach(completeSwitchDetached(version), "Completing the switch");
}

QCoro::Task<> PhpSwitchLane::completeSwitchDetached(QString version)
{
    co_await completeSwitch(version, false);
}

// Precondition: one busy entry is held for this switch, and it is released near the top. Returns
// true once the new version is validated; a switch that failed still gets its alert and
// switchCompleted with false, even when it was silent.
QCoro::Task<bool> PhpSwitchLane::completeSwitch(QString version, bool silent)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    const QPointer<MainMenu> self(&m_owner);
    const bool withValet = valetInstalled(c);
    // Released before the domain list reload, so the menu is usable again while the sites are
    // read.
    endBusy();
    if (withValet)
        co_await reloadDomainListAfterSwitch();
    if (!self)
        co_return false;
    m_owner.updatePhpVersionInStatusBar();

    // Called on both the failed and the successful path; missing one would leave the count above 0
    // and keep later switches muted. A switch that was not silent leaves the count alone.
    const auto clearSilence = [this, silent] {
        if (silent && m_silentSwitches > 0 && --m_silentSwitches == 0)
            m_owner.shouldSwitchSilently = false;
    };
    // Checked with or without Valet: a switch that did not take effect is never announced.
    if (!c->phpEnvs->validateSwitch(version)) {
        clearSilence();
        showSwitchFailedAlert(version);
        Q_EMIT m_owner.switchCompleted(version, false);
        co_return false;
    }
    if (c->preferences && c->preferences->isEnabled(PreferenceName::autoComposerGlobalUpdateAfterSwitch)) {
        auto window = std::make_shared<ComposerWindow>(c);
        // The callback ignores whether the update succeeded: the version did change, so the notice
        // is due either way. It may come long after this coroutine has ended, hence the guarded
        // pointer.
        window->updateGlobalDependencies(false, [self, version, silent](bool) {
            if (self)
                self->lane().notifyAboutVersionChange(version, silent);
        });
    } else {
        notifyAboutVersionChange(version, silent);
    }
    // Detached, so the lane and switchCompleted do not wait for the check or for the user's answer
    // to its alert.
    if (withValet)
        detach(checkForPlatformIssues(), "Checking for platform issues");
    if (!silent) {
        Stats::increment(QStringLiteral("times_switched_versions"));
        Stats::checkSponsorEncouragement();
    }
    clearSilence();
    Q_EMIT m_owner.switchCompleted(version, true);
    co_return true;
}

void PhpSwitchLane::notifyAboutVersionChange(const QString& version, bool silent)
{
    // Silence covers more than the notification: the check for a broken PHP-FPM below is skipped
    // as well.
    if (silent)
        return;
    LocalNotification::send(textOf("notification.version_changed_title").arg(version),
                            textOf("notification.version_changed_desc").arg(version),
                            PreferenceName::notifyAboutVersionChange);
    Container* c = m_owner.container();
    if (!c || !c->phpEnvs || !c->phpEnvs->currentInstall()) {
        Log::err(QStringLiteral("Cannot notify about version change if PHP is unlinked"));
        return;
    }
    if (!valetInstalled(c)) {
        Log::info(QStringLiteral("Skipping check for broken PHP-FPM version, Valet is not installed"));
        return;
    }
    if (m_owner.notifyAboutBrokenPhpFpm)
        detach(m_owner.notifyAboutBrokenPhpFpm(), "Checking PHP-FPM");
}

QCoro::Task<> PhpSwitchLane::reloadDomainListAfterSwitch()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    // An open window reloads the list itself, and that is not waited for. Otherwise the sites are
    // read straight through Valet, unless another read has already marked it busy.
    if (DomainListWindowController::isOpen()) {
        DomainListWindowController::reloadDomains();
        co_return;
    }
    Container* c = m_owner.container();
    if (!c || !c->valet || c->valet->isBusy)
        co_return;
    // Held by its own pointer so that isBusy is cleared on the same object it was set on, even if
    // the container's Valet changes during the reads.
    const std::shared_ptr<Valet> valet = c->valet;
    valet->isBusy = true;
    try {
        co_await valet->loadConfiguration();
        co_await valet->reloadSites();
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Reloading Valet's sites failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a failed read too, since the exception is caught above. Left set, the flag
    // would make each later reload return at once.
    valet->isBusy = false;
}

// The alert runs from the event loop, so completeSwitch can emit switchCompleted and free the lane
// without waiting for the answer. Choosing the repair starts fixMyValet.
void PhpSwitchLane::showSwitchFailedAlert(const QString& version)
{
    QTimer::singleShot(0, &m_owner, [this, version] {
        const bool repair = KwAlert()
                                .withInformation(textOf("alert.php_switch_failed.title").arg(version),
                                                 textOf("alert.php_switch_failed.info").arg(version),
                                                 localizedIn(QStringLiteral("alert.php_switch_failed.desc"),
                                                             QStringLiteral("en")))
                                .withPrimary(textOf("alert.php_switch_failed.confirm"))
                                .withSecondary(textOf("alert.php_switch_failed.cancel"))
                                .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (repair)
            m_owner.serviceActions().fixMyValet();
    });
}

// Can go round several times: a chosen update ends in a new check, which asks again if issues
// remain. It ends when no issue is found or the user declines.
QCoro::Task<> PhpSwitchLane::checkForPlatformIssues()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    if (!c || !c->valet)
        co_return;
    const std::shared_ptr<Valet> valet = c->valet;
    if (!co_await valet->hasPlatformIssues())
        co_return;
    Log::info(QStringLiteral("Composer platform issue(s) detected."));
    const QPointer<MainMenu> self(&m_owner);
    // "Not now" lets the user leave: the question comes back only with the next switch.
    KwAlert()
        .withInformation(textOf("alert.global_composer_platform_issues.title"),
                         textOf("alert.global_composer_platform_issues.subtitle"),
                         textOf("alert.global_composer_platform_issues.desc"))
        .withPrimary(textOf("alert.global_composer_platform_issues.buttons.update"),
                     [self](KwAlertVC& alert) {
                         alert.close(KwAlert::firstButton);
                         Log::info(QStringLiteral("The user has chosen to update global dependencies."));
                         if (!self)
                             return;
                         auto window = std::make_shared<ComposerWindow>(self->container());
                         // Succeeded or not, the check runs again, because the result of the
                         // update alone does not say whether the platform issues are gone.
                         window->updateGlobalDependencies(true, [self](bool succeeded) {
                             Log::info(QStringLiteral("Dependencies updated successfully: ") +
                                       (succeeded ? QStringLiteral("true") : QStringLiteral("false")));
                             Log::info(QStringLiteral("Re-checking for platform issue(s)..."));
                             if (self)
                                 detach(self->lane().checkForPlatformIssues(),
                                                       "Checking for platform issues");
                         });
                     })
        .withSecondary(textOf("alert.global_composer_platform_issues.buttons.not_now"))
        .withTertiary(textOf("alert.global_composer_platform_issues.buttons.quit"),
                      [](KwAlertVC& alert) {
                          alert.close(KwAlert::thirdButton);
                          QCoreApplication::quit();
                      })
        .show(KwAlertUrgency::bringToFront);
}

// The common refusal for a version that is malformed or not installed. The log line is written at
// once, the alert follows from the event loop, and no busy entry or lane is involved.
void PhpSwitchLane::showSwitchUnavailable(const QString& version)
{
    Log::warn(QStringLiteral("Not switching to PHP ") + version +
              QStringLiteral(": it is not an installed version."));
    QTimer::singleShot(0, &m_owner, [version] {
        KwAlert()
            .withInformation(textOf("alert.php_switch_unavailable.title"),
                             textOf("alert.php_switch_unavailable.subtitle").arg(version), QString())
            .withPrimary(textOf("alert.php_switch_unavailable.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}
