/*
 * Takes the program from launch to ready. boot makes the one start-up object and runs a loop:
 * clear up and perhaps show the onboarding wizard, run the environment checks, then either launch
 * or show an alert and begin again. launch calls the steps of LaunchServices in a fixed order,
 * enables the status menu and ends with the tasks that depend on the launch count. A static
 * single-shot timer spans checks and launch and raises an alert when the start takes too long. The
 * steps are coroutines, so the event loop, and with it that timer, keeps running while one waits.
 */
#include "app/Startup.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/LaunchServices.h"
#include "app/ProcessExit.h"
#include "app/StartupAlertWindowController.h"
#include "app/UpdateScheduling.h"
#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/process/Detached.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Stats.h"
#include "domains/DomainListSample.h"
#include "menu/MainMenu.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpGuard.h"
#include "core/versions/VersionNumber.h"
#include "platform/Browser.h"
#include "ui/WindowWarmUp.h"
#include "valet/Valet.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLocale>
#include <cmath>
#include <QStringList>
#include <algorithm>
#include <exception>

QPointer<QTimer> Startup::startupTimer;
std::optional<QDateTime> Startup::startupTimerStartedAt;

namespace {
const QString timesLaunched = QStringLiteral("times_launched");

QString elapsedSeconds()
{
    // Gives 0.00 while no start time is set; 1234 ms gives 1.23.
    const qint64 ms = Startup::startupTimerStartedAt
                          ? Startup::startupTimerStartedAt->msecsTo(QDateTime::currentDateTime())
                          : 0;
    return QString::asprintf("%.2f", double(ms) / 1000.0);
}

// An alert's button that quits: the alert closes, then the process ends with status 1.
void closeAndQuit(KwAlertVC& vc)
{
    vc.close(KwAlert::secondButton);
    ProcessExit::terminate(1);
}

// An alert with the texts of one key stem and its first button, which only closes it.
KwAlert alertFor(const QString& stem, const QString& title, const QString& primary)
{
    KwAlert alert;
    // The stem ends in a dot: "alert.cannot_start." with "subtitle" gives the key
    // alert.cannot_start.subtitle. The title's ending is passed in, the other two are fixed, and
    // the second button quits in every alert made here.
    alert.withInformation(localized(stem + title), localized(stem + QStringLiteral("subtitle")),
                          localized(stem + QStringLiteral("description")))
        .withPrimary(localized(primary), KwAlert::closeWith(KwAlert::firstButton))
        .withSecondary(localized(QStringLiteral("alert.cannot_start.close")), closeAndQuit);
    return alert;
}

} // namespace

Startup::Startup(std::shared_ptr<Container> container) : container(std::move(container)) {}

Startup::~Startup() = default;

QString Startup::dispositionName(OnboardingDisposition disposition)
{
    return disposition == OnboardingDisposition::wizard ? QStringLiteral("wizard") : QStringLiteral("normal");
}

QUrl Startup::startupHelpPage()
{
    const QByteArray configured = qgetenv("KARSTWELL_STARTUP_HELP_URL");
    return QUrl(configured.isEmpty() ? QStringLiteral("https://karstwell.orlundt.com/docs/troubleshooting/slow-startup")
                                     : QString::fromUtf8(configured));
}

QCoro::Task<> Startup::boot(std::shared_ptr<Container> container)
{
    // The start-up object lives for the whole run: the watchdog's timer and the Valet follow-up use it.
    static Startup* startup = nullptr;
    // A second boot replaces the object. Its timer is its child and goes with it, which turns the
    // static startupTimer null; on the first call the pointer is null and delete does nothing.
    delete startup;
    startup = new Startup(std::move(container));
    co_await startup->run();
}

QCoro::Task<> Startup::run()
{
    while (true) {
        // Every round begins with onboarding again, not just with the checks, so what was
        // installed or removed since the last attempt is taken into account.
        co_await runOnboardingFlow();
        const bool passed = co_await checkEnvironment();
        if (passed) {
            co_await launch();
            co_return;
        }
        showCannotStartAlert();
    }
}

QCoro::Task<> Startup::runOnboardingFlow()
{
    // A temporary Valet grant that an interrupted wizard left behind never outlives the run.
    co_await OnboardingStepRunner::removeLeftoverSudoers(container.get());
    const OnboardingDisposition disposition = co_await determineOnboardingDisposition();
    Log::info(QStringLiteral("Determined onboarding flow: ") + dispositionName(disposition));
    if (disposition == OnboardingDisposition::normal)
        co_return;
    // The outcome is only logged: whether the wizard was completed or left, the checks that follow
    // decide if the start goes on.
    const OnboardingWizardOutcome outcome =
        co_await OnboardingWizardWindowController::run(OnboardingFlow::fullSetup, true);
    Log::info(QStringLiteral("Outcome of onboarding: ") + onboardingWizardOutcomeName(outcome));
}

QCoro::Task<bool> Startup::checkEnvironment()
{
    // Each attempt sets the clock anew; launch stops it when the start is done.
    startStartupTimer();
    // A failed check lets the start go on only once its automatic repair made it pass.
    QStringList repaired;
    // Kept in a local list, since the loops hold references into it across co_await.
    const QList<EnvironmentCheckGroup> groups = checkGroups();
    for (const EnvironmentCheckGroup& group : groups) {
        if (!group.condition()) {
            Log::info(QStringLiteral("Skipping ") + group.name + QStringLiteral(" checks!"));
            continue;
        }
        Log::info(QStringLiteral("Now running %1 %2 checks!").arg(group.checks.size()).arg(group.name));
        for (const EnvironmentCheck& check : group.checks) {
            QElapsedTimer clock;
            clock.start();
            const CheckResult result = co_await check.command(container.get());
            // Nanoseconds become whole microseconds and then milliseconds with up to three
            // decimals: 1234567 ns is 1234.567, rounded 1235, shown as 1.235 ms.
            const double ms = std::round(double(clock.nsecsElapsed()) / 1000.0) / 1000.0;
            QString time = QString::number(ms, 'g', QLocale::FloatingPointShortest);
            if (!time.contains(QLatin1Char('.')) && !time.contains(QLatin1Char('e')))
                time += QStringLiteral(".0");
            const QString line = check.name + QStringLiteral(" (") + time + QStringLiteral(" ms)");
            if (!result.failed()) {
                Log::info(QStringLiteral("[PASS] ") + line);
                continue;
            }
            if (result.kind == CheckResult::Kind::couldNotRun) {
                // Said whatever the verbosity: the machine may be fine, the tool is not.
                Log::warn(QStringLiteral("[FAIL] ") + line + QStringLiteral(": the check could not run: ") + result.reason);
            } else {
                Log::info(QStringLiteral("[FAIL] ") + line);
            }
            // A check that could not run is shown in a form made from its reason; the ordinary
            // alert would claim a problem on the machine that was not established.
            const EnvironmentCheck shown =
                result.kind == CheckResult::Kind::couldNotRun ? check.couldNotRun(result.reason) : check;
            const EnvironmentAlertOutcome outcome = co_await presentAlert(shown);
            // Leaves at the first failure that is not repaired: later checks do not run, and run
            // starts another round.
            if (outcome == EnvironmentAlertOutcome::shouldRetryStartup)
                co_return false;
            repaired << check.name;
        }
    }
    Log::info(!repaired.isEmpty()
                  ? QStringLiteral("Karstwell has determined the application passes all checks; fixed automatically: ") +
                        repaired.join(QStringLiteral(", ")) + QLatin1Char('.')
                  : QStringLiteral("Karstwell has determined the application has successfully passed all checks."));
    Log::info(QStringLiteral("=================================="));
    co_return true;
}

QCoro::Task<> Startup::launch()
{
    Container* services = container.get();
    LaunchServices& steps = LaunchServices::shared();
    co_await services->preferences->loadCustomPreferences();

    // Three lookups that overlap with the next steps; awaited before the watchers start.
    QCoro::Task<> detection = loggingFailures(steps.detectServices(services), QStringLiteral("Detecting services"));
    QCoro::Task<> brewVersion =
        loggingFailures(steps.determineBrewVersion(services), QStringLiteral("Determining Homebrew's version"));
    QCoro::Task<> taps = loggingFailures(steps.checkRequiredTaps(services), QStringLiteral("Checking the required taps"));

    co_await services->phpEnvs->determinePhpAlias();
    co_await steps.checkPhpSymlinks(services);
    steps.logInstallationChannel(services);
    if (services->valet->version) {
        Log::info(QStringLiteral("Karstwell has extracted the version number of Valet: ") + services->valet->version->text());
        steps.validateValetVersion(services);
    }
    co_await services->phpEnvs->reloadPhpVersions();
    co_await std::move(detection);
    co_await std::move(brewVersion);
    co_await std::move(taps);

    co_await App::shared().handleHomebrewWatcher();
    co_await App::shared().handlePhpConfigWatcher(false);
    co_await steps.detectApplications(services);
    co_await steps.loadRollbackPreset(services);
    App::shared().loadGlobalHotkey();

    // Asked once and kept, so that the Sites menu, the Valet steps and the window warm-up all
    // follow the same answer.
    const bool valetInstalled = services->valet->installed();
    steps.setSitesMenuVisible(valetInstalled);
    if (valetInstalled) {
        co_await steps.loadValetConfigurationAndSites(services);
        co_await steps.checkPhpFpmIssues(services);
        co_await steps.notifyAboutBrokenPhpFpm(services);
        steps.notifyAboutUnsupportedTld(services);
        const int count = co_await steps.reloadServicesStatus(services);
        Log::info(QStringLiteral("The services manager knows about %1 services.").arg(count));
    }

    // Sorted as text for a steady log line, then quoted; as text 8.10 would come before 8.9.
    QStringList experimental = Constants::ExperimentalPhpVersions().values();
    std::sort(experimental.begin(), experimental.end());
    for (QString& version : experimental)
        version = QLatin1Char('"') + version + QLatin1Char('"');
    Log::info(QStringLiteral("Experimental PHP versions are: [") + experimental.join(QStringLiteral(", ")) +
              QLatin1Char(']'));

    services->phpEnvs->setBusy(false);
    stopStartupTimer();
    // The counter rises only later, in performPostLaunchTasks, so 0 here means the first launch,
    // the same one that has launches == 1 there.
    if (Stats::integer(timesLaunched) == 0)
        AppDelegate::requestNotificationPermission();
    if (auto updates = UpdateScheduling::installed())
        updates->checkIfUpdateWasPerformed();

    App::hasFinishedBooting = true;
    Log::info(QStringLiteral("Karstwell is ready to serve!"));
    if (App::shared().deferredURL) {
        // Copied and cleared before it is handled, so the same URL is not taken up twice.
        const QUrl url = *App::shared().deferredURL;
        App::shared().deferredURL.reset();
        AppDelegate::handleInterApp({url});
    }
    // What the first window costs is paid while nobody waits for a window: once the enabled menu
    // has been rendered (the user's first meeting comes first), and the domain list's own part too
    // where Valet serves sites.
    MainMenu& menu = MainMenu::shared();
    // Shared because the handler needs the connection that connect returns only after the handler
    // exists; with it the handler disconnects itself and so runs once. The connection is made
    // before the status item is enabled, so a render that this causes is not missed.
    auto afterRender = std::make_shared<QMetaObject::Connection>();
    *afterRender = connect(&menu, &MainMenu::rendered, &menu, [afterRender, valetInstalled] {
        QObject::disconnect(*afterRender);
        WindowWarmUp::start(valetInstalled ? DomainListSample::steps() : QList<std::function<void()>>());
    });
    menu.setStatusItemEnabled(true);
    detach(steps.checkWarnings(services), "Checking for warnings");
    if (onReady)
        onReady();
    co_await performPostLaunchTasks();
}

void Startup::showCannotStartAlert()
{
    KwAlert alert = alertFor(QStringLiteral("alert.cannot_start."), QStringLiteral("title"),
                             QStringLiteral("alert.cannot_start.retry"));
    // Closing the alert without a choice is taken as retry: only the close button ends the program.
    alert.runModal(KwAlertUrgency::bringToFront);
}

QCoro::Task<> Startup::performPostLaunchTasks()
{
    // Counted before the tasks below, so the launch counts even if one of them fails.
    const qint64 launches = Stats::integer(timesLaunched) + 1;
    Stats::set(launches, timesLaunched);
    Stats::checkSponsorEncouragement();
    if (launches == 1) {
        Log::info(QStringLiteral("Should present the welcome screen!"));
        // Shown from the event loop, after this coroutine has returned. The update check, the PHP
        // guard and the Valet release check are left to later launches.
        QTimer::singleShot(0, qApp, [] { WelcomeTourWindowController::show(); });
        co_return;
    }
    if (auto updates = UpdateScheduling::installed())
        co_await updates->performScheduledCheck();
    PhpGuard guard(container.get());
    co_await guard.checkAgainstLastGlobalVersion();
    if (container->preferences->isEnabled(PreferenceName::displayDriver))
        co_await LaunchServices::shared().checkForLatestValetVersion(container.get());
}

// ---- the watchdog

void Startup::startStartupTimer()
{
    if (startupTimer)
        startupTimer->deleteLater();
    startupTimerStartedAt = QDateTime::currentDateTime();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Startup::showStartupTimeoutAlert);
    timer->start(startupTimeout);
    startupTimer = timer;
}

void Startup::stopStartupTimer()
{
    // The timer is already gone if the timeout alert has been shown, so a start is not logged as
    // both slow and quick.
    if (!startupTimer)
        return;
    Log::info(QStringLiteral("Karstwell was quick; elapsed time: ") + elapsedSeconds() + QStringLiteral(" sec."));
    startupTimer->stop();
    startupTimer->deleteLater();
    startupTimer = nullptr;
}

void Startup::showStartupTimeoutAlert()
{
    Log::info(QStringLiteral("Karstwell was slow; elapsed time: ") + elapsedSeconds() + QStringLiteral(" sec."));
    // Clearing the timer first makes a later stopStartupTimer do nothing. The start itself is not
    // cancelled: it goes on if the user chooses to wait.
    if (startupTimer) {
        startupTimer->stop();
        startupTimer->deleteLater();
        startupTimer = nullptr;
    }
    // Return presses the first button, so that one keeps waiting; quitting takes a deliberate click.
    KwAlert alert = alertFor(QStringLiteral("startup.timeout."), QStringLiteral("title"),
                             QStringLiteral("startup.timeout.ignore"));
    alert.withTertiary(QString(), [](KwAlertVC&) { platform::openInBrowser(Startup::startupHelpPage()); });
    alert.runModal(KwAlertUrgency::urgentRequestAttention);
}

// ---- onboarding disposition and probes

QCoro::Task<Startup::OnboardingDisposition> Startup::determineOnboardingDisposition()
{
    // Homebrew decides first: without it the wizard comes whatever the launch count. With it, one
    // earlier launch is enough for a normal start, even if other tools are missing; only a first
    // launch needs developer tools, PHP and Composer as well. With Composer alone missing, 0
    // launches give the wizard and 3 a normal start.
    const ProbeResult homebrew = co_await probeOnboardingStep(EnvironmentProbeStep::homebrew, container.get());
    if (!homebrew.found)
        co_return OnboardingDisposition::wizard;
    if (Stats::integer(timesLaunched) >= 1)
        co_return OnboardingDisposition::normal;
    const ProbeResult tools = co_await developerToolsInstalled(container.get());
    const ProbeResult php = co_await phpBinaryAvailable(container.get());
    const ProbeResult composer = co_await probeOnboardingStep(EnvironmentProbeStep::composer, container.get());
    co_return tools.found && php.found && composer.found ? OnboardingDisposition::normal : OnboardingDisposition::wizard;
}

QCoro::Task<Startup::ProbeResult> Startup::probeOnboardingStep(EnvironmentProbeStep step, Container* container)
{
    // Where a fixed path is probed, the result carries that path even when nothing is there, so
    // found must be read before the location is relied on.
    FileSystemProtocol& files = *container->filesystem;
    const Paths& paths = *container->paths;
    switch (step) {
    case EnvironmentProbeStep::developerTools:
        co_return co_await developerToolsInstalled(container);
    case EnvironmentProbeStep::php:
        co_return co_await phpBinaryAvailable(container);
    case EnvironmentProbeStep::homebrew: {
        const QString brew = paths.brew();
        co_return ProbeResult{brew, files.fileExists(brew)};
    }
    case EnvironmentProbeStep::composer: {
        // Detected anew, since Composer may have been installed after the last look; no location
        // means not found.
        container->paths->detectComposerBinary();
        const std::optional<QString> location = container->paths->composer();
        co_return ProbeResult{location, location.has_value()};
    }
    case EnvironmentProbeStep::nginx: {
        const QString path = paths.optPath() + QStringLiteral("/nginx");
        co_return ProbeResult{path, files.anyExists(path)};
    }
    case EnvironmentProbeStep::dnsmasq: {
        const QString path = paths.optPath() + QStringLiteral("/dnsmasq");
        co_return ProbeResult{path, files.anyExists(path)};
    }
    case EnvironmentProbeStep::valet: {
        // Three signs count, in this order: the binary in the bin folder, the configuration
        // folder, and the binary in Composer's vendor folder. The first that exists is reported;
        // if none does, the last path is given with found false.
        const QString binary = paths.binPath() + QStringLiteral("/valet");
        if (files.fileExists(binary))
            co_return ProbeResult{binary, true};
        if (files.directoryExists(QStringLiteral("~/.config/valet")))
            co_return ProbeResult{QStringLiteral("~/.config/valet"), true};
        const QString composerValet = paths.homePath() + QStringLiteral("/.composer/vendor/bin/valet");
        co_return ProbeResult{composerValet, files.fileExists(QStringLiteral("~/.composer/vendor/bin/valet"))};
    }
    }
    co_return ProbeResult{};
}

QCoro::Task<Startup::ProbeResult> Startup::developerToolsInstalled(Container* container)
{
    // Needs a path on the output and nothing on the error output. A path together with an error
    // message is still reported, but as not found; white space alone counts as no path.
    const ShellOutput output = co_await container->shell->pipe(QStringLiteral("/usr/bin/xcode-select -p"), probeTimeout);
    const QString path = output.out.trimmed();
    co_return ProbeResult{path.isEmpty() ? std::nullopt : std::optional<QString>(path),
                          !path.isEmpty() && output.err.toUtf8().isEmpty()};
}

QCoro::Task<Startup::ProbeResult> Startup::phpBinaryAvailable(Container* container)
{
    const Paths& paths = *container->paths;
    const QString binary = paths.binPath() + QStringLiteral("/php");
    if (container->filesystem->fileExists(binary))
        co_return ProbeResult{binary, true};
    const ShellOutput output = co_await container->shell->pipe(
        QStringLiteral("ls ") + shellQuote(paths.optPath()) + QStringLiteral(" | grep php"), probeTimeout);
    if (output.out.contains(QStringLiteral("php")))
        co_return ProbeResult{paths.optPath() + QStringLiteral("/php"), true};
    co_return ProbeResult{std::nullopt, false};
}

QCoro::Task<> Startup::reloadValetAfterOnboarding()
{
    container->paths->detectComposerBinary();
    Container* services = container.get();
    Valet& valet = *services->valet;
    // Valet is marked installed without a probe. Version and features are emptied before the new
    // reading, so that nothing from an earlier Valet stays if no version is found. The steps that
    // follow keep the order they have in launch.
    valet.setInstalled(true);
    valet.version.reset();
    valet.features.clear();
    co_await valet.updateVersionNumber();
    LaunchServices& steps = LaunchServices::shared();
    if (valet.version)
        steps.validateValetVersion(services);
    steps.setSitesMenuVisible(true);
    MainMenu::shared().rebuild();
    co_await steps.loadValetConfigurationAndSites(services);
    co_await steps.checkPhpFpmIssues(services);
    co_await steps.notifyAboutBrokenPhpFpm(services);
    steps.notifyAboutUnsupportedTld(services);
    co_await steps.reloadServicesStatus(services);
    recheckWarnings();
}

void Startup::recheckWarnings()
{
    Container* services = container.get();
    // Runs detached, so the caller does not wait for the result.
    detach(LaunchServices::shared().checkWarnings(services), "Checking for warnings");
}

QCoro::Task<EnvironmentAlertOutcome> Startup::presentAlert(EnvironmentCheck check)
{
    co_return co_await StartupAlertWindowController::presentAlert(std::move(check));
}
