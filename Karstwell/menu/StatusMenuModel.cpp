/*
 * Turns the program's current state into a list of menu rows, without creating any widget.
 * StatusMenuModel::build hands the container to a Builder, which reads the PHP, Valet and
 * preference state once, appends the sections from top to bottom and gives the finished list away.
 * A row carries what it shows together with the action and the data that action needs, such as a
 * version, an extension or a preset. The list is a snapshot: a later change of state shows up
 * after another build. The functions at the end print the tree as text and search it.
 */
#include "menu/StatusMenuModel.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/settings/CustomPrefs.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "menu/PresetHelper.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/ini/Xdebug.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "ui/PayloadMenuItems.h"
#include "valet/Valet.h"
#include "windows/WarningManager.h"

#include <QCoreApplication>

#include <tuple>

namespace {

QString textOf(const char* key)
{
    return localized(QString::fromLatin1(key));
}

// Compares numerically from left to right, so 4.10.0 is newer than 4.9.3. A missing patch counts
// as 0, which makes 4.9 and 4.9.0 equal and neither of them newer.
bool newer(const VersionNumber& a, const VersionNumber& b)
{
    return std::make_tuple(a.major, a.minor, a.patch.value_or(0)) >
           std::make_tuple(b.major, b.minor, b.patch.value_or(0));
}

// Drops the patch, so 8.3.12 becomes "8.3", the form in which the available versions are listed
// and compared.
QString majorMinor(const VersionNumber& version)
{
    return QString::number(version.major) + QLatin1Char('.') + QString::number(version.minor);
}

// Builds the sections in the order the menu shows them; every condition is read once.
class Builder
{
public:
    // Accepts a null container: every pointer then stays null, on() answers false, and the menu
    // comes down to the unlinked header, the preferences rows and the about and quit rows.
    explicit Builder(Container* container)
        : c(container), envs(container ? container->phpEnvs.get() : nullptr),
          valet(container ? container->valet.get() : nullptr),
          prefs(container ? container->preferences.get() : nullptr)
    {
        // A borrowed pointer, used just while this builder lives, which is a single call of
        // StatusMenuModel::build. It can be set only when envs is set, so code that has checked
        // install may use envs freely.
        install = envs ? envs->currentInstall().get() : nullptr;
        busy = envs && envs->isBusy();
        valetInstalled = valet && valet->installed();
    }

    // Sections add separators of their own and another one follows here, so two or more can stand
    // in a row in the list. A section that adds nothing, like the services grid while busy, still
    // leaves its separator behind.
    QList<StatusMenuItem> build()
    {
        addPhpHeaderItems();
        add(StatusMenuItem::separator());
        if (install && on(PreferenceName::displayGlobalVersionSwitcher)) {
            addVersionSwitcherItems();
            add(StatusMenuItem::separator());
        }
        if (install && valetInstalled && on(PreferenceName::displayServicesManager)) {
            addServicesWidget();
            add(StatusMenuItem::separator());
        }
        // Asks for a known Valet version, unlike the services section above, which asks whether
        // Valet is installed.
        if (valet && valet->version && on(PreferenceName::displayValetIntegration)) {
            addValetItems();
            add(StatusMenuItem::separator());
        }
        if (install && on(PreferenceName::displayPhpConfigFinder)) {
            addConfigurationItems();
            add(StatusMenuItem::separator());
        }
        if (install && on(PreferenceName::displayComposerToolkit)) {
            addComposerItems();
            add(StatusMenuItem::separator());
        }
        // These sections vanish while PHP is being changed. Of those above, the version switcher
        // shrinks to one busy row, the services grid is left out and the Composer update loses its
        // action.
        if (!busy) {
            if (install && on(PreferenceName::displayLimitsWidget)) {
                addLimitsWidget();
                add(StatusMenuItem::separator());
            }
            if (install && on(PreferenceName::displayExtensions)) {
                addExtensionItems();
                addXdebugItems();
            }
            // The one section in this block that does not need a linked PHP; it checks its own
            // preference and the number of warnings.
            addDoctorItems();
            if (install && on(PreferenceName::displayPresets))
                addPresetItems();
            if (install && on(PreferenceName::displayMisc))
                addOtherItems();
        }
        add(StatusMenuItem::separator());
        addPreferencesItems();
        if (on(PreferenceName::displayDriver)) {
            if (valetInstalled) {
                addValetVersionItems();
            } else {
                // Reached just when Valet is not installed. An installed Valet without a known
                // version adds no row at all.
                add(StatusMenuItem::separator());
                add(StatusMenuItem::text(textOf("mi_lite_mode"), MenuAction::openLiteModeInfo));
            }
        }
        addAboutAndQuitItems();
        // The list is a member, which a plain return would copy. Moving it out leaves the builder
        // empty, so build() is meant to be called once per builder.
        return std::move(items);
    }

private:
    // Without preferences every optional section counts as switched off.
    bool on(PreferenceName name) const { return prefs && prefs->isEnabled(name); }
    void add(StatusMenuItem item) { items.append(std::move(item)); }

    static StatusMenuItem withKey(StatusMenuItem item, const QString& key,
                                  MenuModifiers modifiers = MenuModifiers::command)
    {
        item.key = key;
        item.modifiers = modifiers;
        return item;
    }

    void addPhpHeaderItems()
    {
        // With nothing linked, the header is followed by the two rows that can help, and the
        // caller skips the sections that need an installation.
        if (!install) {
            StatusMenuItem header =
                StatusMenuItem::header(QStringLiteral("⚠️ ") + textOf("mi_no_php_linked"));
            header.minimumWidth = 280;
            add(header);
            add(StatusMenuItem::separator());
            add(StatusMenuItem::text(textOf("mi_fix_php_link"), MenuAction::linkPhpBinary));
            add(StatusMenuItem::text(textOf("mi_no_php_linked_explain"), MenuAction::displayUnlinkedInfo));
            return;
        }
        // Both checks matter: the version is dereferenced just below, and an installation in an
        // error state must not be presented as a working one. Either failure leads to the four
        // explanatory lines, which have no action.
        if (!install->hasErrorState && install->version) {
            StatusMenuItem header = StatusMenuItem::header(textOf("mi_php_version") + QLatin1Char(' ') +
                                                           install->version->fullText());
            header.minimumWidth = 280;
            add(header);
            return;
        }
        for (const char* key : {"mi_php_broken_1", "mi_php_broken_2", "mi_php_broken_3", "mi_php_broken_4"})
            add(StatusMenuItem::text(textOf(key)));
    }

    void addVersionSwitcherItems()
    {
        if (busy) {
            add(StatusMenuItem::text(textOf("mi_busy")));
            return;
        }
        // With no version of either kind there is nothing to list, so the section adds neither
        // rows nor its inner separator.
        if (envs->availablePhpVersions().isEmpty() && envs->incompatiblePhpVersions().isEmpty())
            return;
        addPhpVersionItems();
        add(StatusMenuItem::separator());
    }

    void addPhpVersionItems()
    {
        const std::optional<QString> alias = envs->brewPhpAlias(); // copied out under its lock
        // Stays empty when the linked version is unknown; no row is then marked as active and all
        // of them can be switched to.
        const QString active = install && install->version ? majorMinor(*install->version) : QString();
        const bool full = on(PreferenceName::fullPhpVersionDynamicIcon);
        int position = 0;
        for (const QString& version : envs->availablePhpVersions()) {
            ++position;
            QString shown = version;
            // A version can be listed before its details are cached, or be cached as a null
            // pointer. Both cases are logged and the row keeps its short name, so "8.3" is shown
            // even if the full form 8.3.12 was asked for.
            const auto cached = envs->cachedPhpInstallations().constFind(version);
            if (cached == envs->cachedPhpInstallations().cend() || !*cached)
                Log::warn(QStringLiteral("The cached install for PHP ") + version +
                          QStringLiteral(" is not available yet while building the menu."));
            else if (full)
                shown = (*cached)->versionNumber.text();
            const QString formula =
                alias && *alias == version ? QStringLiteral("php") : QStringLiteral("php@") + version;
            const bool isActive = !active.isEmpty() && active == version;
            // A key is one character: the digits in the keyboard's order, 1 to 9 and then 0.
            const QString key = position <= 9 ? QString::number(position) : position == 10 ? QStringLiteral("0") : QString();
            // The active version gets no action, as switching to it would change nothing, but it
            // keeps its place and its key. The numbering therefore does not shift when another
            // version becomes active: the third row has the key 3 either way.
            StatusMenuItem item =
                StatusMenuItem::text(textOf("mi_php_switch") + QLatin1Char(' ') + shown +
                                         QStringLiteral(" (") + formula + QLatin1Char(')'),
                                     isActive ? std::nullopt : std::optional(MenuAction::switchToPhpVersion), key);
            // Holds the short version from the list, even when the title shows the full one, so
            // the switch does not depend on how the row is displayed.
            item.version = version;
            item.image = isActive ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square.dotted");
            item.imageVisible = true;
            add(item);
        }
        // Versions that are installed but not supported are not listed one by one; a single row
        // gives their number and opens the explanation.
        if (!envs->incompatiblePhpVersions().isEmpty()) {
            add(StatusMenuItem::separator());
            add(StatusMenuItem::text(
                QStringLiteral("⚠️ ") +
                    textOf("mi_php_unsupported").arg(envs->incompatiblePhpVersions().size()),
                MenuAction::showIncompatiblePhpVersionsAlert));
        }
    }

    void addServicesWidget()
    {
        if (busy)
            return;
        // The row carries nothing but its kind: the states of the services are not part of the
        // model, and the view that draws the grid follows the services manager by itself.
        StatusMenuItem grid;
        grid.kind = StatusMenuItem::Kind::servicesGrid;
        add(grid);
        add(StatusMenuItem::separator());
    }

    void addValetItems()
    {
        add(StatusMenuItem::header(textOf("mi_valet")));
        add(withKey(StatusMenuItem::text(textOf("mi_valet_config"), MenuAction::openValetConfigFolder),
                    QStringLiteral("v")));
        add(withKey(StatusMenuItem::text(textOf("mi_domain_list"), MenuAction::openDomainList),
                    QStringLiteral("l")));
        add(StatusMenuItem::separator());
    }

    void addConfigurationItems()
    {
        add(StatusMenuItem::header(textOf("mi_configuration")));
        add(withKey(StatusMenuItem::text(textOf("mi_php_version_manager"), MenuAction::openPhpVersionManager),
                    QStringLiteral("m")));
        add(withKey(StatusMenuItem::text(textOf("mi_php_ext_manager"), MenuAction::openPhpExtensionManager),
                    QStringLiteral("e")));
        add(withKey(StatusMenuItem::text(textOf("mi_php_config"), MenuAction::openActiveConfigFolder),
                    QStringLiteral("c")));
        add(withKey(
            StatusMenuItem::text(textOf("mi_karstwell_config"), MenuAction::openKarstwellConfigurationFile),
            QStringLiteral("y")));
        add(withKey(StatusMenuItem::text(textOf("mi_phpinfo"), MenuAction::openPhpInfo),
                    QStringLiteral("i")));
    }

    void addComposerItems()
    {
        add(StatusMenuItem::header(textOf("mi_composer")));
        add(withKey(StatusMenuItem::text(textOf("mi_global_composer"), MenuAction::openGlobalComposerFolder),
                    QStringLiteral("g")));
        // Shares the letter g with the folder row above and differs from it by the modifier, so
        // changing one of the two means checking the other. While PHP is busy the row stays
        // visible without an action.
        add(withKey(StatusMenuItem::text(textOf("mi_update_global_composer"),
                                         busy ? std::nullopt
                                              : std::optional(MenuAction::updateGlobalComposerDependencies)),
                    QStringLiteral("g"), MenuModifiers::shift));
    }

    void addLimitsWidget()
    {
        if (!install) {
            Log::info(QStringLiteral("Not showing stats menu item if no PHP version is linked."));
            return;
        }
        // Without limits neither the widget nor the labelled editor row is added. Unreadable
        // single values are a different case: they are passed on as text and the widget deals with
        // them.
        if (!install->limits)
            return;
        StatusMenuItem limits;
        limits.kind = StatusMenuItem::Kind::limits;
        limits.memoryLimit = install->limits->memory_limit;
        limits.postMaxSize = install->limits->post_max_size;
        limits.uploadMaxSize = install->limits->upload_max_filesize;
        add(limits);
        // A labelled way to the editor, for menus that show no widgets and for keyboard users.
        add(StatusMenuItem::text(textOf("mi_php_limits_editor"), MenuAction::openPhpConfigEditor));
    }

    void addExtensionItems()
    {
        if (!install) {
            Log::info(QStringLiteral("Not showing extensions menu items if no PHP version is linked."));
            return;
        }
        add(StatusMenuItem::header(textOf("mi_detected_extensions")));
        const QList<std::shared_ptr<PhpExtension>> extensions = install->extensions();
        // The heading is already in the list at this point, so an empty result needs a line under
        // it to explain itself.
        if (extensions.isEmpty()) {
            add(StatusMenuItem::text(textOf("mi_no_extensions_detected")));
            return;
        }
        int position = 0;
        for (const auto& extension : extensions) {
            ++position;
            // The first eight extensions get the option key with their number; from the ninth on,
            // both key and modifier are empty. Positions follow the order of the list, so a key
            // moves to another extension when that order changes.
            StatusMenuItem item = StatusMenuItem::text(
                extension->name + QStringLiteral(" (") + extension->fileNameOnly() + QLatin1Char(')'),
                MenuAction::toggleExtension, position <= 8 ? QString::number(position) : QString(),
                position <= 8 ? MenuModifiers::option : MenuModifiers::none);
            item.checkable = true;
            item.checked = extension->enabled;
            // The row shares ownership of the extension, so the object stays alive for as long as
            // the row does, even if the installation reads its extensions anew. The check mark
            // above is a copy taken now and does not follow later changes.
            item.extension = extension;
            add(item);
        }
    }

    void addXdebugItems()
    {
        // Finds the configuration file that holds the xdebug.mode setting. When there is none, a
        // separator closes the extensions section and no submenu appears.
        const std::shared_ptr<PhpConfigurationFile> file = envs->getConfigFile(QStringLiteral("xdebug.mode"));
        if (!file) {
            add(StatusMenuItem::separator());
            return;
        }
        const QStringList active = Xdebug::activeModes(file.get());
        QList<StatusMenuItem> modes{StatusMenuItem::header(textOf("mi_xdebug_available_modes"))};
        // Every known mode is listed, and the file decides which ones are checked. With "debug"
        // and "coverage" active, those two rows carry a mark, since several modes can be on
        // together.
        for (const QString& mode : Xdebug::knownModes) {
            StatusMenuItem item =
                StatusMenuItem::text(mode, MenuAction::toggleXdebugMode, QString(), MenuModifiers::command);
            item.xdebugMode = mode;
            item.checkable = true;
            item.checked = active.contains(mode);
            modes.append(item);
        }
        modes.append(StatusMenuItem::header(textOf("mi_xdebug_actions")));
        modes.append(
            StatusMenuItem::text(textOf("mi_xdebug_disable_all"), MenuAction::disableAllXdebugModes));
        StatusMenuItem submenu = StatusMenuItem::submenu(textOf("mi_xdebug_mode"), modes);
        submenu.imageVisible = true;
        add(submenu);
        add(StatusMenuItem::separator());
    }

    void addDoctorItems()
    {
        // A missing warning manager counts as zero warnings, so it hides the section just as an
        // empty list does.
        const qsizetype warnings = c && c->warningManager ? c->warningManager->warnings().size() : 0;
        if (!on(PreferenceName::showPhpDoctorSuggestions) || warnings == 0)
            return;
        add(StatusMenuItem::header(textOf("mi_php_doctor")));
        add(StatusMenuItem::text(textOf("mi_recommendations_count").arg(warnings)));
        add(StatusMenuItem::text(textOf("mi_view_recommendations"), MenuAction::openWarnings));
        add(StatusMenuItem::separator());
    }

    void addPresetItems()
    {
        const std::optional<QList<Preset>> presets =
            prefs ? prefs->customPreferences().presets : std::nullopt;
        QList<StatusMenuItem> children;
        // No preferences, no presets entry and an empty presets list all lead to the same
        // placeholder with a way to the instructions.
        if (!presets || presets->isEmpty()) {
            children = {StatusMenuItem::text(textOf("mi_no_presets")), StatusMenuItem::separator(),
                        StatusMenuItem::text(textOf("mi_set_up_presets"), MenuAction::showPresetHelp)};
        } else {
            children = {StatusMenuItem::separator(),
                        StatusMenuItem::header(textOf("mi_apply_presets_title"))};
            for (const Preset& preset : *presets) {
                StatusMenuItem item = StatusMenuItem::text(PresetMenuItem::title(preset), MenuAction::togglePreset);
                item.richTitle = preset.textDescription();
                // The presets were read into a local value that ends with this method, so the row
                // takes its preset along instead of pointing into the list.
                item.preset = preset;
                children.append(item);
            }
            children.append(StatusMenuItem::separator());
            // The row is always there once presets exist, but it gets an action just when a preset
            // to go back to has been stored.
            children.append(StatusMenuItem::text(
                textOf("mi_revert_to_prev_config"),
                PresetHelper::rollbackPreset() ? std::optional(MenuAction::rollbackPreset) : std::nullopt));
            children.append(StatusMenuItem::separator());
            children.append(StatusMenuItem::text(textOf("mi_profiles_loaded").arg(presets->size())));
        }
        StatusMenuItem submenu = StatusMenuItem::submenu(textOf("mi_presets_title"), children);
        submenu.imageVisible = true;
        add(submenu);
    }

    void addOtherItems()
    {
        QList<StatusMenuItem> children{
            StatusMenuItem::header(textOf("mi_first_aid")),
            StatusMenuItem::text(textOf("mi_view_welcome_tour"), MenuAction::showWelcomeTour),
            StatusMenuItem::text(textOf("mi_fa_php_doctor"), MenuAction::openWarnings),
            StatusMenuItem::text(textOf("mi_view_command_history"), MenuAction::showCommandHistory),
            StatusMenuItem::separator(),
        };
        // The repair and service rows concern Valet, so without it the submenu goes straight from
        // the general help rows to the manual actions.
        if (valetInstalled) {
            children.append(StatusMenuItem::header(QStringLiteral("Laravel Valet")));
            // The repair is offered only while the version behind the plain php formula is known;
            // otherwise the row stays without an action.
            StatusMenuItem fix = StatusMenuItem::text(
                textOf("mi_fix_my_valet"),
                envs->brewPhpAlias() ? std::optional(MenuAction::fixMyValet) : std::nullopt);
            fix.toolTip = textOf("mi_fix_my_valet_tooltip");
            children.append(fix);
            // The title is taken from the English texts in every language, while its tooltip below
            // follows the chosen one. A search by title must therefore use the English text.
            StatusMenuItem permissions = StatusMenuItem::text(
                localizedIn(QStringLiteral("mi_fix_brew_permissions"), QStringLiteral("en")),
                MenuAction::fixHomebrewPermissions);
            permissions.toolTip = textOf("mi_fix_brew_permissions_tooltip");
            children.append(permissions);
            children.append(StatusMenuItem::separator());
            children.append(StatusMenuItem::header(textOf("mi_services")));
            children.append(
                withKey(StatusMenuItem::text(textOf("mi_restart_dnsmasq"), MenuAction::restartDnsMasq),
                        QStringLiteral("d")));
            children.append(
                withKey(StatusMenuItem::text(textOf("mi_restart_php_fpm"), MenuAction::restartPhpFpm),
                        QStringLiteral("p")));
            children.append(
                withKey(StatusMenuItem::text(textOf("mi_restart_nginx"), MenuAction::restartNginx),
                        QStringLiteral("n")));
            children.append(withKey(
                StatusMenuItem::text(textOf("mi_restart_valet_services"), MenuAction::restartValetServices),
                QStringLiteral("s")));
            // Stopping shares the letter s with restarting above; the added shift is what keeps
            // the two apart.
            children.append(
                withKey(StatusMenuItem::text(textOf("mi_stop_valet_services"), MenuAction::stopValetServices),
                        QStringLiteral("s"), MenuModifiers::shiftCommand));
            children.append(StatusMenuItem::separator());
        }
        children.append(StatusMenuItem::header(textOf("mi_manual_actions")));
        children.append(withKey(
            StatusMenuItem::text(textOf("mi_php_refresh"), MenuAction::reloadKarstwellMenuInForeground),
            QStringLiteral("r")));
        add(StatusMenuItem::submenu(textOf("mi_other"), children));
    }

    void addPreferencesItems()
    {
        add(StatusMenuItem::separator());
        add(withKey(StatusMenuItem::text(textOf("mi_preferences"), MenuAction::openPrefs),
                    QStringLiteral(",")));
        add(StatusMenuItem::text(textOf("mi_check_for_updates"), MenuAction::checkForUpdates));
    }

    void addValetVersionItems()
    {
        // The caller has checked that Valet is installed, so the pointer is valid here, but its
        // version can still be unknown. In that case not even the separator is added.
        if (!valet->version)
            return;
        add(StatusMenuItem::separator());
        add(StatusMenuItem::text(textOf("mi_driver").arg(QStringLiteral("Valet ") + valet->version->text())));
        // Needs a known latest version that is strictly newer: with 4.8.0 installed, 4.9.0 adds
        // the upgrade row, while 4.8.0 or 4.7.2 does not.
        if (valet->latestVersion && newer(*valet->latestVersion, *valet->version)) {
            StatusMenuItem upgrade =
                StatusMenuItem::text(textOf("mi_valet_upgrade_action").arg(valet->latestVersion->text()),
                                     MenuAction::showValetUpgradeAvailableAlert);
            upgrade.image = QStringLiteral("arrow.up.square.fill");
            upgrade.imageVisible = true;
            add(upgrade);
        }
    }

    void addAboutAndQuitItems()
    {
        // The program's own name, as the system knows it.
        const QString bundleName = QCoreApplication::applicationName().isEmpty()
                                       ? QStringLiteral("Karstwell")
                                       : QCoreApplication::applicationName();
        add(StatusMenuItem::separator());
        // The translated text contains the default name, which is replaced after translation; a
        // translation that leaves the name out is shown unchanged.
        add(StatusMenuItem::text(textOf("mi_about").replace(QStringLiteral("Karstwell"), bundleName),
                                 MenuAction::openAbout));
        add(withKey(StatusMenuItem::text(textOf("mi_quit").replace(QStringLiteral("Karstwell"), bundleName),
                                         MenuAction::terminateApp),
                    QStringLiteral("q")));
    }

    // These four can be null and are not owned. A section either tests them or relies on a check
    // in build(), so a new call from elsewhere has to repeat that check.
    Container* c;
    PhpEnvironments* envs;
    Valet* valet;
    Preferences* prefs;
    ActivePhpInstallation* install = nullptr;
    bool busy = false;
    bool valetInstalled = false;
    QList<StatusMenuItem> items;
};

// Writes one line per row, indented by two spaces for each level, and leaves out the parts that
// are empty. A row titled "Quit" inside a submenu gives "  text Quit [terminateApp] q". Modifiers
// are not printed, so two rows that differ just in these look alike.
void outlineInto(const QList<StatusMenuItem>& items, int depth, QString& out)
{
    // Indexed by the numeric value of the kind, so the names must stand in the order of the enum,
    // and a new kind needs its name at the same position.
    static const char* kinds[] = {"text", "header", "separator", "submenu", "services", "limits"};
    for (const StatusMenuItem& item : items) {
        out += QString(depth * 2, QLatin1Char(' ')) + QString::fromLatin1(kinds[static_cast<int>(item.kind)]);
        if (!item.title.isEmpty())
            out += QLatin1Char(' ') + item.title;
        if (item.action)
            out += QStringLiteral(" [") + menuActionName(*item.action) + QLatin1Char(']');
        if (!item.key.isEmpty())
            out += QLatin1Char(' ') + item.key;
        if (item.checked)
            out += QStringLiteral(" ✓");
        if (item.kind == StatusMenuItem::Kind::limits)
            out += QLatin1Char(' ') + item.memoryLimit + QLatin1Char('/') + item.postMaxSize +
                   QLatin1Char('/') + item.uploadMaxSize;
        out += QLatin1Char('\n');
        outlineInto(item.children, depth + 1, out);
    }
}

// Searches depth first and tests a row before its children, so the first match in reading order
// wins. The result points into the given list, or is null when nothing matches; it must not be
// used after that list is changed or destroyed.
template <typename Match> const StatusMenuItem* findIn(const QList<StatusMenuItem>& items, const Match& match)
{
    for (const StatusMenuItem& item : items) {
        if (match(item))
            return &item;
        if (const StatusMenuItem* found = findIn(item.children, match))
            return found;
    }
    return nullptr;
}

} // namespace

QString menuActionName(MenuAction action)
{
    // Indexed by the numeric value of the action, so the names must stand in the order of the
    // enum.
    static const char* names[] = {
        "linkPhpBinary",
        "displayUnlinkedInfo",
        "switchToPhpVersion",
        "showIncompatiblePhpVersionsAlert",
        "openValetConfigFolder",
        "openDomainList",
        "openPhpVersionManager",
        "openPhpExtensionManager",
        "openPhpConfigEditor",
        "openActiveConfigFolder",
        "openKarstwellConfigurationFile",
        "openPhpInfo",
        "openGlobalComposerFolder",
        "updateGlobalComposerDependencies",
        "toggleExtension",
        "toggleXdebugMode",
        "disableAllXdebugModes",
        "openWarnings",
        "togglePreset",
        "rollbackPreset",
        "showPresetHelp",
        "showWelcomeTour",
        "showCommandHistory",
        "fixMyValet",
        "fixHomebrewPermissions",
        "restartDnsMasq",
        "restartPhpFpm",
        "restartNginx",
        "restartValetServices",
        "stopValetServices",
        "reloadKarstwellMenuInForeground",
        "openPrefs",
        "checkForUpdates",
        "showValetUpgradeAvailableAlert",
        "openLiteModeInfo",
        "openAbout",
        "terminateApp",
    };
    // Stops the build when an action is added without a name, provided that terminateApp stays the
    // last one. It compares the number of entries, not their order: two swapped names would still
    // compile.
    static_assert(std::size(names) == static_cast<size_t>(MenuAction::terminateApp) + 1);
    return QString::fromLatin1(names[static_cast<int>(action)]);
}

StatusMenuItem StatusMenuItem::separator()
{
    StatusMenuItem item;
    item.kind = Kind::separator;
    return item;
}

StatusMenuItem StatusMenuItem::header(const QString& text)
{
    StatusMenuItem item;
    item.kind = Kind::header;
    item.title = text;
    return item;
}

// Leaves the kind at its default. A row without an action is used both for plain information and
// for a command that is not available at the moment.
StatusMenuItem StatusMenuItem::text(const QString& title, std::optional<MenuAction> action,
                                    const QString& key, MenuModifiers modifiers)
{
    StatusMenuItem item;
    item.title = title;
    item.action = action;
    item.key = key;
    item.modifiers = modifiers;
    return item;
}

StatusMenuItem StatusMenuItem::submenu(const QString& title, QList<StatusMenuItem> children)
{
    StatusMenuItem item;
    item.kind = Kind::submenu;
    item.title = title;
    item.modifiers = MenuModifiers::none;
    item.children = std::move(children);
    return item;
}

// Each call starts with a fresh builder, so nothing is carried over from an earlier model.
StatusMenuModel StatusMenuModel::build(Container* container)
{
    return StatusMenuModel{Builder(container).build()};
}

QString StatusMenuModel::outline() const
{
    QString out;
    outlineInto(items, 0, out);
    return out;
}

// An action can occur more than once, and the first row is returned. For openWarnings that is the
// row in the doctor section when it is shown, otherwise the one in the submenu of other items.
// Rows without an action never match. The pointer is valid as long as this model's rows stay
// unchanged.
const StatusMenuItem* StatusMenuModel::find(MenuAction action) const
{
    return findIn(items, [action](const StatusMenuItem& item) { return item.action == action; });
}

// The title has to match exactly, including the language it was built in and additions such as the
// formula in brackets.
const StatusMenuItem* StatusMenuModel::findTitle(const QString& title) const
{
    return findIn(items, [&title](const StatusMenuItem& item) { return item.title == title; });
}

// Rounds up, so a partly filled row counts as a whole one. With 4 per row, 5 services give (5 + 3)
// / 4 = 2 rows, 4 give 1 and 0 give 0. A perRow of zero or less answers 0 instead of dividing by
// it.
int servicesGridRows(qsizetype services, int perRow)
{
    return perRow <= 0 ? 0 : static_cast<int>((services + perRow - 1) / perRow);
}
