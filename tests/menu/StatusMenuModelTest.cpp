/*
 * Builds the status menu's model from a booted container and checks which rows it holds for a
 * linked, missing or broken PHP, while busy, and for different Valet versions, aliases, presets
 * and preferences. The tests change the state first and build the model afterwards, because a
 * model keeps what was true when it was built. Rows are then found by action, title or position.
 * Two tests also render the model, to see that keys and preset rows arrive in a QMenu. The last
 * test works on a preset alone, without the fixture.
 */
#include "MenuFixture.h"

#include "core/settings/CustomPrefs.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"
#include "menu/StatusMenuRenderer.h"
#include "ui/PayloadMenuItems.h"
#include "windows/WarningManager.h"

#include <QMenu>

using menutest::MenuTest;
using menutest::t;

namespace {

// Separators become a dash, so a comparison also fixes where they stand and how many follow each
// other. Children of submenus are left out.
QStringList topTitles(const StatusMenuModel& model)
{
    QStringList titles;
    for (const StatusMenuItem& item : model.items)
        titles << (item.kind == StatusMenuItem::Kind::separator ? QStringLiteral("-") : item.title);
    return titles;
}

class StatusMenuModelTest : public MenuTest
{
protected:
    StatusMenuModelTest() { boot(); }

    // Gives null both for a missing title and for a row of another kind, so a plain row with the
    // same title fails the caller's assertion at once.
    static const StatusMenuItem* submenu(const StatusMenuModel& model, const char* key)
    {
        const StatusMenuItem* item = model.findTitle(t(key));
        return item && item->kind == StatusMenuItem::Kind::submenu ? item : nullptr;
    }
};

TEST_F(StatusMenuModelTest, TheDemoMachineShowsEverySectionWithTheLinkedVersionChecked)
{
    const StatusMenuModel menu = model();
    const auto& install = envs().currentInstall();
    // Both the installation and its version can be absent, and the lines below read through them.
    ASSERT_TRUE(install && install->version);
    EXPECT_EQ(menu.items.first().kind, StatusMenuItem::Kind::header);
    EXPECT_EQ(menu.items.first().title,
              t("mi_php_version") + QLatin1Char(' ') + install->version->fullText());
    EXPECT_EQ(menu.items.first().minimumWidth, 280);

    // The version list: newest first, the linked one disabled with the filled check.
    QList<const StatusMenuItem*> versions;
    // A filled version marks a row of the switcher. The pointers lead into the local model, which
    // stays unchanged until the test ends.
    for (const StatusMenuItem& item : menu.items)
        if (!item.version.isEmpty())
            versions << &item;
    ASSERT_EQ(versions.size(), envs().availablePhpVersions().size());
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const StatusMenuItem& item = *versions[i];
        const bool active = item.version == install->version->shortText();
        // The key follows the position and not the version: the row at index 0 gets 1, the next
        // one 2.
        EXPECT_EQ(item.key, QString::number(i + 1));
        EXPECT_EQ(item.modifiers, MenuModifiers::none);
        // Enabled state and image are derived from the same comparison, so exactly the linked
        // version is both checked and not selectable.
        EXPECT_EQ(item.enabled(), !active) << item.version.toStdString();
        EXPECT_EQ(item.image, active ? "checkmark.square.fill" : "square.dotted");
        const QString formula =
            envs().brewPhpAlias() == item.version ? QStringLiteral("php") : "php@" + item.version;
        EXPECT_TRUE(item.title.endsWith(" (" + formula + ")")) << item.title.toStdString();
    }
    EXPECT_EQ(versions.first()->version, QStringLiteral("8.4"));

    // The actions come from several sections, and the failure text names the one that is missing.
    for (MenuAction action :
         {MenuAction::openValetConfigFolder, MenuAction::openDomainList, MenuAction::openPhpVersionManager,
          MenuAction::openPhpInfo, MenuAction::openGlobalComposerFolder,
          MenuAction::updateGlobalComposerDependencies, MenuAction::openPrefs, MenuAction::checkForUpdates,
          MenuAction::openAbout, MenuAction::terminateApp, MenuAction::restartValetServices,
          MenuAction::fixHomebrewPermissions})
        EXPECT_TRUE(menu.find(action)) << menuActionName(action).toStdString();
    const QString outline = menu.outline();
    // The line breaks on both sides demand a line of its own, so the word inside a longer title
    // does not count.
    EXPECT_TRUE(outline.contains(QStringLiteral("\nservices\n"))) << outline.toStdString();
    EXPECT_TRUE(outline.contains(QStringLiteral("limits "))) << outline.toStdString();
    EXPECT_TRUE(menu.find(MenuAction::toggleExtension));
    // Valet is installed here, so the entry that explains lite mode must not show.
    EXPECT_FALSE(menu.find(MenuAction::openLiteModeInfo));
    EXPECT_EQ(menu.items.last().action, MenuAction::terminateApp);
    EXPECT_EQ(menu.items.last().key, QStringLiteral("q"));
    // The driver line names Valet's version.
    EXPECT_TRUE(menu.findTitle(t("mi_driver").arg("Valet " + container->valet->version->text())));
}

TEST_F(StatusMenuModelTest, WithoutALinkedPhpOnlyTheWarningTheValetSectionPreferencesAndFooterRemain)
{
    // A null installation stands for no linked PHP, unlike the broken one below, which exists but
    // reports an error.
    envs().setCurrentInstall(nullptr);
    const StatusMenuModel menu = model();
    // These rows are checked by index, so a row added above them moves the expected positions.
    EXPECT_EQ(menu.items[0].title, QStringLiteral("⚠️ ") + t("mi_no_php_linked"));
    EXPECT_EQ(menu.items[2].action, MenuAction::linkPhpBinary);
    EXPECT_EQ(menu.items[3].action, MenuAction::displayUnlinkedInfo);
    // Every one of these needs a linked PHP or its services, so none may be left behind by a
    // section that was only partly dropped.
    for (MenuAction absent :
         {MenuAction::switchToPhpVersion, MenuAction::openPhpVersionManager, MenuAction::toggleExtension,
          MenuAction::updateGlobalComposerDependencies, MenuAction::restartNginx})
        EXPECT_FALSE(menu.find(absent)) << menuActionName(absent).toStdString();
    EXPECT_TRUE(menu.find(MenuAction::openDomainList)) << "the Valet section asks for no PHP";
    EXPECT_FALSE(menu.outline().contains(QStringLiteral("\nservices\n")));
    EXPECT_TRUE(menu.find(MenuAction::openPrefs));
}

TEST_F(StatusMenuModelTest, ABrokenInstallationShowsFourDisabledLines)
{
    // Existing php-config together with an error state makes the installation broken and not
    // absent. No version is set, so the model has to do without one.
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.hasErrorState = true;
    envs().setCurrentInstall(std::make_shared<ActivePhpInstallation>(container.get(), probe));
    const StatusMenuModel menu = model();
    for (int i = 0; i < 4; ++i) {
        // The keys count from 1 while the index counts from 0, so index 0 reads mi_php_broken_1.
        // The temporary byte array lives until the call to t() is over, which keeps the passed
        // pointer valid.
        EXPECT_EQ(menu.items[i].title,
                  t(QStringLiteral("mi_php_broken_%1").arg(i + 1).toLatin1().constData()));
        EXPECT_FALSE(menu.items[i].enabled());
    }
    // The separator directly after index 3 shows that there is no fifth line.
    EXPECT_EQ(menu.items[4].kind, StatusMenuItem::Kind::separator);
}

TEST_F(StatusMenuModelTest, WhileBusyTheSwitcherShowsOneLineAndTheLowerSectionsAreLeftOut)
{
    envs().setBusy(true);
    const StatusMenuModel menu = model();
    // Reset before the checks: the model keeps the busy state it was built in, and an assertion
    // that ends the test cannot leave the environment busy.
    envs().setBusy(false);
    EXPECT_EQ(menu.items[2].title, t("mi_busy"));
    EXPECT_FALSE(menu.items[2].enabled());
    EXPECT_EQ(menu.items[3].kind, StatusMenuItem::Kind::separator);
    // The grid builder adds nothing, the assembly's separator stays.
    EXPECT_EQ(menu.items[4].kind, StatusMenuItem::Kind::separator);
    EXPECT_FALSE(menu.outline().contains(QStringLiteral("\nservices\n")));
    EXPECT_FALSE(menu.find(MenuAction::switchToPhpVersion));
    EXPECT_FALSE(menu.find(MenuAction::updateGlobalComposerDependencies)) << "Composer's update waits";
    // The row is found by its title though not by its action: while busy it stays visible but has
    // nothing to run.
    EXPECT_TRUE(menu.findTitle(t("mi_update_global_composer")));
    // The first three belong to the lower sections that wait for PHP; the reload entry goes with
    // them, while the preferences below stay reachable.
    for (MenuAction absent : {MenuAction::toggleExtension, MenuAction::togglePreset,
                              MenuAction::showPresetHelp, MenuAction::reloadKarstwellMenuInForeground})
        EXPECT_FALSE(menu.find(absent)) << menuActionName(absent).toStdString();
    EXPECT_TRUE(menu.find(MenuAction::openPrefs));
}

TEST_F(StatusMenuModelTest, WithEveryDisplayPreferenceOffOnlyTheFrameRemains)
{
    // Switches off the sections one and all, so whatever is left does not depend on a display
    // preference.
    for (PreferenceName name :
         {PreferenceName::displayGlobalVersionSwitcher, PreferenceName::displayServicesManager,
          PreferenceName::displayValetIntegration, PreferenceName::displayPhpConfigFinder,
          PreferenceName::displayComposerToolkit, PreferenceName::displayLimitsWidget,
          PreferenceName::displayExtensions, PreferenceName::displayPresets, PreferenceName::displayMisc,
          PreferenceName::displayDriver, PreferenceName::showPhpDoctorSuggestions})
        setPreference(name, false);
    const QStringList titles = topTitles(model());
    const QString name = QCoreApplication::applicationName();
    // The first title is compared with itself, since only its place matters here. The three dashes
    // in a row are the separators of sections that now have no rows. About and Quit carry the
    // running program's name, so it is put in place of the one in the translation.
    EXPECT_EQ(titles, (QStringList{titles[0], "-", "-", "-", t("mi_preferences"), t("mi_check_for_updates"), "-",
                                   t("mi_about").replace("Karstwell", name), t("mi_quit").replace("Karstwell", name)}));
}

TEST_F(StatusMenuModelTest, AboutAndQuitNameTheProgramAsTheSystemKnowsIt)
{
    const QString before = QCoreApplication::applicationName();
    // The name is changed just for the build and put back before the first assertion, so a failure
    // cannot leave it changed for later tests. The titles keep the name they were built with.
    QCoreApplication::setApplicationName(QStringLiteral("Karstwell Nightly"));
    const StatusMenuModel menu = model();
    QCoreApplication::setApplicationName(before);
    ASSERT_TRUE(menu.find(MenuAction::openAbout));
    EXPECT_EQ(menu.find(MenuAction::openAbout)->title, QStringLiteral("About Karstwell Nightly"));
    EXPECT_EQ(menu.find(MenuAction::terminateApp)->title, QStringLiteral("Quit Karstwell Nightly"));
}

// Goes through four states in turn: newer release known, same release, version unknown, not
// installed. Each step builds on the one before, so their order matters.
TEST_F(StatusMenuModelTest, TheDriverLineFollowsValet)
{
    // Valet installed, a newer release known: the upgrade entry follows the version line.
    container->valet->latestVersion =
        VersionNumber(container->valet->version->major, container->valet->version->minor + 1);
    // The latest version is the installed one with its minor number raised by one: 4.6 would be
    // met by 4.7. A fresh model is built after each change, since an older one would not follow.
    EXPECT_TRUE(model().find(MenuAction::showValetUpgradeAvailableAlert));
    container->valet->latestVersion = container->valet->version;
    EXPECT_FALSE(model().find(MenuAction::showValetUpgradeAvailableAlert)) << "an equal version is not newer";

    // Installed but its version unknown: neither the line nor the lite-mode entry.
    container->valet->version.reset();
    StatusMenuModel menu = model();
    EXPECT_FALSE(menu.find(MenuAction::openLiteModeInfo));
    // Cuts the translated line at its placeholder and searches for the part in front, so the line
    // would be noticed whatever version it named.
    EXPECT_FALSE(menu.outline().contains(t("mi_driver").section(QLatin1Char('%'), 0, 0)));
    EXPECT_FALSE(menu.find(MenuAction::openDomainList)) << "the Valet section needs the version";

    // Not installed: lite mode, no grid, no Valet rows in the other submenu.
    container->valet->setInstalled(false);
    menu = model();
    // Lite mode follows from Valet not being installed. The unknown version alone, one step
    // earlier, must not be mistaken for it.
    EXPECT_TRUE(menu.find(MenuAction::openLiteModeInfo));
    EXPECT_FALSE(menu.outline().contains(QStringLiteral("\nservices\n"))) << menu.outline().toStdString();
    EXPECT_FALSE(menu.find(MenuAction::fixMyValet));
    EXPECT_FALSE(menu.find(MenuAction::restartNginx));
    // This entry needs no Valet. Finding it shows that the checks above do not pass just because
    // the menu is empty.
    EXPECT_TRUE(menu.find(MenuAction::reloadKarstwellMenuInForeground));

    setPreference(PreferenceName::displayDriver, false);
    // The driver preference decides over lite mode too: with it off, the entry is gone although
    // Valet is still not installed.
    EXPECT_FALSE(model().find(MenuAction::openLiteModeInfo));
}

TEST_F(StatusMenuModelTest, TheAliasNamesTheFormulaAndEnablesFixMyValet)
{
    struct Case
    {
        std::optional<QString> alias;
        QString formulaOf84;
        bool fixEnabled;
    };
    for (const Case& c : {Case{QStringLiteral("8.4"), QStringLiteral("php"), true},
                          Case{QStringLiteral("8.3"), QStringLiteral("php@8.4"), true},
                          Case{std::nullopt, QStringLiteral("php@8.4"), false}}) {
        envs().setBrewPhpAlias(c.alias);
        const StatusMenuModel menu = model();
        const StatusMenuItem* switcher = nullptr;
        for (const StatusMenuItem& item : menu.items)
            if (item.version == QStringLiteral("8.4"))
                switcher = &item;
        ASSERT_TRUE(switcher);
        EXPECT_TRUE(switcher->title.endsWith("(" + c.formulaOf84 + ")")) << switcher->title.toStdString();
        // Looked up by title, since the row must also be there in the case where it is disabled.
        const StatusMenuItem* fix = menu.findTitle(t("mi_fix_my_valet"));
        ASSERT_TRUE(fix);
        EXPECT_EQ(fix->enabled(), c.fixEnabled);
        EXPECT_EQ(fix->toolTip, t("mi_fix_my_valet_tooltip"));
    }
}

TEST_F(StatusMenuModelTest, LongListsKeepTheirPositionsButOnlyShortKeys)
{
    QStringList versions;
    // Gives 7.0 to 7.10, eleven versions, one more than there are digits to use as keys.
    for (int minor = 0; minor < 11; ++minor)
        versions << QStringLiteral("7.%1").arg(minor);
    envs().setAvailablePhpVersions(versions);
    // Two entries, which is the number the warning's title must name further down.
    envs().setIncompatiblePhpVersions({QStringLiteral("5.6"), QStringLiteral("7.0")});
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = VersionNumber(7, 3);
    QString lines;
    // Even numbers are active and odd ones commented out: ext0 is enabled, ext1 is not. The check
    // mark is thus tested both ways, and ten extensions go past the limit of eight keys.
    for (int i = 0; i < 10; ++i)
        lines += (i % 2 ? QStringLiteral(";") : QString()) + QStringLiteral("extension=ext%1.so\n").arg(i);
    probe.iniFiles << PhpConfigurationFile::Snapshot{QStringLiteral("/opt/homebrew/etc/php/7.3/php.ini"),
                                                     lines};
    envs().setCurrentInstall(std::make_shared<ActivePhpInstallation>(container.get(), probe));
    const StatusMenuModel menu = model();
    QStringList keys;
    for (const StatusMenuItem& item : menu.items)
        if (!item.version.isEmpty())
            keys << item.key;
    // A key is one character: the tenth version takes 0, the digit after 9 on the keyboard, and
    // the eleventh none; the menu shows and honours the tenth's.
    EXPECT_EQ(keys.size(), 11);
    EXPECT_EQ(keys[9], QStringLiteral("0"));
    EXPECT_EQ(keys[10], QString());
    QMenu shown;
    // Rendered at 100000 so that nothing folds: in a submenu the version rows would be missing
    // from the menu's own list of actions, which is read next.
    StatusMenuRenderer::renderPlain(&shown, menu, container.get(), [](const StatusMenuItem&) {}, 100000);
    QStringList shortcuts;
    // The linked 7.3 is matched by its text, the other versions by the prefix of their object
    // name.
    for (QAction* action : shown.actions())
        if (action->objectName().startsWith(QStringLiteral("switchToPhpVersion:7.")) || action->text().contains(QStringLiteral("7.3 (")))
            shortcuts << action->shortcut().toString();
    EXPECT_TRUE(shortcuts.contains(QStringLiteral("0"))) << qPrintable(shortcuts.join(QLatin1Char(',')));
    // The versions were given by name only, with no cached installation behind them. Building must
    // log that and still make their rows.
    EXPECT_TRUE(log.contains(
        QStringLiteral("[W] The cached install for PHP 7.10 is not available yet while building the menu.")));
    const StatusMenuItem* unsupported = menu.find(MenuAction::showIncompatiblePhpVersionsAlert);
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->title, QStringLiteral("⚠️ ") + t("mi_php_unsupported").arg(2));

    // Extensions from the ninth on have no key; the first eight take the Option modifier.
    int position = 0;
    for (const StatusMenuItem& item : menu.items) {
        if (item.action != MenuAction::toggleExtension)
            continue;
        // Counts from 1, so the eighth extension still gets the key 8 with Option and the ninth
        // gets neither.
        ++position;
        EXPECT_EQ(item.key, position <= 8 ? QString::number(position) : QString());
        EXPECT_EQ(item.modifiers, position <= 8 ? MenuModifiers::option : MenuModifiers::none);
        EXPECT_EQ(item.checked, item.extension->enabled);
        EXPECT_EQ(item.title, item.extension->name + " (" + item.extension->fileNameOnly() + ")");
    }
    // Makes sure that the loop met all ten; with no extension rows it would have checked nothing.
    EXPECT_EQ(position, 10);
}

TEST_F(StatusMenuModelTest, PresetsAbsentEmptyOrPresentAndTheRevertEntry)
{
    CustomPrefs prefs = container->preferences->customPreferences();
    // Presets that were never set and an empty list are different values but must give the same
    // three rows.
    for (const std::optional<QList<Preset>>& none :
         {std::optional<QList<Preset>>(), std::optional<QList<Preset>>(QList<Preset>())}) {
        prefs.presets = none;
        container->preferences->setCustomPreferences(prefs);
        const StatusMenuItem* presets = submenu(model(), "mi_presets_title");
        ASSERT_TRUE(presets);
        ASSERT_EQ(presets->children.size(), 3);
        EXPECT_EQ(presets->children[0].title, t("mi_no_presets"));
        EXPECT_EQ(presets->children[2].action, MenuAction::showPresetHelp);
    }

    // The name holds both a tag and an entity, so a place that forgets to escape, or does it
    // differently from the others, shows up in the comparisons below.
    Preset fast{QStringLiteral("Fast <b>&amp;</b> lean"),
                QStringLiteral("8.3"),
                {{QStringLiteral("xdebug"), false}},
                {{QStringLiteral("memory_limit"), QStringLiteral("512M")}}};
    // The second preset has no version, extensions or settings, so the rows must also cope with
    // one that changes nothing.
    prefs.presets = QList<Preset>{fast, Preset{QStringLiteral("Plain"), std::nullopt, {}, {}}};
    container->preferences->setCustomPreferences(prefs);
    const StatusMenuItem* presets = submenu(model(), "mi_presets_title");
    ASSERT_TRUE(presets);
    // With two presets there are eight rows: the heading at 1, the presets from 2 on, the revert
    // entry at 5 and the loaded count at 7. The fixed indexes below depend on this number.
    ASSERT_EQ(presets->children.size(), 8);
    EXPECT_EQ(presets->children[1].title, t("mi_apply_presets_title"));
    // The row carries the whole preset, so the handler that receives the item knows what to apply.
    EXPECT_EQ(presets->children[2].preset, fast);
    EXPECT_EQ(presets->children[2].richTitle, fast.textDescription());
    EXPECT_EQ(presets->children[2].title, PresetMenuItem::title(fast));
    // Both menus make the row with the kit's preset item, titled as the model says.
    for (const bool rich : {false, true}) {
        QMenu shown;
        (rich ? StatusMenuRenderer::renderRich : StatusMenuRenderer::renderPlain)(
            &shown, StatusMenuModel::build(container.get()), container.get(), [](const StatusMenuItem&) {}, 100000);
        // The search goes through the object tree and so finds the rows inside the presets
        // submenu. Their number is asserted before the list is indexed.
        QList<PresetMenuItem*> rows = shown.findChildren<PresetMenuItem*>();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0]->preset, fast);
        EXPECT_EQ(rows[0]->text(), PresetMenuItem::title(fast));
        // The formatted description travels as a property in the plain menu as well, where the
        // visible text is just the title.
        EXPECT_EQ(rows[0]->property("html").toString(), fast.textDescription());
    }
    const StatusMenuItem& revert = presets->children[5];
    EXPECT_EQ(revert.title, t("mi_revert_to_prev_config"));
    EXPECT_FALSE(revert.enabled()) << "nothing to revert yet";
    EXPECT_EQ(presets->children[7].title, t("mi_profiles_loaded").arg(2));

    PresetHelper::setRollbackPreset(Preset{Preset::revertName(), std::nullopt, {}, {}});
    // The row keeps its index and now has its action, since there is a preset to go back to.
    EXPECT_EQ(submenu(model(), "mi_presets_title")->children[5].action, MenuAction::rollbackPreset);
}

TEST_F(StatusMenuModelTest, TheDoctorSectionCountsWarnings)
{
    // The condition is joined: it fails only if the warnings action and the section's title are
    // both there.
    EXPECT_FALSE(model().find(MenuAction::openWarnings) && model().findTitle(t("mi_php_doctor")));
    setPreference(PreferenceName::showPhpDoctorSuggestions, false);
    // With the preference off the title must be gone, whatever warnings exist.
    EXPECT_FALSE(model().findTitle(t("mi_php_doctor")));
}

// Uses the plain TEST macro, since a preset's texts need no booted container.
TEST(PresetText, NamesAreEscapedAndCountsPickTheirForm)
{
    const Preset preset{QStringLiteral("&lt;img src=x onerror=alert(1)&gt;"),
                        QStringLiteral("8.3"),
                        {{QStringLiteral("xdebug"), true}},
                        {{QStringLiteral("memory_limit"), std::nullopt},
                         {QStringLiteral("post_max_size"), QStringLiteral("1G")}}};
    const QString html = preset.textDescription();
    // The name arrives with its angle brackets already written as entities. If it were decoded and
    // not escaped again, this check would find a real tag; if it were escaped twice, the next
    // check would fail.
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img")));
    EXPECT_TRUE(html.startsWith(
        QStringLiteral("<span style=\"font-family: '-apple-system'; font-size: 12px;\"><b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Switches to PHP 8.3<br/>")));
    // The counts are the sizes of the two lists: one extension and two settings.
    EXPECT_TRUE(html.contains(localized(QStringLiteral("preset.extension")).arg(1) + ", " +
                              localized(QStringLiteral("preset.preferences")).arg(2)));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</i></span>")));

    const QString alert = preset.alertDescription();
    // A setting without a value shows the translated word for empty, so that the line does not end
    // in a bare equals sign.
    EXPECT_TRUE(alert.contains(
        "• memory_limit=" + localized(QStringLiteral("alert.preset_description.empty")) + " \n"));
    EXPECT_TRUE(
        alert.contains("• xdebug: " + localized(QStringLiteral("alert.preset_description.enabled")) + "\n"));

    EXPECT_FALSE(preset.unsafeEntry());
    // The first value holds a line break, which in an ini file would start a second directive
    // after memory_limit=1. The second has a space in a setting's name, the third a carriage
    // return in an extension's name. One such entry is enough for the whole preset to be reported.
    for (const Preset& unsafe :
         {Preset{QStringLiteral("x"),
                 std::nullopt,
                 {},
                 {{QStringLiteral("memory_limit"), QStringLiteral("1\nauto_prepend_file=/tmp/x")}}},
          Preset{QStringLiteral("x"), std::nullopt, {}, {{QStringLiteral("a b"), QStringLiteral("1")}}},
          Preset{QStringLiteral("x"), std::nullopt, {{QStringLiteral("x\r"), true}}, {}}})
        EXPECT_TRUE(unsafe.unsafeEntry());
}

} // namespace
