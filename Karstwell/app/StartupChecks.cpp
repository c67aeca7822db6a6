// The environment checks that run at every start, in the order they run.
#include "app/Startup.h"

#include "app/App.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/KarstwellError.h"
#include "core/settings/Localization.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/PhpFormulaPackage.h"
#include "homebrew/ConditionalCommand.h"
#include "homebrew/HomebrewService.h"
#include "homebrew/OnboardingCommands.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/Platform.h"
#include "valet/Valet.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QTimer>
#include <chrono>

namespace {

QString seconds(Seconds time)
{
    return QString::number(time.count(), 'g', 6);
}

// "`brew tap` did not answer within 20 s."
QString didNotAnswer(const QString& what)
{
    return QStringLiteral("`%1` did not answer within %2 s.").arg(what, seconds(Startup::probeTimeout));
}

// What a run that ended badly said: its exit status (or the signal) and its error output.
QString endedBadly(const QString& line, const ShellRun& run)
{
    QString text = run.process.terminatedBySignal
                       ? QStringLiteral("`%1` was ended by a signal").arg(line)
                       : QStringLiteral("`%1` ended with exit status %2").arg(line).arg(run.process.exitCode);
    QString err = run.output.err.trimmed();
    if (err.size() > 600)
        err = err.left(600) + QStringLiteral("…");
    return err.isEmpty() ? text + QLatin1Char('.') : text + QStringLiteral(": ") + err;
}

// A probe line run with the start-up time-out: the finished run, or why there is none (it did not
// answer in time, or could not be started).
struct Probed
{
    std::optional<ShellRun> run;
    QString failure;
};

QCoro::Task<Probed> probe(Container* container, QString line)
{
    // No co_return inside the try block: this compiler mishandles it there.
    Probed result;
    const QString shown = line;
    try {
        ShellRun run = co_await container->shell->attach(std::move(line), ShellOutputHandler(), Startup::probeTimeout);
        result.run = std::move(run);
    } catch (const ShellError&) {
        result.failure = didNotAnswer(shown);
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("`%1` could not be run: %2").arg(shown, QString::fromUtf8(e.what()));
    } catch (...) {
        result.failure = QStringLiteral("`%1` could not be run.").arg(shown);
    }
    co_return result;
}

// Signals once, when a step that cannot be cancelled has ended or its time is up, so that a
// caller can stop waiting. (The time-out form of awaiting a signal resumes twice in QCoro 0.8.)
class Completion : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    bool signalled = false;
    QTimer limit;
    void signalOnce()
    {
        if (signalled)
            return;
        signalled = true;
        limit.stop();
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

QCoro::Task<> runAndSignal(QCoro::Task<> step, std::shared_ptr<Completion> completion)
{
    try {
        co_await std::move(step);
    } catch (...) {
    }
    completion->done = true;
    completion->signalOnce();
}

// Whether the step ended within the probe time-out. A step that goes on runs to its end unobserved.
QCoro::Task<bool> finishesInTime(QCoro::Task<> step)
{
    auto completion = std::make_shared<Completion>();
    completion->limit.setSingleShot(true);
    QObject::connect(&completion->limit, &QTimer::timeout, completion.get(), [c = completion.get()] { c->signalOnce(); });
    runAndSignal(std::move(step), completion);
    if (!completion->signalled) {
        completion->limit.start(std::chrono::duration_cast<std::chrono::milliseconds>(Startup::probeTimeout));
        co_await qCoro(completion.get(), &Completion::finished);
    }
    co_return completion->done;
}

QString text(const QString& id, const char* part)
{
    return localized(QStringLiteral("startup.errors.%1.%2").arg(id, QLatin1String(part)));
}

EnvironmentCheck make(const QString& name, const QString& id)
{
    EnvironmentCheck check;
    check.name = name;
    check.titleText = text(id, "title");
    check.subtitleText = text(id, "subtitle");
    check.descriptionText = text(id, "desc");
    check.buttonText = QStringLiteral("OK");
    return check;
}

QCoro::Task<> streamLine(Container* container, ShellOutputHandler output, QString line)
{
    co_await container->shell->attach(std::move(line), std::move(output), 120s);
}

// Streams one line into the alert's console; throws what the shell throws (the time-out too).
std::function<QCoro::Task<>(Container*, ShellOutputHandler)> streamed(QString line)
{
    return [line](Container* container, ShellOutputHandler output) {
        return streamLine(container, std::move(output), line);
    };
}

using CheckCommand = std::function<QCoro::Task<CheckResult>(Container*)>;
using OutputTest = std::function<bool(const ShellRun&)>;

QCoro::Task<CheckResult> probeShows(Container* container, QString line, OutputTest present)
{
    const Probed probed = co_await probe(container, std::move(line));
    if (!probed.run)
        co_return CheckResult::couldNotRun(probed.failure);
    co_return present(*probed.run);
}

// The problem is present when the probe line's finished run passes the test; a line that does
// not answer in time tells nothing.
CheckCommand probed(QString line, OutputTest present)
{
    return [line, present](Container* container) { return probeShows(container, line, present); };
}

QCoro::Task<CheckResult> loadFails(Container* container, std::function<QCoro::Task<>(Container*)> load,
                                   std::function<bool(Container*)> loaded, QString what)
{
    const bool inTime = co_await finishesInTime(load(container));
    if (!inTime)
        co_return CheckResult::couldNotRun(didNotAnswer(what));
    co_return !loaded(container);
}

// The problem is present when the load leaves nothing; a load that does not end within the
// probe time-out tells nothing (`what` names the tool it waits for).
CheckCommand notLoaded(std::function<QCoro::Task<>(Container*)> load, std::function<bool(Container*)> loaded,
                       QString what)
{
    return [load, loaded, what](Container* container) { return loadFails(container, load, loaded, what); };
}

CheckCommand missingFile(QString path)
{
    return [path](Container* c) -> QCoro::Task<CheckResult> { co_return !c->filesystem->fileExists(path); };
}

// A repair that streams one line; the alert shows the line it runs.
void streamedRepair(EnvironmentCheck& check, const QString& line)
{
    check.fixCommand = streamed(line);
    check.fixDescription = line;
}

// The steps that install PHP from the project's tap; the repair and the text it shows share them.
QStringList phpTapSteps(const Paths& paths, bool trustSupported, const QStringList& finalSteps)
{
    const QString brew = shellQuote(paths.brew());
    QList<ConditionalCommand> steps;
    for (const QString& tap : {QStringLiteral("mirelkin/php"), QStringLiteral("mirelkin/extensions")}) {
        steps << ConditionalCommand{brew + QStringLiteral(" tap ") + tap, true};
        steps << ConditionalCommand{brew + QStringLiteral(" trust --tap ") + tap, trustSupported};
    }
    for (const QString& step : finalSteps)
        steps << ConditionalCommand{brew + QLatin1Char(' ') + step, true};
    return ConditionalCommand::includedCommands(steps);
}

QCoro::Task<> runSteps(Container* container, ShellOutputHandler output, std::shared_ptr<QStringList> steps)
{
    co_await container->shell->attach(steps->join(QStringLiteral(" && ")), std::move(output), 120s);
}

// A repair that installs PHP from the project's tap. Its steps are decided first with what is
// known (the cached trust support), and again by the check when it finds the problem, with
// Homebrew asked whether it has `brew trust`; the alert shows and runs the list as it is then.
void tapRepair(EnvironmentCheck& check, const Paths& paths, bool trustKnown, QStringList finalSteps)
{
    auto steps = std::make_shared<QStringList>(phpTapSteps(paths, trustKnown, finalSteps));
    check.fixSteps = steps;
    check.fixDescription = steps->join(QStringLiteral(" && "));
    check.fixCommand = [steps](Container* container, ShellOutputHandler output) {
        return runSteps(container, std::move(output), steps);
    };
    const auto probe = check.command;
    check.command = [probe, steps, finalSteps](Container* c) -> QCoro::Task<CheckResult> {
        // Copied before the first wait: the lambda may be gone by then.
        const auto present = probe;
        const auto decided = steps;
        const QStringList last = finalSteps;
        const CheckResult failing = co_await present(c);
        if (failing.kind == CheckResult::Kind::problem) {
            BrewDiagnostics diagnostics(c);
            const bool trust = co_await diagnostics.checkTapTrustSupport();
            BrewDiagnostics::of(c).cachedSupportsTapTrust = trust;
            *decided = phpTapSteps(*c->paths, trust, last);
        }
        co_return failing;
    };
}

// The root script of the `valet trust` repair: the one the alert shows and the one that runs.
QString valetTrustLine(const Paths& paths)
{
    return OnboardingCommands::valetAsAdministrator(paths.binPath() + QStringLiteral("/valet"), {QStringLiteral("trust")},
                                                    paths.homePath(), paths.binPath());
}

// `valet trust` runs as root, on the one administrator road (which checks every program and path
// in the line before and after the approval).
QCoro::Task<> runValetTrust(Container* container, ShellOutputHandler output)
{
    const QString line = valetTrustLine(*container->paths);
    const QString result = co_await PrivilegedCommandRunner::runIn(container, line, PrivilegedCommandReason::valetTrust);
    if (output)
        output(result, ShellStream::stdOut);
}

std::function<QCoro::Task<>(Container*, ShellOutputHandler)> valetTrust()
{
    return [](Container* container, ShellOutputHandler output) { return runValetTrust(container, std::move(output)); };
}

// The sudoers fragment `valet trust` writes for one program must name that program's path. The
// fragments live in the machine's own sudoers folder.
EnvironmentCheck sudoersCheck(const QString& folder, const QString& program, const QString& expected)
{
    const QString file = folder + QLatin1Char('/') + program;
    EnvironmentCheck check = make(QStringLiteral("`%1` contains %2").arg(file, program), QStringLiteral("sudoers_") + program);
    // A missing or unreadable fragment is the problem (cat fails): only a cat that does not answer tells nothing.
    check.command = probed(QStringLiteral("cat ") + file, [expected](const ShellRun& run) {
        return !run.output.out.contains(expected);
    });
    check.fixCommand = valetTrust();
    return check;
}

QString architectureName(const QString& architecture)
{
    QString name = architecture;
    name.replace(QStringLiteral("x86_64"), QStringLiteral("Intel"));
    name.replace(QStringLiteral("arm64"), QStringLiteral("Apple Silicon"));
    return name;
}

bool supportedValetMajor(const Valet& valet)
{
    return valet.version && valet.version->major >= 2 && valet.version->major <= 4;
}

} // namespace

EnvironmentCheck EnvironmentCheck::couldNotRun(const QString& reason) const
{
    EnvironmentCheck shown = *this;
    shown.titleText = localized(QStringLiteral("startup.check_not_run.title"));
    shown.subtitleText = reason;
    shown.descriptionText = localized(QStringLiteral("startup.check_not_run.desc")).arg(name);
    shown.buttonText = QStringLiteral("OK");
    shown.fixCommand = nullptr;
    shown.fixSteps.reset();
    shown.fixDescription.reset();
    shown.requiresAppRestart = false;
    return shown;
}

QList<EnvironmentCheckGroup> Startup::checkGroups()
{
    Container* container = App::shared().container.get();
    const Paths& paths = *container->paths;
    const QString bin = paths.binPath();
    const QString opt = paths.optPath();
    const QString brew = paths.brew();
    const bool trustKnown = BrewDiagnostics::of(container).cachedSupportsTapTrust.value_or(false);

    QList<EnvironmentCheck> core;

    EnvironmentCheck homebrew;
    homebrew.name = QStringLiteral("`%1` exists").arg(brew);
    homebrew.titleText = localized(QStringLiteral("alert.homebrew_missing.title"));
    homebrew.subtitleText = localized(QStringLiteral("alert.homebrew_missing.subtitle"));
    homebrew.descriptionText = localized(QStringLiteral("alert.homebrew_missing.info"))
                                   .arg(architectureName(container->systemContext.architecture), brew);
    homebrew.buttonText = localized(QStringLiteral("alert.homebrew_missing.quit"));
    homebrew.requiresAppRestart = true;
    homebrew.command = missingFile(brew);
    core << homebrew;

    const QString listOpt = QStringLiteral("ls ") + shellQuote(opt) + QStringLiteral(" | grep php");
    EnvironmentCheck phpOpt = make(QStringLiteral("`ls %1 | grep php` returned php result").arg(opt), QStringLiteral("php_opt"));
    phpOpt.subtitleText = phpOpt.subtitleText.arg(opt);
    phpOpt.command = probed(listOpt, [](const ShellRun& run) { return !run.output.out.contains(QStringLiteral("php")); });
    tapRepair(phpOpt, paths, trustKnown, {QStringLiteral("install mirelkin/php/php")});
    core << phpOpt;

    const QString php = bin + QStringLiteral("/php");
    EnvironmentCheck phpBinary = make(QStringLiteral("`%1` exists").arg(php), QStringLiteral("php_binary"));
    phpBinary.descriptionText = phpBinary.descriptionText.arg(php);
    phpBinary.command = missingFile(php);
    streamedRepair(phpBinary, shellQuote(brew) + QStringLiteral(" link php"));
    core << phpBinary;

    EnvironmentCheck dyld = make(QStringLiteral("no `dyld` issue (`Library not loaded`) detected"), QStringLiteral("dyld_library"));
    dyld.subtitleText = dyld.subtitleText.arg(opt);
    const QString phpVersionLine = shellQuote(php) + QStringLiteral(" -v");
    // Each command copies what it captured before its first suspension: the lambda may be gone by then.
    dyld.command = [phpVersionLine](Container* c) -> QCoro::Task<CheckResult> {
        const QString line = phpVersionLine;
        if (!c->phpEnvs->currentInstall()) {
            // Named before it is handed on: g++ 12 destroys a temporary inside co_await twice.
            std::shared_ptr<ActivePhpInstallation> linked = co_await ActivePhpInstallation::load(c);
            c->phpEnvs->setCurrentInstall(std::move(linked));
        }
        // A php that does not answer says nothing about its libraries: no reinstall is offered for it.
        const Probed probed = co_await probe(c, line);
        if (!probed.run)
            co_return CheckResult::couldNotRun(probed.failure);
        co_return probed.run->output.err.contains(QStringLiteral("Library not loaded")) &&
            c->phpEnvs->currentInstall() != nullptr;
    };
    tapRepair(dyld, paths, trustKnown, {QStringLiteral("reinstall mirelkin/php/php"), QStringLiteral("link php")});
    core << dyld;

    // Why Homebrew gave no package (it did not answer, or failed): the alias, read from the
    // package, cannot be known then either, and neither check offers a repair for it.
    auto packageFailure = std::make_shared<QString>();
    EnvironmentCheck brewInfo = make(QStringLiteral("`brew info php --json` could parse valid JSON"), QStringLiteral("php_brew_info_invalid"));
    const QString tapLine = shellQuote(brew) + QStringLiteral(" tap");
    brewInfo.command = [packageFailure, tapLine](Container* c) -> QCoro::Task<CheckResult> {
        const auto failure = packageFailure;
        const QString taps = tapLine;
        failure->clear();
        // Each wait is its own statement: g++ 12 mishandles a co_await inside a condition.
        const bool tapsInTime = co_await finishesInTime(BrewDiagnostics::of(c).loadInstalledTaps());
        if (!tapsInTime) {
            *failure = didNotAnswer(taps);
            co_return CheckResult::couldNotRun(*failure);
        }
        const PhpFormulaPackageLoad load = co_await loadPhpFormulaPackage(c->phpEnvs.get(), Startup::probeTimeout);
        if (!load.failure.isEmpty()) {
            *failure = load.failure;
            co_return CheckResult::couldNotRun(*failure);
        }
        co_return !c->phpEnvs->homebrewPackage().has_value();
    };
    core << brewInfo;

    EnvironmentCheck alias = make(QStringLiteral("`brew` alias is not nil and valid"), QStringLiteral("could_not_determine_alias"));
    const CheckCommand aliasLoaded =
        notLoaded([](Container* c) { return c->phpEnvs->determinePhpAlias(); },
                  [](Container* c) { return c->phpEnvs->brewPhpAlias().has_value(); },
                  shellQuote(paths.optPath() + QStringLiteral("/php/bin/php-config")) + QStringLiteral(" --version"));
    alias.command = [aliasLoaded, packageFailure](Container* c) -> QCoro::Task<CheckResult> {
        const auto loaded = aliasLoaded;
        const auto failure = packageFailure;
        CheckResult result = co_await loaded(c);
        if (result.kind == CheckResult::Kind::problem && !failure->isEmpty())
            result = CheckResult::couldNotRun(*failure);
        co_return result;
    };
    streamedRepair(alias, shellQuote(brew) + QStringLiteral(" update"));
    core << alias;

    QList<EnvironmentCheck> valet;
    const QString valetBinary = bin + QStringLiteral("/valet");

    EnvironmentCheck executable = make(QStringLiteral("`valet` binary exists"), QStringLiteral("valet_executable"));
    executable.descriptionText = executable.descriptionText.arg(valetBinary);
    executable.command = [valetBinary](Container* c) -> QCoro::Task<CheckResult> {
        co_return !c->filesystem->fileExists(valetBinary) &&
            !c->filesystem->fileExists(QStringLiteral("~/.composer/vendor/bin/valet"));
    };
    valet << executable;

    // The repair's line is built the same way for the text and the run.
    const QString trustLine = valetTrustLine(paths);
    const QString sudoers = platform::sudoersFolder(container->systemContext.layout);
    EnvironmentCheck sudoersBrew = sudoersCheck(sudoers, QStringLiteral("brew"), brew);
    sudoersBrew.fixDescription = trustLine;
    valet << sudoersBrew;
    EnvironmentCheck sudoersValet = sudoersCheck(sudoers, QStringLiteral("valet"), valetBinary);
    sudoersValet.fixDescription = trustLine;
    valet << sudoersValet;

    EnvironmentCheck notInstalled = make(QStringLiteral("`.config/valet` not empty (Valet installed)"), QStringLiteral("valet_not_installed"));
    notInstalled.command = [](Container* c) -> QCoro::Task<CheckResult> {
        co_return !c->filesystem->directoryExists(QStringLiteral("~/.config/valet"));
    };
    streamedRepair(notInstalled, shellQuote(valetBinary) + QStringLiteral(" install"));
    valet << notInstalled;

    EnvironmentCheck config = make(QStringLiteral("`config.json` was valid"), QStringLiteral("valet_json_invalid"));
    config.command = notLoaded(
        [](Container* c) {
            c->paths->detectComposerBinary();
            return c->valet->loadConfiguration();
        },
        [](Container* c) { return c->valet->config.has_value(); }, QStringLiteral("~/.config/valet/config.json"));
    valet << config;

    const QString servicesInfo = QStringLiteral("sudo ") + shellQuote(brew) + QStringLiteral(" services info dnsmasq --json");
    EnvironmentCheck services = make(QStringLiteral("`sudo %1 services info` JSON loaded").arg(brew), QStringLiteral("services_json_error"));
    services.command = [servicesInfo](Container* c) -> QCoro::Task<CheckResult> {
        const QString line = servicesInfo;
        const Probed probed = co_await probe(c, line);
        if (!probed.run)
            co_return CheckResult::couldNotRun(probed.failure);
        // Homebrew (or sudo) that fails says why, which is not that its JSON is broken.
        if (probed.run->process.exitCode != 0 || probed.run->process.terminatedBySignal)
            co_return CheckResult::couldNotRun(endedBadly(line, *probed.run));
        bool broken = false;
        try {
            HomebrewService::listFromJson(probed.run->output.out.toUtf8());
        } catch (...) {
            broken = true;
        }
        co_return broken;
    };
    valet << services;

    EnvironmentCheck which = make(QStringLiteral("`env: node` issue does not apply"), QStringLiteral("which_alias_issue"));
    which.command = [](Container* c) -> QCoro::Task<CheckResult> {
        const Probed probed = co_await probe(c, QStringLiteral("which node"));
        const bool applies = c->systemContext.architecture == QStringLiteral("x86_64") &&
                             c->filesystem->fileExists(QStringLiteral("/usr/local/bin/which"));
        if (!applies)
            co_return false;
        if (!probed.run)
            co_return CheckResult::couldNotRun(probed.failure);
        co_return probed.run->output.out.contains(QStringLiteral("env: node: No such file or directory"));
    };
    valet << which;

    // Herd is a macOS application; no other system runs it next to Valet.
    EnvironmentCheck herd = make(QStringLiteral("Herd is not running"), QStringLiteral("herd_running"));
    herd.command = [](Container*) -> QCoro::Task<CheckResult> { co_return false; };
    valet << herd;

    EnvironmentCheck composer = make(QStringLiteral("no global composer issues"), QStringLiteral("global_composer_platform_issues"));
    composer.command = probed(QStringLiteral("valet --version"), [](const ShellRun& run) {
        return run.output.out.contains(QStringLiteral("Composer detected issues in your platform"));
    });
    valet << composer;

    EnvironmentCheck versionKnown = make(QStringLiteral("`valet --version` was loaded"), QStringLiteral("valet_version_unknown"));
    versionKnown.command = notLoaded([](Container* c) { return c->valet->updateVersionNumber(); },
                                     [](Container* c) { return c->valet->version.has_value(); }, QStringLiteral("valet --version"));
    valet << versionKnown;

    EnvironmentCheck supported = make(QStringLiteral("valet version is supported"), QStringLiteral("valet_version_not_supported"));
    supported.command = [](Container* c) -> QCoro::Task<CheckResult> { co_return !supportedValetMajor(*c->valet); };
    valet << supported;

    return {
        EnvironmentCheckGroup{QStringLiteral("core"), [] { return true; }, core},
        EnvironmentCheckGroup{QStringLiteral("valet"), [container] { return container->valet->installed(); }, valet},
    };
}

#include "StartupChecks.moc"
