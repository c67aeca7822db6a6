/*
 * Changes PHP settings from the menu: Xdebug modes, extension lines and presets. A toggle edits
 * the ini file in a coroutine, then rebuilds the menu and may restart PHP-FPM so that the change
 * takes effect. Presets go through the switch lane instead and load the active installation again
 * afterwards. The mode and extension toggles and the preset work hold a QPointer to the menu and
 * test it after waiting, because the menu can be destroyed in between.
 */
#include "menu/PhpSettingsActions.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Constants.h"
#include "core/settings/Preferences.h"
#include "homebrew/Actions.h"
#include "menu/MainMenu.h"
#include "menu/MenuState.h"
#include "menu/PhpSwitchLane.h"
#include "menu/PresetHelper.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/ini/Xdebug.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Browser.h"

#include <QPointer>
#include <QTimer>

using menustate::textOf;

PhpSettingsActions::PhpSettingsActions(MainMenu& owner) : m_owner(owner) {}

// --- Xdebug ------------------------------------------------------------------------------------

QCoro::Task<> PhpSettingsActions::disableAllXdebugModesTask()
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    const QString key = QStringLiteral("xdebug.mode");
    // The file is looked up by the key it contains, not by a fixed path. A null result means there
    // is no such setting to change, and the task ends without adding one.
    const std::shared_ptr<PhpConfigurationFile> file =
        c && c->phpEnvs ? c->phpEnvs->getConfigFile(key) : nullptr;
    if (!file) {
        Log::info(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting."));
        co_return;
    }
    // A failed write ends the task before the rebuild and the restart, so PHP-FPM is not restarted
    // for a change that was never made.
    try {
        auto replacing = file->replace(key, QStringLiteral("off"));
        co_await std::move(replacing);
    } catch (const std::exception&) {
        Log::err(QStringLiteral("There was an issue replacing `xdebug.mode` in ") + file->filePath +
                 QLatin1Char('.'));
        co_return;
    }
    Log::perf(QStringLiteral("Refreshing menu..."));
    // Done before the restart is awaited, so the menu does not have to wait for PHP-FPM to come
    // back.
    m_owner.rebuild();
    {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartPhpFpm();
    }
}

void PhpSettingsActions::disableAllXdebugModes()
{
    detach(disableAllXdebugModesTask(), "Turning Xdebug off");
}

// Adds the mode if it is absent and removes it if it is present, then writes the whole list back
// as one value. The mode is taken by value because a coroutine can outlive the menu item it came
// from.
QCoro::Task<> PhpSettingsActions::toggleXdebugMode(QString mode)
{
    Log::info(QStringLiteral("Switching Xdebug to mode: ") + mode);
    Container* c = m_owner.container();
    if (!c || !c->phpEnvs)
        co_return;
    const QString key = QStringLiteral("xdebug.mode");
    std::shared_ptr<PhpConfigurationFile> file = c->phpEnvs->getConfigFile(key);
    if (!file) {
        Log::info(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting."));
        co_return;
    }

    // Read when the file's queue reaches this edit, so quick toggles build on each other.
    QStringList modes = Xdebug::activeModes(file.get());
    // With "develop,debug" active, toggling "debug" leaves "develop", and toggling "coverage"
    // gives "develop,debug,coverage". Toggling the last remaining mode empties the list, which is
    // written as "off" instead of an empty value.
    const qsizetype at = modes.indexOf(mode);
    if (at >= 0)
        modes.removeAt(at);
    else
        modes.append(mode);
    const QString value = modes.isEmpty() ? QStringLiteral("off") : modes.join(QLatin1Char(','));

    const QPointer<MainMenu> self(&m_owner);
    bool replaced = true;
    try {
        co_await file->replace(key, value);
    } catch (const std::exception&) {
        replaced = false;
    }
    // The file path is read through the shared pointer held by this coroutine, so it can be logged
    // without touching the menu.
    if (!replaced) {
        Log::err(QStringLiteral("There was an issue replacing `xdebug.mode` in ") + file->filePath +
                 QLatin1Char('.'));
        co_return;
    }
    if (!self)
        co_return;
    Log::perf(QStringLiteral("Refreshing menu..."));
    m_owner.rebuild();
    if (c->shell)
        detach(Actions(c).restartPhpFpm(), "Restarting PHP-FPM");
}

// --- Extensions --------------------------------------------------------------------------------

QCoro::Task<> PhpSettingsActions::toggleExtensionTask(std::shared_ptr<PhpExtension> extension)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    Container* c = keep.get();
    const QPointer<MainMenu> self(&m_owner);
    // The menu may be older than the files: the line is found again by file and name, and
    // only the same line is toggled.
    std::shared_ptr<PhpExtension> current;
    // The installation is tested before its extensions are read, since none may be linked. Without
    // a match current stays null, and that decides below whether anything is toggled.
    if (extension && c && c->phpEnvs && c->phpEnvs->currentInstall())
        for (const auto& candidate : c->phpEnvs->currentInstall()->extensions())
            if (candidate->file == extension->file && candidate->name == extension->name &&
                candidate->line == extension->line) {
                current = candidate;
                break;
            }
    if (extension && !current)
        Log::warn(QStringLiteral("The extension line of ") + extension->name +
                  QStringLiteral(" changed since the menu was built; not toggled."));
    if (current)
        co_await current->toggle();
    if (!self)
        co_return;
    // The restart depends on a user preference, and missing preferences count as off.
    if (c && c->preferences &&
        c->preferences->isEnabled(PreferenceName::autoServiceRestartAfterExtensionToggle)) {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        Actions actionsStep(c);
        co_await actionsStep.restartPhpFpm();
    }
    // Tested again because the restart was another wait. The rebuild also follows a toggle that
    // was refused, not just one that went through.
    if (self)
        m_owner.rebuild();
}

void PhpSettingsActions::toggleExtension(std::shared_ptr<PhpExtension> extension)
{
    detach(toggleExtensionTask(std::move(extension)), "Toggling the extension");
}

// --- Presets -----------------------------------------------------------------------------------

QCoro::Task<> PhpSettingsActions::applyPresetTask(Preset preset)
{
    // The container lives as long as the work does, even when a test or a reset replaces it.
    const std::shared_ptr<Container> keep = m_owner.sharedContainer();
    // The busy state begins before the wait for the lane, so the menu already shows it while
    // earlier work is still running there.
    const QPointer<MainMenu> self(&m_owner);
    PhpSwitchLane& lane = m_owner.lane();
    // Applies run in the switch lane, so two never interleave and none meets a switch halfway.
    lane.beginBusy();
    co_await lane.enterLane();
    if (!self)
        co_return;
    // Created only after the lane has been entered, and in scope until the coroutine ends, so it
    // covers the apply, the reload and the early returns after it.
    PhpSwitchLane::Held held{self};
    // A failure is logged and does not end the task: the installation is still read again and the
    // busy state still ends.
    try {
        co_await PresetHelper::apply(m_owner.container(), std::move(preset));
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("Applying the preset failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // The limits and extensions the menu shows are read again from the machine.
    if (Container* c = m_owner.container(); c && c->phpEnvs) {
        // Taken right before the load and passed to storeInstallation() with the result, so the
        // store can tell whether another writer replaced the installation in the meantime.
        const auto before = c->phpEnvs->currentInstall();
        auto loaded = co_await ActivePhpInstallation::load(c);
        if (!self)
            co_return;
        m_owner.storeInstallation(std::move(loaded), before);
    }
    // Matches the beginBusy() above. The early returns between the two are taken only when the
    // menu is gone, so a living menu is not left busy by them.
    lane.endBusy();
    m_owner.updatePhpVersionInStatusBar();
}

void PhpSettingsActions::togglePreset(Preset preset)
{
    detach(applyPresetTask(std::move(preset)), "Applying the preset");
}

// Applies the rollback preset through the same lane path as any other preset, then forgets it and
// removes the revert file. The clearing also runs when there was no rollback preset to apply.
QCoro::Task<> PhpSettingsActions::revertPresetTask()
{
    const QPointer<MainMenu> self(&m_owner);
    if (const std::optional<Preset> rollback = PresetHelper::rollbackPreset())
        co_await applyPresetTask(*rollback);
    if (!self)
        co_return;
    // Waits until the apply has ended, so the rollback preset stays available while it is still
    // being put back.
    PresetHelper::setRollbackPreset(std::nullopt);
    // Undone once: after a relaunch there is nothing left to revert.
    if (Container* c = m_owner.container())
        PresetHelper::removeRevertFile(c);
    m_owner.rebuild();
}

// Asks for confirmation before reverting. Only the description is captured for the alert;
// revertPresetTask() reads the preset again once the user agrees. Without a rollback preset no
// alert appears.
void PhpSettingsActions::rollbackPresetAction()
{
    const std::optional<Preset> rollback = PresetHelper::rollbackPreset();
    if (!rollback)
        return;
    const QPointer<MainMenu> self(&m_owner);
    const QString description = rollback->alertDescription();
    QTimer::singleShot(0, &m_owner, [self, description] {
        KwAlert()
            .withInformation(textOf("alert.revert_description.title"),
                             textOf("alert.revert_description.subtitle").arg(description), QString())
            .withPrimary(textOf("alert.revert_description.ok"),
                         [self](KwAlertVC& alert) {
                             // Closed first because a QCoro task starts running as soon as it is
                             // called, so the revert would otherwise begin with the alert still
                             // open.
                             alert.close(1);
                             if (self)
                                 detach(self->phpSettingsActions().revertPresetTask(),
                                                       "Reverting the preset");
                         })
            .withSecondary(textOf("alert.revert_description.cancel"))
            .show(KwAlertUrgency::bringToFront);
    });
}

void PhpSettingsActions::showPresetHelp()
{
    QTimer::singleShot(0, &m_owner, [] {
        KwAlert()
            .withInformation(textOf("preset_help_title"), textOf("preset_help_info"),
                             textOf("preset_help_desc"))
            .withPrimary(textOf("generic.ok"))
            .withTertiary(QString(),
                          [](KwAlertVC& alert) {
                              // The third button opens the page of frequently asked questions in
                              // the browser and then closes the alert, so the user does not have
                              // to dismiss it separately.
                              platform::openInBrowser(Constants::Urls::FrequentlyAskedQuestions());
                              alert.close(1);
                          })
            .show(KwAlertUrgency::bringToFront);
    });
}
