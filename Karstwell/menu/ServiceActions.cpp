/*
 * Runs the menu's service restarts and stops, the phpinfo() page and two repairs as coroutines,
 * and tells the user how each ended. The public entry points return at once: they detach a task,
 * hand work to the menu's lane, or ask for confirmation from a zero timer first. Work on services
 * goes through Actions, then reloads ServicesManager and judges success by the statuses it lists.
 * Callbacks that can outlive the menu hold a QPointer to it and test it before use. Fix my Valet
 * also takes the PHP switch lane, because it changes the active PHP version.
 */
#include "menu/ServiceActions.h"

#include "KwAlert/KwAlert.h"
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/ErrorText.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "homebrew/Actions.h"
#include "homebrew/HomebrewFormula.h"
#include "homebrew/Service.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "menu/MenuState.h"
#include "menu/PhpSwitchLane.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Browser.h"
#include "platform/Opener.h"
#include "ui/LocalNotification.h"
#include "valet/Valet.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <exception>

namespace {

using menustate::textOf;

// Reloads the services' status and waits for the new list (a manager may publish it a moment
// after its reload returns).
QCoro::Task<> reloadAndWait(ServicesManager& services)
{
    // Set by the connection below if the signal arrives while the reload is still running. Without
    // it the wait further down would look for a signal that has already passed.
    bool changed = false;
    // Connected before the reload starts so that an early signal is not missed. The lambda writes
    // to a local of this coroutine, which is why the connection is removed before the function
    // ends.
    const QMetaObject::Connection watch = QObject::connect(&services, &ServicesManager::servicesChanged,
                                                           &services, [&changed] { changed = true; });
    co_await services.reloadServicesStatus();
    // Only a reload that returned before its signal has to wait. The wait is limited to 3000 ms,
    // so a manager that publishes nothing delays the caller but does not block it; the caller then
    // reads the list as it stands.
    if (!changed) {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        auto published = qCoro(&services, &ServicesManager::servicesChanged, std::chrono::milliseconds(3000));
        co_await std::move(published);
    }
    QObject::disconnect(watch);
}

// Makes the page first and then starts a browser for it. A browser that does not start becomes a
// PhpInfoError naming the local path, so the user can still open the file by hand.
QCoro::Task<> openPhpInfoPage(Container* c)
{
    // Named first: g++ 12 destroys a temporary inside co_await twice.
    Actions actionsStep(c);
    const QUrl page = co_await actionsStep.createTempPhpInfoFile();
    if (!platform::openUrl(page))
        throw PhpInfoError(QStringLiteral("The page %1 was made, but no browser could be started for it.")
                               .arg(page.toLocalFile()));
}

// An exception_ptr cannot be inspected directly, so it is rethrown here and caught by type.
// Anything not derived from std::exception gets a fixed sentence, so the alert is never left
// without a detail text.
QString textOfError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// A menu action that failed says so in an alert, not only in the log.
void showActionFailed(QObject* context, const QString& title, const QString& detail)
{
    // The alert opens from the event loop, after the failing call has unwound. With context as the
    // timer's receiver, the alert is dropped if that object is destroyed first.
    QTimer::singleShot(0, context, [title, detail] {
        KwAlert()
            .withInformation(title, detail, QString())
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

// Restarts one service and reads Homebrew's report of it back: a service that is not running
// afterwards is a failure the user is told about.
QCoro::Task<> restartAndCheck(Container* c, MenuAction which)
{
    // Lives in this coroutine's frame, so it stays valid across whichever restart is awaited
    // below.
    Actions actions(c);
    // Any action other than restartNginx and restartPhpFpm is taken as dnsmasq, here and in the
    // restart below. Both choices have to agree, or the check at the end would look at a different
    // service from the one restarted.
    HomebrewFormula formula = which == MenuAction::restartNginx ? HomebrewFormula::nginx(c)
                              : which == MenuAction::restartPhpFpm
                                  ? HomebrewFormula::php(c)
                                  : HomebrewFormula(QStringLiteral("dnsmasq"), true);
    if (which == MenuAction::restartNginx)
        co_await actions.restartNginx();
    else if (which == MenuAction::restartPhpFpm)
        co_await actions.restartPhpFpm();
    else
        co_await actions.restartDnsMasq();
    // Without Valet the restart is taken as done and no status is read back.
    if (!menustate::valetInstalled(c))
        co_return;
    // The list is reloaded first because the statuses held from before say nothing about this
    // restart. An error or inactive entry with the formula's name throws, and the lane's failure
    // callback in restartService turns that into an alert. Example: nginx listed as inactive after
    // its restart ends in an exception carrying both the name and the status.
    ServicesManager& services = ServicesManager::of(c);
    co_await reloadAndWait(services);
    for (const Service& service : services.services())
        if (service.formula.name == formula.name &&
            (service.status == Service::Status::error || service.status == Service::Status::inactive))
            throw KarstwellError(QStringLiteral("Homebrew reports %1 as %2 after the restart.")
                                     .arg(formula.name, Service::rawValue(service.status)));
}

// The closing alert for a repair with no earlier version to return to. It is a plain function so
// that a timer can take its address.
void showFixMyValetDone()
{
    KwAlert()
        .withInformation(textOf("alert.fix_my_valet_done.title"), textOf("alert.fix_my_valet_done.subtitle"),
                         textOf("alert.fix_my_valet_done.desc"))
        .withPrimary(textOf("generic.ok"))
        .show(KwAlertUrgency::bringToFront);
}

} // namespace

ServiceActions::ServiceActions(MainMenu& owner) : m_owner(owner) {}

// Restarts dnsmasq, PHP-FPM and nginx one after the other, each awaited before the next begins. An
// exception from one step leaves the coroutine there, so the later restarts, the menu rebuild and
// the notification are skipped.
QCoro::Task<> ServiceActions::restartValetServicesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartDnsMasq();
    }
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartPhpFpm();
    }
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartNginx();
    }
    // Homebrew's own report decides what the user is told.
    ServicesManager& services = ServicesManager::of(c);
    // The menu is rebuilt only after the new list is in, so that it does not show the statuses
    // from before the restart.
    co_await reloadAndWait(services);
    m_owner.rebuild();
    // Starts false for an empty list, so no report at all counts as a failed restart. At most the
    // first three entries are judged: active, active, inactive gives false, while a fourth entry
    // that is inactive changes nothing. A list of two is judged on those two.
    bool allActive = !services.services().isEmpty();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, services.services().size()); ++i)
        allActive = allActive && services.services()[i].status == Service::Status::active;
    if (allActive)
        LocalNotification::send(textOf("notification.services_restarted"),
                                textOf("notification.services_restarted_desc"),
                                PreferenceName::notifyAboutServices);
    else
        LocalNotification::send(textOf("notification.services_restart_failed"), services.statusMessage(),
                                PreferenceName::notifyAboutServices);
}

// Stops all the services through one Actions call, then follows the same path as the restart:
// reload, rebuild, judge, notify.
QCoro::Task<> ServiceActions::stopValetServicesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.stopValetServices();
    }
    ServicesManager& services = ServicesManager::of(c);
    co_await reloadAndWait(services);
    // The summary the menu shows is Homebrew's new report.
    m_owner.rebuild();
    // The reverse of the restart's test: one active entry among the first three makes the stop a
    // failure. An entry in the error state does not count as running, and an empty list counts as
    // stopped.
    bool anyRunning = false;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, services.services().size()); ++i)
        anyRunning = anyRunning || services.services()[i].status == Service::Status::active;
    if (!anyRunning)
        LocalNotification::send(textOf("notification.services_stopped"),
                                textOf("notification.services_stopped_desc"),
                                PreferenceName::notifyAboutServices);
    else
        LocalNotification::send(textOf("notification.services_stop_failed"), services.statusMessage(),
                                PreferenceName::notifyAboutServices);
}

void ServiceActions::restartValetServices()
{
    // The task runs on after this returns; the text names the work for detach.
    detach(restartValetServicesTask(), "Restarting the services");
}

void ServiceActions::stopValetServices()
{
    detach(stopValetServicesTask(), "Stopping the services");
}

void ServiceActions::restartService(MenuAction which)
{
    Container* c = m_owner.container();
    const QString name = which == MenuAction::restartNginx    ? QStringLiteral("nginx")
                         : which == MenuAction::restartPhpFpm ? QStringLiteral("PHP-FPM")
                                                              : QStringLiteral("dnsmasq");
    // The failure callback may run after the menu is gone, so it holds a guarded pointer and stays
    // silent in that case.
    const QPointer<MainMenu> self(&m_owner);
    // No success callback is given, so a restart that worked shows no alert. The error that
    // arrives here can come from the restart itself or from the status check after it.
    m_owner.lane().performAsync(
        [c, which] { return restartAndCheck(c, which); }, {MenuAsyncBehaviour::setsBusyUI}, {},
        [self, name](std::exception_ptr error) {
            if (self)
                showActionFailed(self, name + QStringLiteral(" could not be restarted"), textOfError(error));
        });
}

// Awaits the lane's run, so a caller that awaits this task resumes once the page was opened or the
// failure was handled.
QCoro::Task<> ServiceActions::openPhpInfoTask()
{
    Container* c = m_owner.container();
    // The busy state lasts until the page exists.
    QList<MenuAsyncBehaviour> behaviours;
    behaviours << MenuAsyncBehaviour::setsBusyUI;
    // The callback tests this pointer before using the menu as the alert's context.
    const QPointer<MainMenu> self(&m_owner);
    // Named first: g++ 12 destroys temporaries inside co_await twice.
    std::function<QCoro::Task<>()> work = [c] { return openPhpInfoPage(c); };
    std::function<void(std::exception_ptr)> failed = [self](std::exception_ptr error) {
        if (self)
            showActionFailed(self, QStringLiteral("phpinfo() could not be shown"), textOfError(error));
    };
    auto running = m_owner.lane().runAsync(std::move(work), behaviours, nullptr, std::move(failed));
    co_await std::move(running);
}

void ServiceActions::openPhpInfo()
{
    detach(openPhpInfoTask(), "Opening phpinfo");
}

// Asks for confirmation first and starts the repair only on the primary button. The question runs
// from a zero timer, so the menu action that led here returns before the dialog opens.
void ServiceActions::fixHomebrewPermissions()
{
    const QPointer<MainMenu> self(&m_owner);
    QTimer::singleShot(0, &m_owner, [self] {
        const bool go = KwAlert()
                            .withInformation(textOf("alert.fix_homebrew_permissions.title"),
                                             textOf("alert.fix_homebrew_permissions.subtitle"),
                                             textOf("alert.fix_homebrew_permissions.desc"))
                            .withPrimary(textOf("alert.fix_homebrew_permissions.ok"))
                            .withSecondary(textOf("alert.fix_homebrew_permissions.cancel"))
                            .didSelectPrimary(KwAlertUrgency::bringToFront);
        // The menu can go away while the question is open, so it is tested again before its lane
        // and container are used.
        if (!go || !self)
            return;
        // Read after the answer, so the work gets the container the menu holds now and not the one
        // from before the question.
        Container* c = self->container();
        self->lane().performAsync(
            [c] { return Actions(c).fixHomebrewPermissions(); },
            {MenuAsyncBehaviour::setsBusyUI, MenuAsyncBehaviour::reloadsPhpInstallation,
             MenuAsyncBehaviour::updatesMenuBarContents, MenuAsyncBehaviour::broadcastServicesUpdate},
            [] {
                KwAlert()
                    .withInformation(textOf("alert.fix_homebrew_permissions_done.title"),
                                     textOf("alert.fix_homebrew_permissions_done.subtitle"),
                                     textOf("alert.fix_homebrew_permissions_done.desc"))
                    .withPrimary(textOf("generic.ok"))
                    .show(KwAlertUrgency::bringToFront);
            },
            [](std::exception_ptr error) {
                // Rethrown to choose the alert by type: an AlertableError presents its own text,
                // and everything else falls back to the general privilege alert.
                try {
                    std::rethrow_exception(error);
                } catch (const AlertableError& e) {
                    e.present(); // a refused line says what was refused
                } catch (...) {
                    AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError).present();
                }
            });
    });
}

// --- Fix my Valet ------------------------------------------------------------------------------

void ServiceActions::fixMyValet()
{
    Container* c = m_owner.container();
    // The repair needs the PHP environments for the alias and for its final check, so without them
    // the action does nothing.
    if (!c || !c->phpEnvs)
        return;
    const std::optional<QString> alias = c->phpEnvs->brewPhpAlias();
    if (!alias)
        return;
    // Read before the repair changes the active PHP, since this is the version the last alert
    // offers to switch back to.
    const std::optional<QString> previous = menustate::activeMajorMinor(c);
    const QPointer<MainMenu> self(&m_owner);
    // The repair ends on the alias version, so that version has to be installed already. If it is
    // not, the user is told and nothing is started.
    if (!c->phpEnvs->availablePhpVersions().contains(*alias)) {
        QTimer::singleShot(0, &m_owner, [] {
            KwAlert()
                .withInformation(textOf("alert.php_formula_missing.title"),
                                 textOf("alert.php_formula_missing.info"), QString())
                .withPrimary(textOf("generic.ok"))
                .show(KwAlertUrgency::bringToFront);
        });
        return;
    }
    QTimer::singleShot(0, &m_owner, [self, previous, alias] {
        const bool go = KwAlert()
                            .withInformation(textOf("alert.fix_my_valet.title"),
                                             textOf("alert.fix_my_valet.info").arg(*alias), QString())
                            .withPrimary(textOf("alert.fix_my_valet.ok"))
                            .withSecondary(textOf("alert.fix_my_valet.cancel"))
                            .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (!go) {
            Log::info(QStringLiteral("The user has chosen to abort Fix My Valet"));
            return;
        }
        if (self)
            detach(self->serviceActions().fixMyValetTask(previous, *alias), "Fix my Valet");
    });
}

// Both versions are taken by value because the coroutine runs on after the timer callback that
// started it has ended. It repairs, reloads the active installation, checks that the alias is now
// in use, and then picks one of three closing alerts.
QCoro::Task<> ServiceActions::fixMyValetTask(std::optional<QString> previous, QString alias)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    const QPointer<MainMenu> self(&m_owner);
    Container* c = keep.get();
    PhpSwitchLane& lane = m_owner.lane();
    // The repair switches PHP: it takes the switch lane and shows the busy state like a switch.
    lane.beginBusy();
    co_await lane.enterLane();
    if (!self)
        co_return;
    bool fixed = false;
    {
        // The braces end the life of this holder before the closing alerts are queued, so the lane
        // is not held while the user reads them.
        PhpSwitchLane::Held held{self};
        m_owner.updatePhpVersionInStatusBar();
        // A failure is logged and not passed on. The installation is loaded and checked either
        // way, so a repair that threw can still count as fixed if the alias version turns out to
        // be active.
        try {
            {
                // Named first: g++ 12 destroys a temporary inside co_await twice.
                Actions actionsStep(c);
                co_await actionsStep.fixMyValet();
            }
        } catch (const std::exception& e) {
            Log::err(QStringLiteral("Fix my Valet failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
        // Taken before the load suspends, so that storeInstallation gets the installation that was
        // current when the load began.
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        m_owner.storeInstallation(std::move(loaded), before);
        // Has to follow storeInstallation, so that the check is made against the installation just
        // loaded.
        fixed = c->phpEnvs->validateSwitch(alias);
        lane.endBusy();
        m_owner.updatePhpVersionInStatusBar();
    }
    if (!fixed) {
        QTimer::singleShot(0, &m_owner, [alias] {
            KwAlert()
                .withInformation(textOf("alert.fix_my_valet_failed.title"),
                                 textOf("alert.fix_my_valet_failed.subtitle").arg(alias),
                                 textOf("alert.fix_my_valet_failed.desc"))
                .withPrimary(textOf("generic.ok"))
                .show(KwAlertUrgency::bringToFront);
        });
        co_return;
    }
    // There is nothing to switch back to when no version was active or the alias already was. With
    // alias 8.3, a previous 8.3 ends here, while a previous 8.1 goes on to the alert that offers
    // 8.1 again.
    if (!previous || *previous == alias) {
        QTimer::singleShot(0, &m_owner, &showFixMyValetDone);
        co_return;
    }
    const QString back = *previous;
    QTimer::singleShot(0, &m_owner, [self, back] {
        if (!self || !self->container() || !self->container()->phpEnvs)
            return;
        // Asked again when the alert opens, so the button for staying names the alias as it is
        // now.
        const std::optional<QString> now = self->container()->phpEnvs->brewPhpAlias();
        if (!now)
            return;
        KwAlert()
            .withInformation(textOf("alert.fix_my_valet_done.title"),
                             textOf("alert.fix_my_valet_done.subtitle"),
                             textOf("alert.fix_my_valet_done.desc"))
            .withPrimary(textOf("alert.fix_my_valet_done.switch_back").arg(back),
                         [self, back](KwAlertVC& alert) {
                             // The alert is closed before the switch starts, so it does not stay
                             // open over the switch.
                             alert.close(KwAlert::secondButton);
                             if (self)
                                 self->lane().switchToPhpVersion(back);
                         })
            .withSecondary(textOf("alert.fix_my_valet_done.stay").arg(*now))
            .withTertiary(
                QString(),
                [](KwAlertVC&) { platform::openInBrowser(Constants::Urls::FrequentlyAskedQuestions()); })
            .show(KwAlertUrgency::bringToFront);
    });
}
