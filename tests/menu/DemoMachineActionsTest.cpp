/*
 * Drives the menu's actions, Valet's writes and the Homebrew commands on a demo machine held in
 * memory, and checks that files, shell answers, log and menu agree afterwards. Each test calls
 * `bootDemo` first, which applies the configuration and loads the state the menu shows from it.
 * Actions then run to their end as tasks, but what the menu or a list shows is often a snapshot,
 * so the tests reload services, rescan sites, load the linked PHP again or wait before they look.
 * The fixture's container, log and alerts are shared by all these steps.
 */
#include "MenuFixture.h"

#include "core/testing/TestableFileSystem.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/PhpFormulaPackage.h"
#include "homebrew/ServicesManager.h"
#include "homebrew/BrewPhpExtension.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "homebrew/RemovePhpExtensionCommand.h"
#include "homebrew/ModifyPhpVersionCommand.h"
#include "homebrew/RemovePhpVersionCommand.h"
#include "homebrew/BrewPhpFormula.h"
#include "php/installations/PhpInstallation.h"
#include "php/ini/PhpExtension.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QSslCertificate>
#include <QSslSocket>
#include "windows/limits/BytePhpPreference.h"

using namespace menutest;

namespace {

// The demo machine as the program runs it: the container bound as the program binds it, the
// shipped document applied, the real services manager, and the menu's own actions driven. Nothing
// in between makes an action take effect: only the machine's answers and their transactions do.
class DemoMachineActions : public MenuTest
{
protected:
    ~DemoMachineActions() override
    {
        // A services reload the menu started ends before its machine goes.
        spinUntil([this] { return !reloading; }, 60000);
        // This destructor runs before the base fixture's, so both services go while the container
        // they were made over still exists.
        container->servicesManager.reset();
        container->brewDiagnostics.reset();
    }

    // Brings the container to the state the program has after starting, with PHP 8.4.5 linked.
    // Later steps read what earlier ones put in the container, so the configuration comes first
    // and the services last.
    void bootDemo()
    {
        TestableConfigurationLoader::apply(configuration, *container);
        // With the slot empty, the next `ServicesManager::of` makes a manager over this container
        // instead of returning the one that was there.
        container->servicesManager.reset();
        // Taken after the configuration is applied, so the tests look into the same file system
        // the actions write to.
        fs = std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem);
        PhpEnvironments& envs = *container->phpEnvs;
        // Emptied for the same reason as the manager's slot: the taps are then loaded into newly
        // made diagnostics.
        container->brewDiagnostics.reset();
        kwtest::runTask(BrewDiagnostics::of(container.get()).loadInstalledTaps());
        kwtest::runTask(loadPhpFormulaPackage(&envs));
        kwtest::runTask(envs.reloadPhpVersions());
        kwtest::runTask(envs.determinePhpAlias());
        // `load` only returns what it found to be linked; the menu sees it once it is handed to
        // the environments. Tests that change PHP outside the menu repeat this line to refresh it.
        envs.setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
        kwtest::runTask(container->valet->updateVersionNumber());
        container->valet->evaluateFeatureSupport();
        kwtest::runTask(container->valet->loadConfiguration());
        kwtest::runTask(container->valet->reloadSites());
        reloadServices();
    }

    // Asks for the services' status again and returns when the answer is in. Rows read before this
    // call may be out of date after a switch.
    void reloadServices()
    {
        reloading = true;
        kwtest::runTask(ServicesManager::of(container.get()).reloadServicesStatus());
        reloading = false;
    }

    // The output comes with its closing line break, so an exact comparison has to include "\n" and
    // the others use `startsWith` or `contains`.
    QString shellAnswer(const QString& line) { return container->shell->sync(line).out; }

    // Empty when the manager has no row of that name, so callers test it before they read a
    // status.
    std::optional<Service> service(const QString& name) { return ServicesManager::of(container.get())[name]; }

    // Null until `bootDemo` has run.
    std::shared_ptr<TestableFileSystem> fs;
    // True while a services task runs; the destructor waits for it to turn false.
    bool reloading = false;
};

} // namespace

// Goes from 8.4 to 8.3, 8.1 and 8.2 and back to 8.4, so each round is a real change, and the
// formula without a version in its name is both left and linked again.
TEST_F(DemoMachineActions, SwitchingFromTheMenuLinksTheVersionAndEveryAnswerFollows)
{
    bootDemo();
    ASSERT_EQ(envs().currentInstall()->version, VersionNumber(8, 4, 5));
    struct Case
    {
        const char* version;
        const char* full;
        const char* keg;
    };
    const Case cases[] = {{"8.3", "8.3.19", "php@8.3/8.3.19"},
                          {"8.1", "8.1.32", "php@8.1/8.1.32"},
                          {"8.2", "8.2.28", "php@8.2/8.2.28"},
                          {"8.4", "8.4.5", "php/8.4.5"}};
    for (const Case& c : cases) {
        const QString version = QLatin1String(c.version);
        SCOPED_TRACE(c.version);
        // Emptied in each round, so a failure alert found below belongs to this switch and not to
        // an earlier one.
        alerts.clear();
        kwtest::runTask(menu().switchToPhpVersionAndWait(version));

        // What the user sees: the tray, the menu's active version, no failure alert.
        EXPECT_EQ(menu().iconText(), version);
        ASSERT_TRUE(envs().currentInstall());
        EXPECT_EQ(envs().currentInstall()->version->text(), QLatin1String(c.full));
        // Other alerts may come up during a switch; only the one that reports this version's
        // failure counts against it.
        for (const auto& alert : alerts)
            EXPECT_NE(alert.title, t("alert.php_switch_failed.title").arg(version));
        // What the machine now says.
        EXPECT_EQ(fs->getDestinationFileFromSymlink(QStringLiteral("/opt/homebrew/bin/php")),
                  QStringLiteral("../Cellar/") + QLatin1String(c.keg) + QStringLiteral("/bin/php"));
        EXPECT_TRUE(shellAnswer(QStringLiteral("php -v")).startsWith(QStringLiteral("PHP ") + QLatin1String(c.full)));
        EXPECT_EQ(shellAnswer(QStringLiteral("php-config --version")), QLatin1String(c.full) + QStringLiteral("\n"));
        EXPECT_TRUE(shellAnswer(QStringLiteral("php --ini"))
                        .contains(QStringLiteral("/opt/homebrew/etc/php/") + version + QStringLiteral("/php.ini")));
        // Valet's socket link names the version without its dot: 8.3 leads to "valet83.sock".
        // `remove` changes the string it is called on, so it works on a copy and `version` stays
        // whole for the checks that follow.
        EXPECT_EQ(fs->getDestinationFileFromSymlink(QStringLiteral("~/.config/valet/valet.sock")),
                  QStringLiteral("/Users/user/.config/valet/valet") + QString(version).remove(QLatin1Char('.')) +
                      QStringLiteral(".sock"));
        // `first()` must not be called on an empty list, so the test stops here if no ini file was
        // found.
        ASSERT_FALSE(envs().currentInstall()->iniFiles.isEmpty());
        // The main php.ini is expected at the head of the list, ahead of the files from conf.d.
        EXPECT_EQ(envs().currentInstall()->iniFiles.first()->filePath,
                  QStringLiteral("/opt/homebrew/etc/php/") + version + QStringLiteral("/php.ini"));
        // The command history shows the lines; the log ends the switch with what is linked.
        EXPECT_GE(indexOf(QStringLiteral("link ") + QString(QLatin1String(c.keg)).section(QLatin1Char('/'), 0, 0) +
                          QStringLiteral(" --overwrite --force")),
                  0);
        EXPECT_TRUE(log.contains(QStringLiteral("Switched to PHP ") + version + QStringLiteral(": PHP ") +
                                 QLatin1String(c.full) + QStringLiteral(" is now linked.")));

        // The services follow: the new version's service runs, the others' do not (but the
        // version an isolated site needs).
        reloadServices();
        const QString formula = version == QLatin1String("8.4") ? QStringLiteral("php") : QStringLiteral("php@") + version;
        for (const char* name : {"php", "php@8.2", "php@8.3"}) {
            const auto row = service(QLatin1String(name));
            if (!row)
                continue;
            // Comparing two truth values checks both directions at once: the linked version's
            // service has to be active and the others must not be.
            EXPECT_EQ(row->status == Service::Status::active, formula == QLatin1String(name)) << name;
        }
    }
    // Looked for once after the loop, as the log holds the lines of all four switches.
    EXPECT_FALSE(log.contains(QStringLiteral("did not take effect")));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));

    // A version that is not installed is refused, and the log says so as well as the alert.
    kwtest::runTask(menu().switchToPhpVersionAndWait(QStringLiteral("7.4")));
    EXPECT_TRUE(log.contains(QStringLiteral("Not switching to PHP 7.4: it is not an installed version.")));
    // The alert may come up after the task has ended, so it is waited for instead of read at once.
    EXPECT_TRUE(spinUntil([&] { return !alerts.empty(); }));
}

// The links stay as they were, so the switch runs but 8.4.5 is still the linked version. The log
// line has to name both the version asked for and the one that is really there.
TEST_F(DemoMachineActions, ASwitchThatDoesNotTakeEffectSaysWhyInTheLog)
{
    bootDemo();
    keepLinks();
    // Queued before the switch, so that an answer is ready when the alert asks.
    answers.push_back(KwAlert::secondButton); // no repair: the alert is the end of it
    kwtest::runTask(menu().switchToPhpVersionAndWait(QStringLiteral("8.2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Switching to PHP 8.2 did not take effect: PHP 8.4.5 is linked.")));
    // The menu has to keep showing what is linked, not what was asked for.
    EXPECT_EQ(envs().currentInstall()->version, VersionNumber(8, 4, 5));
    // The user is told as well, once the switch has ended.
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.back().title, t("alert.php_switch_failed.title").arg(QStringLiteral("8.2")));
}

TEST_F(DemoMachineActions, StoppingAndRestartingTheServicesChangesWhatHomebrewReports)
{
    bootDemo();
    // Starts from "all ok", otherwise the different message after the stop would prove nothing.
    ASSERT_EQ(ServicesManager::of(container.get()).statusMessage(), t("varozu.services.all_ok"));

    // The menu's own task is run here instead of `reloadServices`, so the flag the destructor
    // waits on is set by hand.
    reloading = true;
    kwtest::runTask(menu().stopValetServicesTask());
    reloading = false;
    EXPECT_NE(ServicesManager::of(container.get()).statusMessage(), t("varozu.services.all_ok"));
    // "php" is the service to look for, as the demo machine boots with 8.4 linked, whose formula
    // has no version in its name.
    for (const char* name : {"dnsmasq", "nginx", "php"}) {
        const auto row = service(QLatin1String(name));
        // A missing row ends the test here, before its status is read through an empty optional.
        ASSERT_TRUE(row) << name;
        EXPECT_NE(row->status, Service::Status::active) << name;
    }
    EXPECT_TRUE(notificationTitles().contains(t("notification.services_stopped")));

    reloading = true;
    // Follows the stop in the same test on purpose: the services are down, so "all ok" can only
    // come back if the restart starts them.
    kwtest::runTask(menu().restartValetServicesTask());
    reloading = false;
    EXPECT_EQ(ServicesManager::of(container.get()).statusMessage(), t("varozu.services.all_ok"));
    EXPECT_TRUE(notificationTitles().contains(t("notification.services_restarted")));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
}

namespace {

// Returns the first limits row, or null if the menu has none. The pointer leads into the model's
// own list, so it must not be kept longer than the model.
const StatusMenuItem* limitsRow(const StatusMenuModel& model)
{
    for (const StatusMenuItem& item : model.items)
        if (item.kind == StatusMenuItem::Kind::limits)
            return &item;
    return nullptr;
}

// Joins the row's values as memory/post/upload, such as "512MB/128MB/128MB", so one comparison
// covers all three. A missing row gives a readable text instead of a null access. The result is a
// string of its own, so a temporary model may be passed.
QString limitsText(const StatusMenuModel& model)
{
    const StatusMenuItem* row = limitsRow(model);
    return row ? row->memoryLimit + QLatin1Char('/') + row->postMaxSize + QLatin1Char('/') + row->uploadMaxSize
               : QStringLiteral("(no limits row)");
}

} // namespace

// Follows `memory_limit` through three steps: 8.4 goes from 512M to 1G in the editor, the preset
// moves to 8.3 with its own 512M, and the revert returns to 8.4 at 1G.
TEST_F(DemoMachineActions, TheLimitsRowFollowsTheIniFilesThroughTheEditorAPresetAndItsRevert)
{
    bootDemo();
    EXPECT_EQ(limitsText(model()), QStringLiteral("512MB/128MB/128MB"));

    // The limits editor writes the file that sets the value; the menu reloads and reads it back.
    QObject owner;
    BytePhpPreference* memory =
        kwtest::runTask(BytePhpPreference::make(container.get(), QStringLiteral("memory_limit"), &owner));
    // The preference holds PHP's short form, "512M", while the menu's row writes the same value as
    // "512MB".
    EXPECT_EQ(memory->internalValue, QStringLiteral("512M"));
    kwtest::runTask(memory->update(1, BytePhpPreference::UnitOption::gigabyte));
    // The new value goes into the conf.d file, as "1G" for one gigabyte, and not into php.ini.
    EXPECT_TRUE(fs->getStringFromFile(QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/php-memory-limits.ini"))
                    .contains(QStringLiteral("memory_limit = 1G")));
    // The menu catches up some time after the update task has ended, so its text is polled; on
    // failure the last text seen is printed.
    EXPECT_TRUE(spinUntil([&] { return limitsText(model()) == QStringLiteral("1GB/128MB/128MB"); }))
        << limitsText(model()).toStdString();

    // A preset that switches to 8.3 and sets its limits; its revert puts 8.4 and its value back.
    // What the machine's PHP then reports is what the menu reads on its next reload.
    const auto linkedPhpSays = [this](const char* key) {
        // Asks the linked PHP and not the menu's model, so the answer is right directly after a
        // task, before the menu has reloaded.
        return BytePhpPreference::readIniValue(container.get(), QLatin1String(key));
    };
    // Leaves `memory_limit` out, so 8.3 has to keep the value from its own files.
    const Preset preset{QStringLiteral("Uploads"),
                        QStringLiteral("8.3"),
                        {},
                        {{QStringLiteral("post_max_size"), QStringLiteral("256M")},
                         {QStringLiteral("upload_max_filesize"), QStringLiteral("200M")}}};
    kwtest::runTask(menu().applyPresetTask(preset));
    EXPECT_TRUE(shellAnswer(QStringLiteral("php -v")).startsWith(QStringLiteral("PHP 8.3.19")));
    EXPECT_EQ(linkedPhpSays("post_max_size"), QStringLiteral("256M"));
    EXPECT_EQ(linkedPhpSays("upload_max_filesize"), QStringLiteral("200M"));
    // The 1G was written below 8.4's directory, so 8.3 still answers 512M.
    EXPECT_EQ(linkedPhpSays("memory_limit"), QStringLiteral("512M"));
    kwtest::runTask(menu().revertPresetTask());
    EXPECT_TRUE(shellAnswer(QStringLiteral("php -v")).startsWith(QStringLiteral("PHP 8.4.5")));
    // The revert goes back to the state just before the preset, which is the 1G from the editor
    // and not the 512M from the boot.
    EXPECT_EQ(linkedPhpSays("memory_limit"), QStringLiteral("1G"));
    EXPECT_EQ(linkedPhpSays("post_max_size"), QStringLiteral("128M"));
    // Loads the linked PHP by hand, so that the model can be compared at once without waiting for
    // a reload.
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    EXPECT_EQ(limitsText(model()), QStringLiteral("1GB/128MB/128MB"));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
}

TEST_F(DemoMachineActions, ExtensionAndXdebugTogglesChangeTheIniFilesAndTheMenu)
{
    bootDemo();
    const QString imagick = QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/ext-imagick.ini");
    // Stays null if the loop finds no imagick, which the ASSERT after it catches.
    std::shared_ptr<PhpExtension> extension;
    for (const auto& candidate : envs().currentInstall()->extensions())
        if (candidate->name == QLatin1String("imagick"))
            extension = candidate;
    ASSERT_TRUE(extension);
    // The task toggles, so the extension has to be off beforehand for "enabled" to be the expected
    // outcome.
    ASSERT_FALSE(extension->enabled);

    kwtest::runTask(menu().toggleExtensionTask(extension));
    // The line break in front makes sure that the line begins with "extension="; a line commented
    // out with ";" would not match.
    EXPECT_TRUE(fs->getStringFromFile(imagick).contains(QStringLiteral("\nextension=")));
    // Looks the extension up in the current install at each call, as the pointer fetched before
    // the toggle may belong to an install that has since been replaced. No install and no such
    // extension both count as not enabled.
    const auto enabledIn = [this](const char* name) {
        const auto install = envs().currentInstall();
        for (const auto& e : install ? install->extensions() : QList<std::shared_ptr<PhpExtension>>{})
            if (e->name == QLatin1String(name))
                return e->enabled;
        return false;
    };
    EXPECT_TRUE(spinUntil([&] { return enabledIn("imagick"); }));

    // Xdebug's modes: "debug" off leaves "develop".
    kwtest::runTask(menu().toggleXdebugMode(QStringLiteral("debug")));
    // The line break at the end is part of the check: "develop,debug" would contain
    // "xdebug.mode=develop" but not this text.
    EXPECT_TRUE(fs->getStringFromFile(QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/ext-xdebug.ini"))
                    .contains(QStringLiteral("xdebug.mode=develop\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
}

namespace {

// Finds a site by its exact name, or gives null. The result shows the site as the last scan saw
// it, so the test asks again after each rescan instead of keeping the pointer.
std::shared_ptr<ValetSite> siteNamed(const Valet& valet, const QString& name)
{
    for (const auto& site : valet.sites)
        if (site->name == name)
            return site;
    return nullptr;
}

// Compares the domain without its ending, so the name is "api" and not "api.test".
std::shared_ptr<ValetProxy> proxyNamed(const Valet& valet, const QString& domain)
{
    for (const auto& proxy : valet.proxies)
        if (proxy->domain == domain)
            return proxy;
    return nullptr;
}

} // namespace

// Each write goes through the interactor and each check reads the list, so a rescan has to stand
// between them. This shows that the files left behind are enough for the list to be rebuilt.
TEST_F(DemoMachineActions, ValetsWritesLeaveTheFilesValetWritesAndTheDomainListReadsThemBack)
{
    bootDemo();
    // Cleared before use so that `shared` does not return an interactor left from elsewhere, and
    // once more at the end so that this one is not left behind for another test.
    ValetInteractor::setShared(nullptr);
    ValetInteractor& valet = ValetInteractor::shared(container.get());
    Valet& list = *container->valet;
    const auto rescan = [&] { kwtest::runTask(list.reloadSites()); };

    // Link a project, then proxy a dev server: both rows appear.
    kwtest::runTask(valet.link(QStringLiteral("/Users/user/Projects/new-app"), QStringLiteral("new-app")));
    kwtest::runTask(valet.proxy(QStringLiteral("api"), QStringLiteral("http://127.0.0.1:8000"), false));
    rescan();
    // The lookup gives null for a missing row, so the test stops before reading from it.
    ASSERT_TRUE(siteNamed(list, QStringLiteral("new-app")));
    EXPECT_EQ(siteNamed(list, QStringLiteral("new-app"))->getListableKind(), QStringLiteral("linked"));
    ASSERT_TRUE(proxyNamed(list, QStringLiteral("api")));
    EXPECT_EQ(proxyNamed(list, QStringLiteral("api"))->target, QStringLiteral("http://127.0.0.1:8000"));

    // Secure the new site: a certificate that decodes, the row says secured; unsecure takes it away.
    kwtest::runTask(valet.toggleSecure(siteNamed(list, QStringLiteral("new-app"))));
    // Read while the site is secured, as the second toggle further down takes that state away
    // again.
    const QString certificate = fs->getStringFromFile(QStringLiteral("~/.config/valet/Certificates/new-app.test.crt"));
    // Qt can decode certificates only with an SSL backend; without one this part is passed over
    // and the remaining checks still run.
    if (QSslSocket::supportsSsl()) {
        const auto parsed = QSslCertificate::fromData(certificate.toUtf8(), QSsl::Pem);
        ASSERT_FALSE(parsed.isEmpty());
        // A subject can hold several common names, so Qt returns a list and the domain is searched
        // for in it.
        EXPECT_TRUE(parsed.first().subjectInfo(QSslCertificate::CommonName).contains(QStringLiteral("new-app.test")));
    }
    rescan();
    EXPECT_TRUE(siteNamed(list, QStringLiteral("new-app"))->getListableSecured());
    // The site is looked up again, so the toggle gets the row that already says secured and goes
    // the other way.
    kwtest::runTask(valet.toggleSecure(siteNamed(list, QStringLiteral("new-app"))));
    rescan();
    EXPECT_FALSE(siteNamed(list, QStringLiteral("new-app"))->getListableSecured());

    // Isolate a parked site to 8.2 and back.
    kwtest::runTask(valet.isolate(siteNamed(list, QStringLiteral("shop")), QStringLiteral("8.2")));
    rescan();
    // The site answers with its own version although 8.4 is still the linked one.
    EXPECT_EQ(siteNamed(list, QStringLiteral("shop"))->servingPhpVersion(), QStringLiteral("8.2"));
    kwtest::runTask(valet.unisolate(siteNamed(list, QStringLiteral("shop"))));
    rescan();
    // Without isolation the site falls back to the linked version, 8.4 since the boot.
    EXPECT_EQ(siteNamed(list, QStringLiteral("shop"))->servingPhpVersion(), QStringLiteral("8.4"));

    // Secure the proxy, then remove it and unlink the site: both rows go.
    kwtest::runTask(valet.toggleSecure(proxyNamed(list, QStringLiteral("api"))));
    rescan();
    EXPECT_TRUE(proxyNamed(list, QStringLiteral("api"))->secured);
    kwtest::runTask(valet.remove(proxyNamed(list, QStringLiteral("api"))));
    kwtest::runTask(valet.unlink(siteNamed(list, QStringLiteral("new-app"))));
    rescan();
    EXPECT_FALSE(proxyNamed(list, QStringLiteral("api")));
    EXPECT_FALSE(siteNamed(list, QStringLiteral("new-app")));
    // The demo machine's own proxy has to survive, which shows that only the one asked for was
    // removed.
    EXPECT_TRUE(proxyNamed(list, QStringLiteral("vite")));

    // What Valet itself says.
    EXPECT_EQ(shellAnswer(QStringLiteral("valet --version")), QStringLiteral("Laravel Valet 4.8.1\n"));
    EXPECT_TRUE(shellAnswer(QStringLiteral("valet links")).contains(QStringLiteral("acme-api")));
    EXPECT_TRUE(shellAnswer(QStringLiteral("valet diagnose")).contains(QStringLiteral("Diagnostics complete")));
    ValetInteractor::setShared(nullptr);
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
}

// Installs apcu, which is missing at first, and removes redis, which is there. Both are checked
// twice: in the tap's formulae and in the extensions of the PHP that the menu shows.
TEST_F(DemoMachineActions, InstallingAndRemovingAnExtensionChangesItsFormulaAndTheMenusExtensions)
{
    bootDemo();
    // Reads the tap's formulae afresh at each call, so `isInstalled` tells the state at that
    // moment. A version without formulae gives an empty map.
    const auto extensionsOf = [this](const QString& version) {
        QMap<QString, BrewPhpExtension> byName;
        for (const BrewPhpExtension& e :
             BrewTapFormulae::read(container.get(), QStringLiteral("mirelkin/homebrew-extensions")).value(version))
            byName.insert(e.name, e);
        return byName;
    };
    // Sees only the current install, so that has to be loaded again after a command before this
    // can show a change.
    const auto menuHas = [this](const char* name) {
        const auto install = envs().currentInstall();
        for (const auto& e : install ? install->extensions() : QList<std::shared_ptr<PhpExtension>>{})
            if (e->name == QLatin1String(name))
                return e->enabled;
        return false;
    };
    // `value` returns a default extension for an unknown name, which could pass for one that is
    // not installed, so the name itself is checked first.
    ASSERT_TRUE(extensionsOf("8.4").contains("apcu"));
    ASSERT_FALSE(extensionsOf("8.4").value("apcu").isInstalled);

    QStringList progress;
    const BrewProgressCallback onProgress = [&progress](const BrewCommandProgress& p) { progress << p.description; };
    InstallPhpExtensionCommand install(container.get(), {extensionsOf("8.4").value("apcu")});
    kwtest::runTask(install.execute(container->shell.get(), onProgress));
    EXPECT_TRUE(extensionsOf("8.4").value("apcu").isInstalled);
    EXPECT_TRUE(fs->fileExists(QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/20-apcu.ini")));
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    EXPECT_TRUE(menuHas("apcu"));
    // Checked before the removal, which reports into the same list and would raise the count.
    EXPECT_GE(progress.size(), 3);

    ASSERT_TRUE(extensionsOf("8.4").value("redis").isInstalled);
    RemovePhpExtensionCommand removal(container.get(), extensionsOf("8.4").value("redis"));
    kwtest::runTask(removal.execute(container->shell.get(), onProgress));
    EXPECT_FALSE(extensionsOf("8.4").value("redis").isInstalled);
    envs().setCurrentInstall(kwtest::runTask(ActivePhpInstallation::load(container.get())));
    EXPECT_FALSE(menuHas("redis"));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));

    // The Composer window's global update streams Composer's output piece by piece.
    QStringList pieces;
    // The callback gets the output while the command runs and puts both streams into one list in
    // the order they arrive; 60 seconds is the limit for the whole run.
    const ShellRun update = kwtest::runTask(container->shell->attach(
        QStringLiteral("/opt/homebrew/bin/composer global update"),
        [&pieces](const QString& piece, ShellStream) { pieces << piece; }, 60s));
    EXPECT_EQ(update.process.exitCode, 0);
    // A single piece with the whole output would mean that nothing was streamed, so several are
    // required.
    EXPECT_GE(pieces.size(), 5);
    EXPECT_TRUE(pieces.last().contains(QStringLiteral("Generating autoload files")));
}

// Runs remove, install, remove, install on 8.2 while 8.4 stays linked, so the second round starts
// from what the first one left behind, such as the kept php.ini.
TEST_F(DemoMachineActions, RemovingAndInstallingAVersionThroughTheVersionManagerChangesTheLists)
{
    bootDemo();
    QStringList progress;
    const BrewProgressCallback onProgress = [&progress](const BrewCommandProgress& p) { progress << p.description; };
    RemovePhpVersionCommand removal(container.get(), QStringLiteral("mirelkin/php/php@8.2"));
    kwtest::runTask(removal.execute(container->shell.get(), onProgress));
    // The test reloads nothing here: the command itself has to bring the list of versions up to
    // date.
    EXPECT_EQ(envs().availablePhpVersions(), (QStringList{"8.4", "8.3", "8.1"}));
    EXPECT_FALSE(fs->anyExists(QStringLiteral("/opt/homebrew/Cellar/php@8.2")));
    EXPECT_TRUE(fs->fileExists(QStringLiteral("/opt/homebrew/etc/php/8.2/php.ini"))); // Homebrew keeps it

    // Only the fields set here differ from a default formula; the name is the full one with its
    // tap, the same as the removal uses.
    BrewPhpFormula formula;
    formula.container = container.get();
    formula.name = QStringLiteral("mirelkin/php/php@8.2");
    formula.displayName = QStringLiteral("PHP 8.2");
    auto install = ModifyPhpVersionCommand::make(container.get(), QStringLiteral("Installing PHP 8.2"), {formula}, {});
    kwtest::runTask(install->execute(container->shell.get(), onProgress));
    // 8.2 has to return to its place between 8.3 and 8.1, as the list runs from the newest version
    // to the oldest.
    EXPECT_EQ(envs().availablePhpVersions(), (QStringList{"8.4", "8.3", "8.2", "8.1"}));
    EXPECT_TRUE(fs->isExecutableFile(QStringLiteral("/opt/homebrew/opt/php@8.2/bin/php")));
    // A version missing from the cache gives a null pointer, so this is checked before its health
    // is read.
    ASSERT_TRUE(envs().cachedPhpInstallations().value("8.2"));
    EXPECT_TRUE(envs().cachedPhpInstallations().value("8.2")->isHealthy);
    // The linked version stays linked.
    EXPECT_TRUE(shellAnswer(QStringLiteral("php -v")).startsWith(QStringLiteral("PHP 8.4.5")));
    // The count covers the removal and the installation together, as both report into this list.
    EXPECT_GE(progress.size(), 4);
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));

    // Removed and installed once more: the second install pours the version as the first did.
    kwtest::runTask(removal.execute(container->shell.get(), onProgress));
    EXPECT_EQ(envs().availablePhpVersions(), (QStringList{"8.4", "8.3", "8.1"}));
    // A new command is made for the second installation, while the removal above runs the same
    // object twice.
    auto again = ModifyPhpVersionCommand::make(container.get(), QStringLiteral("Installing PHP 8.2"), {formula}, {});
    kwtest::runTask(again->execute(container->shell.get(), onProgress));
    EXPECT_EQ(envs().availablePhpVersions(), (QStringList{"8.4", "8.3", "8.2", "8.1"}));
    EXPECT_TRUE(fs->isExecutableFile(QStringLiteral("/opt/homebrew/opt/php@8.2/bin/php")));
}
