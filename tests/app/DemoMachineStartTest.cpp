#include "StartupFixture.h"

#include "app/StartupAlertViewModel.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "homebrew/Actions.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

#include "core/process/CommandTracker.h"
#include "homebrew/BrewPhpExtension.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "homebrew/RemovePhpExtensionCommand.h"
#include "homebrew/Service.h"
#include "homebrew/BrewPhpFormula.h"
#include "homebrew/ModifyPhpVersionCommand.h"
#include "homebrew/RemovePhpVersionCommand.h"
#include "valet/Valet.h"

#include <QRegularExpression>
#include <unistd.h>
#include "valet/ValetInteractor.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"


using namespace kwtest;


class DemoMachineStart : public StartupFixture
{
};

TEST_F(DemoMachineStart, TheDemoMachineAnswersEveryLineOfTheChecksAndTheLaunch)
{
    // Each launch's recorder outlives the work the launch left running, and the next launch
    // replaces the machine only once that work has ended.
    std::vector<std::shared_ptr<ForwardingShell>> recorders;
    for (const int launches : {3, 0}) { // a later launch, then the very first one with its probes
        ASSERT_TRUE(kwtest::spinUntil([this] { return launchServices->warningChecksRunning == 0; }));
        waitUntilIdle();
        configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), launches);
        TestableConfigurationLoader::apply(configuration, *container);
        auto recorder = std::make_shared<ForwardingShell>(container->shell);
        recorders.push_back(recorder);
        container->shell = recorder;
        AppDelegate::connectPhpEnvironments(*container);
        App::hasFinishedBooting = false;
        ScriptedStartup startup(container);
        runTask(startup.run());
        spinFor(10);
        EXPECT_TRUE(App::hasFinishedBooting);
        EXPECT_TRUE(startup.shown.isEmpty()) << "a check failed on the demo machine";
        EXPECT_GT(recorder->ran().size(), 5);
        EXPECT_TRUE(recorder->unanswered().isEmpty()) << qPrintable(recorder->unanswered().join(QLatin1Char('\n')));
        EXPECT_EQ(recorder->ran().contains(QStringLiteral("/usr/bin/xcode-select -p")), launches == 0);
    }
}

// A run still waiting for its answer when its machine is replaced finishes against the machine it
// started on: it reads the answers it was started with, never the freed double.
TEST(DemoMachineShell, ARunOutlivesItsDoubleAndStillGetsItsAnswer)
{
    auto shell = std::make_shared<TestableShell>(
        QHash<QString, BatchFakeShellOutput>{{QStringLiteral("php -v"), BatchFakeShellOutput::instant("PHP 8.4.5\n")}});
    auto pending = std::make_shared<std::optional<ShellOutput>>();
    auto run = [](std::shared_ptr<TestableShell> s, std::shared_ptr<std::optional<ShellOutput>> into) -> QCoro::Task<> {
        QCoro::Task<ShellOutput> piped = s->pipe(QStringLiteral("php -v"));
        s.reset(); // the last owner of the double lets go while the run waits
        *into = co_await std::move(piped);
    };
    QCoro::Task<> task = run(std::move(shell), pending);
    ASSERT_TRUE(kwtest::spinUntil([&] { return pending->has_value(); }));
    EXPECT_EQ((*pending)->out, QStringLiteral("PHP 8.4.5\n"));
}

namespace {

// The approval window's answer, given as a user who approves every line; the lines it showed.
struct Approving : PrivilegedCommandApprovalPresenting
{
    QStringList lines;
    QCoro::Task<bool> present(PrivilegedCommandReason, QString line) override
    {
        lines << line;
        co_return true;
    }
};

// The machine applied, every line it runs recorded, and its administrator lines shown to a user
// who approves them, as the program binds the administrator road.
struct ApprovingMachine
{
    std::shared_ptr<ForwardingShell> recorder;
    std::shared_ptr<Approving> approvals;
};

ApprovingMachine applyWithApprovals(const TestableConfiguration& configuration, const std::shared_ptr<Container>& container)
{
    TestableConfigurationLoader::apply(configuration, *container);
    auto recorder = std::make_shared<ForwardingShell>(container->shell);
    container->shell = recorder;
    auto approvals = std::make_shared<Approving>();
    container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(container.get(), approvals);
    AppDelegate::connectPhpEnvironments(*container);
    return {recorder, approvals};
}

// The start-up alert's fix button pressed: the check's repair runs, then the check again. The
// outcome the alert reports once the repair worked; nothing when it failed or did not resolve it.
QCoro::Task<std::optional<EnvironmentAlertOutcome>> pressFix(EnvironmentCheck check)
{
    const std::chrono::milliseconds pause = StartupAlertViewModel::completionDelay;
    StartupAlertViewModel::completionDelay = 0ms;
    StartupAlertViewModel model(std::move(check));
    std::optional<EnvironmentAlertOutcome> outcome;
    model.onComplete = [&outcome](EnvironmentAlertOutcome o) { outcome = o; };
    model.startFix();
    while (!outcome && model.state() != StartupAlertViewModel::State::failed &&
           model.state() != StartupAlertViewModel::State::idle) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
    }
    StartupAlertViewModel::completionDelay = pause;
    co_return outcome;
}

// A start-up whose alerts are answered by pressing their fix button.
class FixingStartup : public ScriptedStartup
{
public:
    using ScriptedStartup::ScriptedStartup;
    QStringList fixed;
    QStringList notFixed;
    QCoro::Task<EnvironmentAlertOutcome> presentAlert(EnvironmentCheck check) override
    {
        shown << check;
        const QString name = check.name;
        const std::optional<EnvironmentAlertOutcome> outcome = co_await pressFix(std::move(check));
        (outcome ? fixed : notFixed) << name;
        co_return outcome.value_or(EnvironmentAlertOutcome::shouldContinue);
    }
};

const QString trustRepair = QStringLiteral(
    "export HOME='/Users/user' && export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && "
    "'/opt/homebrew/bin/valet' trust");

} // namespace

// A sudoers fragment gone: the start-up alert's repair is `valet trust` as root, on the
// administrator road; once approved, the demo's answer writes both fragments again and the
// check passes.
TEST_F(DemoMachineStart, AMissingSudoersFragmentIsWrittenAgainByTheApprovedTrustRepair)
{
    removeFile(QStringLiteral("/private/etc/sudoers.d/valet"));
    const auto [recorder, approvals] = applyWithApprovals(configuration, container);
    FixingStartup launch(container);
    runTask(launch.run());

    ASSERT_EQ(launch.shown.size(), 1);
    EXPECT_EQ(launch.shown.first().fixDescription.value_or(QString()), trustRepair);
    EXPECT_EQ(launch.fixed, QStringList{launch.shown.first().name});
    EXPECT_EQ(approvals->lines, QStringList{trustRepair});
    EXPECT_TRUE(container->shell->sync(QStringLiteral("cat /private/etc/sudoers.d/valet"))
                    .out.contains(QStringLiteral("Cmnd_Alias VALET = /opt/homebrew/bin/valet *")));
    EXPECT_TRUE(recorder->unanswered().isEmpty()) << qPrintable(recorder->unanswered().join(QLatin1Char('\n')));
    EXPECT_TRUE(App::hasFinishedBooting);
    EXPECT_GE(indexOf(QStringLiteral("Karstwell is ready to serve!")), 0);
}

// The ownership repair names the uid and group of the computer it runs on, so the demo
// has no answer for it: once approved it ends without an error and changes nothing.
TEST_F(DemoMachineStart, TheOwnershipRepairIsApprovedAndEndsWithoutAnAnswer)
{
    auto approvals = std::make_shared<Approving>();
    boot();
    container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(container.get(), approvals);
    ASSERT_TRUE(App::hasFinishedBooting);
    const QString linked = container->filesystem->getStringFromFile(QStringLiteral("/opt/homebrew/etc/php/8.4/php.ini"));
    bool threw = false;
    auto repair = [](Container* c, bool* failed) -> QCoro::Task<> {
        try {
            Actions actions(c);
            co_await actions.fixHomebrewPermissions();
        } catch (...) {
            *failed = true;
        }
    };
    runTask(repair(container.get(), &threw));
    EXPECT_FALSE(threw);
    ASSERT_EQ(approvals->lines.size(), 1);
    EXPECT_TRUE(approvals->lines.first().contains(QStringLiteral("' --owner '%1:").arg(::getuid())));
    EXPECT_EQ(container->filesystem->getStringFromFile(QStringLiteral("/opt/homebrew/etc/php/8.4/php.ini")), linked);
}

namespace {

// Every line the launch and the user's actions run on the demo machine, in one session.
QCoro::Task<> everyAction(Container* c)
{
    MainMenu& menu = MainMenu::shared();
    // The version manager's list with Homebrew's outdated formulae, and the version the tap
    // offers that is not installed yet, installed from it.
    auto formulae = std::make_shared<BrewFormulaeObservable>();
    BrewPhpFormulaeHandler handler(c, formulae);
    co_await handler.refreshPhpVersions(true);
    BrewPhpFormula offered;
    offered.container = c;
    offered.name = QStringLiteral("mirelkin/php/php@8.0");
    offered.displayName = QStringLiteral("PHP 8.0");
    auto installOffered = ModifyPhpVersionCommand::make(c, QStringLiteral("Installing"), {offered}, {});
    co_await installOffered->execute(c->shell.get(), {});
    co_await c->phpEnvs->reloadPhpVersions();
    for (const char* version : {"8.3", "8.2", "8.1", "8.0", "8.4"}) {
        co_await menu.switchToPhpVersionAndWait(QLatin1String(version));
        co_await ServicesManager::of(c).reloadServicesStatus();
    }
    co_await menu.stopValetServicesTask();
    // Each stopped service started from the grid, then all restarted.
    ServicesManager& services = ServicesManager::of(c);
    for (const Service& service : QList<Service>(services.services()))
        co_await services.toggleService(service.name());
    co_await menu.restartValetServicesTask();

    ValetInteractor& valet = ValetInteractor::shared(c);
    co_await valet.link(QStringLiteral("/Users/user/Projects/new-app"), QStringLiteral("new-app"));
    co_await valet.proxy(QStringLiteral("api"), QStringLiteral("http://127.0.0.1:8000"), false);
    co_await c->valet->reloadSites();
    for (const auto& site : c->valet->sites) {
        co_await valet.toggleSecure(site);
        co_await valet.toggleSecure(site);
        for (const char* version : {"8.4", "8.3", "8.2", "8.1", "8.0"})
            co_await valet.isolate(site, QLatin1String(version));
        co_await valet.unisolate(site);
    }
    for (const auto& proxy : c->valet->proxies) {
        co_await valet.toggleSecure(proxy);
        co_await valet.toggleSecure(proxy);
        co_await valet.remove(proxy);
    }
    co_await c->valet->reloadSites();
    QList<std::pair<QString, QString>> relink;
    for (const auto& site : c->valet->sites) {
        if (site->getListableKind() != QLatin1String("linked"))
            continue;
        relink.append({site->absolutePath, site->name});
        co_await valet.unlink(site);
    }
    for (const auto& [folder, name] : relink)
        co_await valet.link(folder, name);

    // Valet's trust repaired from the start-up alert (the check finds a fragment gone).
    c->filesystem->remove(QStringLiteral("/private/etc/sudoers.d/brew"));
    for (const EnvironmentCheckGroup& group : Startup::checkGroups())
        for (const EnvironmentCheck& check : group.checks)
            if (check.name.contains(QStringLiteral("sudoers.d/brew")))
                co_await pressFix(check);

    // Each version that is not linked removed through the version manager and installed again.
    for (const char* version : {"8.3", "8.2", "8.1", "8.0"}) {
        const QString formula = QStringLiteral("mirelkin/php/php@") + QLatin1String(version);
        RemovePhpVersionCommand removal(c, formula);
        co_await removal.execute(c->shell.get(), {});
        BrewPhpFormula again;
        again.container = c;
        again.name = formula;
        again.displayName = QStringLiteral("PHP ") + QLatin1String(version);
        auto install = ModifyPhpVersionCommand::make(c, QStringLiteral("Installing"), {again}, {});
        co_await install->execute(c->shell.get(), {});
    }

    // Every extension of the tap installed through the extension manager, then removed.
    const auto tap = BrewTapFormulae::read(c, QStringLiteral("mirelkin/homebrew-extensions"));
    for (const QList<BrewPhpExtension>& extensions : tap) {
        for (const BrewPhpExtension& extension : extensions) {
            BrewPhpExtension installed = extension;
            installed.isInstalled = true;
            BrewPhpExtension absent = extension;
            absent.isInstalled = false;
            InstallPhpExtensionCommand install(c, {absent});
            RemovePhpExtensionCommand removal(c, installed);
            // What is installed is removed and put back; what is not is installed and removed.
            if (extension.isInstalled) {
                co_await removal.execute(c->shell.get(), {});
                co_await install.execute(c->shell.get(), {});
            } else {
                co_await install.execute(c->shell.get(), {});
                co_await removal.execute(c->shell.get(), {});
            }
        }
    }
}

} // namespace

// The document answers every line the program runs on it, and holds no answer that nothing asks
// for: a line nobody runs is a line the program does not write (or no longer writes) that way.
TEST_F(DemoMachineStart, EveryAnswerOfTheDemoMachineIsOneTheProgramAsksFor)
{
    // The very first launch (with its probes), then every action the demo answers.
    configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), 0);
    const auto [recorder, approvals] = applyWithApprovals(configuration, container);
    ScriptedStartup launch(container);
    runTask(launch.run());
    ASSERT_TRUE(App::hasFinishedBooting);
    ValetInteractor::setShared(nullptr);
    runTask(everyAction(container.get()));
    ASSERT_TRUE(kwtest::spinUntil([this] { return launchServices->warningChecksRunning == 0; }));
    ValetInteractor::setShared(nullptr);

    EXPECT_TRUE(recorder->unanswered().isEmpty()) << recorder->unanswered().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(approvals->lines, QStringList{trustRepair});
    EXPECT_TRUE(container->filesystem->getStringFromFile(QStringLiteral("/private/etc/sudoers.d/brew"))
                    .contains(QStringLiteral("/opt/homebrew/bin/brew *")));
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to decode")));
    const QStringList lines = recorder->ran();
    const QSet<QString> ran(lines.cbegin(), lines.cend());
    // Answered for the user rather than for the program: what a terminal on the demo Mac says.
    const QSet<QString> forTheUser = {
        QStringLiteral("php -v"),          QStringLiteral("php --ini"),      QStringLiteral("php-config --version"),
        QStringLiteral("composer --version"), QStringLiteral("valet --version"), QStringLiteral("valet links"),
        QStringLiteral("valet diagnose"),
        // The Composer window's update, which runs in that window.
        QStringLiteral("/opt/homebrew/bin/composer global update")};
    // The plain formula's other name, which the program writes when Homebrew's alias is unknown,
    // and the restart of an isolated version's PHP-FPM.
    const QRegularExpression otherPaths(
        QStringLiteral("'php@8\\.4'|'services' 'restart' 'php@8\\.[0123]'"));
    QStringList unused;
    for (auto it = configuration.shellOutput.cbegin(); it != configuration.shellOutput.cend(); ++it)
        if (!ran.contains(it.key()) && !forTheUser.contains(it.key()) && !otherPaths.match(it.key()).hasMatch())
            unused << it.key();
    unused.sort();
    EXPECT_TRUE(unused.isEmpty()) << unused.size() << " answers are never asked for:\n"
                                  << unused.join(QLatin1Char('\n')).toStdString();
}
