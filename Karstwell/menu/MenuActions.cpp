/*
 * Turns a chosen menu action into the call that carries it out. perform() takes a StatusMenuItem,
 * uses its action as the index into a table built at compile time and calls the row found there.
 * The row hands the work to this class, the switch lane, the service or PHP setting actions, or a
 * window's static show(). run() enters the same path for callers that hold just an action. Rows
 * that need a version, extension, Xdebug mode or preset check it first, and a refusal is logged.
 * Coroutines are started with detach(), and alerts are queued on the event loop with the owning
 * menu as context.
 */
#include "menu/MenuActions.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/BrewRunner.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "domains/DomainListWindowController.h"
#include "homebrew/Actions.h"
#include "menu/MainMenu.h"
#include "menu/MenuState.h"
#include "menu/PhpSettingsActions.h"
#include "menu/PhpSwitchLane.h"
#include "menu/ServiceActions.h"
#include "onboarding/OnboardingWizard.h"
#include "onboarding/settings/PreferencesWindowController.h"
#include "php/ini/Xdebug.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/CommandHistoryWindow.h"
#include "valet/ComposerWindow.h"
#include "valet/ValetUpgrader.h"
#include "windows/doctor/PhpDoctorWindowController.h"
#include "windows/extensions/PhpExtensionManagerWindowController.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

using menustate::textOf;

// Every table row is in the place of its action, so none is missing or reached by another.
constexpr bool inActionOrder(const std::array<MenuActions::Row, menuActionCount>& rows)
{
    // Two things are checked per row: its index equals its action's value, and exactly one of run
    // and runChecked is set. The two null tests come out equal when both pointers are set or both
    // are null, and either case fails. A row left out of the table is caught as well, since it
    // shifts its successors and leaves a last row with neither pointer.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].action != MenuAction(i) || (rows[i].run == nullptr) == (rows[i].runChecked == nullptr))
            return false;
    return true;
}

// Shared guard of the manager windows: show is called when at least one installed PHP version is
// in the cache, otherwise the request ends in the log. The parameter is a plain function pointer,
// so callers can pass a lambda only if it captures nothing. name is used for the log line alone.
void openManager(Container* c, const char* name, void (*show)())
{
    // The null tests come first because the version list is reached through both pointers. The
    // list is the cached one, so opening a manager starts no new scan here.
    if (!c || !c->phpEnvs || c->phpEnvs->cachedPhpInstallations().isEmpty()) {
        Log::err(QStringLiteral("Skipping opening %1 manager due to no available PHP versions.")
                     .arg(QString::fromLatin1(name)));
        return;
    }
    show();
}

} // namespace

const std::array<MenuActions::Row, menuActionCount>& MenuActions::table()
{
    using Item = const StatusMenuItem&;
    // Constant data with static storage, so the returned reference stays valid for the whole run
    // and needs no setup at startup. The lambdas capture nothing, which lets them convert to the
    // function pointers in Row; whatever a row needs must come from the menu or the item.
    static constexpr std::array<Row, menuActionCount> rows{{
        {.action = MenuAction::linkPhpBinary, .run = [](MainMenu& m) { m.actions().linkPhpBinary(); }},
        {.action = MenuAction::displayUnlinkedInfo,
         .run = [](MainMenu& m) { m.actions().displayUnlinkedInfo(); }},
        {.action = MenuAction::switchToPhpVersion,
         .runChecked =
             [](MainMenu& m, Item item) {
                 // An item without a version is refused here, before the switch lane hears of it,
                 // and perform() logs the refusal.
                 if (item.version.isEmpty())
                     return false;
                 m.lane().switchToPhpVersionFromMenu(item.version);
                 return true;
             }},
        {.action = MenuAction::showIncompatiblePhpVersionsAlert,
         .run = [](MainMenu& m) { m.actions().showIncompatiblePhpVersionsAlert(); }},
        {.action = MenuAction::openValetConfigFolder,
         .run = [](MainMenu& m) { Actions(m.container()).openValetConfigFolder(); }},
        {.action = MenuAction::openDomainList,
         .run = [](MainMenu&) { DomainListWindowController::show(false); }},
        {.action = MenuAction::openPhpVersionManager,
         .run = [](MainMenu& m) { m.actions().openPhpVersionManager(); }},
        {.action = MenuAction::openPhpExtensionManager,
         .run = [](MainMenu& m) { m.actions().openPhpExtensionManager(); }},
        {.action = MenuAction::openPhpConfigEditor,
         .run =
             [](MainMenu& m) {
                 // The status menu is closed before the editor opens. openConfigGUI() does not
                 // close it, so a caller that goes there directly has to do so first.
                 m.closeStatusMenu();
                 m.actions().openConfigGUI();
             }},
        {.action = MenuAction::openActiveConfigFolder,
         .run = [](MainMenu& m) { m.actions().openActiveConfigFolder(); }},
        {.action = MenuAction::openKarstwellConfigurationFile,
         .run = [](MainMenu& m) { Actions(m.container()).openAppConfigFolder(); }},
        {.action = MenuAction::openPhpInfo, .run = [](MainMenu& m) { m.serviceActions().openPhpInfo(); }},
        {.action = MenuAction::openGlobalComposerFolder,
         .run = [](MainMenu& m) { Actions(m.container()).openGlobalComposerFolder(); }},
        {.action = MenuAction::updateGlobalComposerDependencies,
         .run = [](MainMenu& m) { m.actions().updateGlobalComposerDependencies(); }},
        {.action = MenuAction::toggleExtension,
         .runChecked =
             [](MainMenu& m, Item item) {
                 // A null extension counts as an unusable payload; the pointer is passed on only
                 // when it is set.
                 if (!item.extension)
                     return false;
                 m.phpSettingsActions().toggleExtension(item.extension);
                 return true;
             }},
        {.action = MenuAction::toggleXdebugMode,
         .runChecked =
             [](MainMenu& m, Item item) {
                 // Only modes listed in Xdebug::knownModes get through, so a mistyped or empty
                 // mode cannot end up in the ini file by way of the menu.
                 if (!Xdebug::knownModes.contains(item.xdebugMode))
                     return false;
                 // The true that follows means the request was accepted, not that the mode has
                 // changed: the coroutine may still be writing the file, and it logs its own
                 // failures.
                 detach(m.phpSettingsActions().toggleXdebugMode(item.xdebugMode),
                                       "Changing the Xdebug mode");
                 return true;
             }},
        {.action = MenuAction::disableAllXdebugModes,
         .run = [](MainMenu& m) { m.phpSettingsActions().disableAllXdebugModes(); }},
        {.action = MenuAction::openWarnings, .run = [](MainMenu&) { PhpDoctorWindowController::show(); }},
        {.action = MenuAction::togglePreset,
         .runChecked =
             [](MainMenu& m, Item item) {
                 // Tested before it is dereferenced. togglePreset() takes its preset by value, so
                 // the detached work has a copy and does not depend on the menu item staying
                 // alive.
                 if (!item.preset)
                     return false;
                 m.phpSettingsActions().togglePreset(*item.preset);
                 return true;
             }},
        {.action = MenuAction::rollbackPreset,
         .run = [](MainMenu& m) { m.phpSettingsActions().rollbackPresetAction(); }},
        {.action = MenuAction::showPresetHelp,
         .run = [](MainMenu& m) { m.phpSettingsActions().showPresetHelp(); }},
        {.action = MenuAction::showWelcomeTour,
         .run = [](MainMenu&) { WelcomeTourWindowController::show(); }},
        {.action = MenuAction::showCommandHistory,
         .run = [](MainMenu&) { CommandHistoryWindowController::show(); }},
        {.action = MenuAction::fixMyValet, .run = [](MainMenu& m) { m.serviceActions().fixMyValet(); }},
        {.action = MenuAction::fixHomebrewPermissions,
         .run = [](MainMenu& m) { m.serviceActions().fixHomebrewPermissions(); }},
        {.action = MenuAction::restartDnsMasq,
         .run = [](MainMenu& m) { m.serviceActions().restartService(MenuAction::restartDnsMasq); }},
        {.action = MenuAction::restartPhpFpm,
         .run = [](MainMenu& m) { m.serviceActions().restartService(MenuAction::restartPhpFpm); }},
        {.action = MenuAction::restartNginx,
         .run = [](MainMenu& m) { m.serviceActions().restartService(MenuAction::restartNginx); }},
        {.action = MenuAction::restartValetServices,
         .run = [](MainMenu& m) { m.serviceActions().restartValetServices(); }},
        {.action = MenuAction::stopValetServices,
         .run = [](MainMenu& m) { m.serviceActions().stopValetServices(); }},
        {.action = MenuAction::reloadKarstwellMenuInForeground,
         .run = [](MainMenu& m) { m.reloadKarstwellMenuInForeground(); }},
        {.action = MenuAction::openPrefs, .run = [](MainMenu&) { PreferencesWindowController::show(); }},
        {.action = MenuAction::checkForUpdates, .run = [](MainMenu& m) { m.actions().checkForUpdates(); }},
        {.action = MenuAction::showValetUpgradeAvailableAlert,
         .run = [](MainMenu& m) { ValetUpgrader::checkForUpgrade(m.container()); }},
        {.action = MenuAction::openLiteModeInfo, .run = [](MainMenu& m) { m.actions().openLiteModeInfo(); }},
        {.action = MenuAction::openAbout, .run = [](MainMenu& m) { m.actions().openAbout(); }},
        {.action = MenuAction::terminateApp, .run = [](MainMenu& m) { m.actions().terminateApp(); }},
    }};
    // Guards the unchecked index in perform() at build time. A new action needs a row at the
    // matching place, and must be declared before terminateApp, because menuActionCount is that
    // enumerator's value plus one.
    static_assert(inActionOrder(rows), "one row per menu action, in the order of MenuAction");
    return rows;
}

MenuActions::MenuActions(MainMenu& owner) : m_owner(owner) {}

// Looks up the item's row and runs it, trying the plain form first and the payload form second. An
// item without an action, such as one that only shows text, is left alone without a log line.
void MenuActions::perform(const StatusMenuItem& item)
{
    if (!item.action)
        return;
    // There is no range check: the index holds as long as the action is a declared enumerator,
    // since the table has one row for each. For example linkPhpBinary is 0 and switchToPhpVersion
    // is 2, as the order check confirms.
    const Row& row = table()[std::size_t(*item.action)];
    if (row.run) {
        row.run(m_owner);
        return;
    }
    // runChecked can be called without a null test, because the order check on the table
    // guarantees it is set whenever run is not.
    if (row.runChecked(m_owner, item))
        return;
    Log::warn(QStringLiteral("The menu item \"") + item.title +
              QStringLiteral("\" carries no usable payload for ") + menuActionName(*item.action) +
              QStringLiteral("; ignored."));
}

// Builds a bare item and sends it through perform(), so both ways in share one path. Payload
// fields keep their defaults, so a row that reads a payload is not meant to be reached from here.
void MenuActions::run(MainMenu& menu, MenuAction action)
{
    StatusMenuItem item;
    item.action = action;
    // The action's name stands in for the title, so that a refusal logged by perform() still tells
    // which action was asked for.
    item.title = menuActionName(action);
    menu.actions().perform(item);
}

// Runs `brew link php --overwrite --force`. The first flag lets Homebrew replace files already
// present at the link targets, the second lets it link a formula it would otherwise keep unlinked.
// The result is not awaited here, and nothing in this method reloads the menu.
void MenuActions::linkPhpBinary()
{
    detach(
        brew(m_owner.container(), {QStringLiteral("link"), QStringLiteral("php"),
                                   QStringLiteral("--overwrite"), QStringLiteral("--force")}),
        "Linking PHP");
}

void MenuActions::displayUnlinkedInfo()
{
    // The owner is the timer's context object, so the alert is dropped if the menu is destroyed
    // before the event loop gets to it. The other alerts in this class are queued the same way.
    QTimer::singleShot(0, &m_owner, [] {
        KwAlert()
            .withInformation(textOf("varozu.unlinked.title"), textOf("varozu.unlinked.desc"),
                             textOf("varozu.unlinked.detail"))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

// Lists the versions before the alert is queued, so the text shows the state at the time of the
// click. Versions 5.6 and 7.0, for instance, become two lines, "• PHP 5.6" and "• PHP 7.0", which
// fill the placeholder of the subtitle. Without a container or PHP environments the list is empty
// and the alert still appears.
void MenuActions::showIncompatiblePhpVersionsAlert()
{
    Container* c = m_owner.container();
    QStringList lines;
    if (c && c->phpEnvs)
        for (const QString& version : c->phpEnvs->incompatiblePhpVersions())
            lines << QStringLiteral("• PHP ") + version;
    QTimer::singleShot(0, &m_owner, [list = lines.join(QLatin1Char('\n'))] {
        KwAlert()
            .withInformation(textOf("startup.unsupported_versions_explanation.title"),
                             textOf("startup.unsupported_versions_explanation.subtitle").arg(list),
                             textOf("startup.unsupported_versions_explanation.desc"))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MenuActions::openLiteModeInfo()
{
    // The alert returns the user's choice as a value, so time passes inside this lambda while it
    // is open. The QPointer tells afterwards whether the menu still exists.
    const QPointer<MainMenu> self(&m_owner);
    QTimer::singleShot(0, &m_owner, [self] {
        const bool install = KwAlert()
                                 .withInformation(textOf("lite_mode_explanation.title"),
                                                  textOf("lite_mode_explanation.subtitle"),
                                                  textOf("lite_mode_explanation.description"))
                                 .withPrimary(textOf("lite_mode_explanation.install_valet"))
                                 .withSecondary(textOf("lite_mode_explanation.not_now"))
                                 .didSelectPrimary(KwAlertUrgency::bringToFront);
        if (!install || !self)
            return;
        self->closeStatusMenu();
        detach(self->actions().installValetFromLiteMode(), "Installing Valet");
    });
}

// Runs the Valet part of the onboarding wizard and brings the menu up to date only when the wizard
// was completed; any other outcome leaves everything as it was.
QCoro::Task<> MenuActions::installValetFromLiteMode()
{
    const QPointer<MainMenu> self(&m_owner);
    const OnboardingWizardOutcome outcome =
        co_await OnboardingWizardWindowController::run(OnboardingFlow::valetOnly, false);
    // m_owner is a plain reference that cannot show whether its object is gone, so the QPointer
    // has to be tested after the wizard and before the lines below use it.
    if (outcome != OnboardingWizardOutcome::completed || !self)
        co_return;
    // The hook is optional. When it is set, it takes over the whole reload and is awaited; without
    // it the menu is merely rebuilt.
    if (m_owner.reloadValetAfterOnboarding)
        co_await m_owner.reloadValetAfterOnboarding();
    else
        m_owner.rebuild();
}

void MenuActions::openAbout()
{
    const QString name = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Karstwell")
                                                                       : QCoreApplication::applicationName();
    // Shown from the event loop, so the menu item that asked returns at once.
    QTimer::singleShot(0, &m_owner, [name] {
        KwAlert()
            .withInformation(QStringLiteral("About ") + name, name,
                             QStringLiteral("Version %1 (build %2)")
                                 .arg(ProgramState::shortVersion(), ProgramState::bundleVersion()))
            .withPrimary(textOf("generic.ok"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void MenuActions::openConfigGUI()
{
    PhpConfigManagerWindowController::show();
}

void MenuActions::openPhpVersionManager()
{
    openManager(m_owner.container(), "version", [] { PhpVersionManagerWindowController::show(); });
}

void MenuActions::openPhpExtensionManager()
{
    openManager(m_owner.container(), "extension", [] { PhpExtensionManagerWindowController::show(); });
}

// Opens the folder of the linked PHP version, or the general PHP folder when that installation is
// in an error state. Without an installation nothing happens.
void MenuActions::openActiveConfigFolder()
{
    Container* c = m_owner.container();
    // The conditional yields a shared pointer by value and the reference extends its life to the
    // end of the method, so the installation stays alive here even if another one is stored
    // meanwhile.
    const auto& install = c && c->phpEnvs ? c->phpEnvs->currentInstall() : nullptr;
    if (!install)
        return;
    if (install->hasErrorState) {
        Actions(c).openGenericPhpConfigFolder();
        return;
    }
    // The folder is chosen by major and minor alone, so PHP 8.3.6 leads to "8.3". No folder is
    // opened when the version could not be read.
    if (const std::optional<QString> version = menustate::activeMajorMinor(c))
        Actions(c).openPhpConfigFolder(*version);
}

void MenuActions::updateGlobalComposerDependencies()
{
    auto window = std::make_shared<ComposerWindow>(m_owner.container());
    // The completion callback ignores its result, so the menu does not react to how the update
    // ended.
    window->updateGlobalDependencies(true, [](bool) {});
}

void MenuActions::checkForUpdates()
{
    // The handler is supplied from outside this class and may be unset; calling an empty one would
    // fail, so that case ends in a log line.
    if (m_owner.checkForUpdatesHandler)
        m_owner.checkForUpdatesHandler();
    else
        Log::info(QStringLiteral("The update check is not available in this build."));
}

void MenuActions::terminateApp()
{
    // Asks the event loop to end instead of stopping on the spot, so code after the call still
    // runs.
    QCoreApplication::quit();
}
