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

// Runs a probe line with the start-up time-out; nothing when it timed out or could not run, which
// every caller counts as the problem being present.
QCoro::Task<std::optional<ShellOutput>> probe(Container* container, QString line)
{
    // No co_return inside the try block: this compiler mishandles it there.
    std::optional<ShellOutput> result;
    try {
        const ShellRun run = co_await container->shell->attach(std::move(line), ShellOutputHandler(),
                                                               Startup::probeTimeout);
        result = run.output;
    } catch (...) {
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

using CheckCommand = std::function<QCoro::Task<bool>(Container*)>;
using OutputTest = std::function<bool(const std::optional<ShellOutput>&)>;

QCoro::Task<bool> probeShows(Container* container, QString line, OutputTest present)
{
    const std::optional<ShellOutput> output = co_await probe(container, std::move(line));
    co_return present(output);
}

// The problem is present when the probe line's output (nothing when it timed out) passes the test.
CheckCommand probed(QString line, OutputTest present)
{
    return [line, present](Container* container) { return probeShows(container, line, present); };
}

QCoro::Task<bool> loadFails(Container* container, std::function<QCoro::Task<>(Container*)> load,
                            std::function<bool(Container*)> loaded)
{
    const bool inTime = co_await finishesInTime(load(container));
    co_return !inTime || !loaded(container);
}

// The problem is present when the load does not end within the probe time-out or leaves nothing.
CheckCommand notLoaded(std::function<QCoro::Task<>(Container*)> load, std::function<bool(Container*)> loaded)
{
    return [load, loaded](Container* container) { return loadFails(container, load, loaded); };
}

CheckCommand missingFile(QString path)
{
    return [path](Container* c) -> QCoro::Task<bool> { co_return !c->filesystem->fileExists(path); };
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
    check.command = [probe, steps, finalSteps](Container* c) -> QCoro::Task<bool> {
        // Copied before the first wait: the lambda may be gone by then.
        const auto present = probe;
        const auto decided = steps;
        const QStringList last = finalSteps;
        const bool failing = co_await present(c);
        if (failing) {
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
    check.command = probed(QStringLiteral("cat ") + file, [expected](const std::optional<ShellOutput>& output) {
        return !output || !output->out.contains(expected);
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
    phpOpt.command = probed(listOpt, [](const std::optional<ShellOutput>& output) {
        return !output || !output->out.contains(QStringLiteral("php"));
    });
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
    dyld.command = [phpVersionLine](Container* c) -> QCoro::Task<bool> {
        const QString line = phpVersionLine;
        if (!c->phpEnvs->currentInstall()) {
            // Named before it is handed on: g++ 12 destroys a temporary inside co_await twice.
            std::shared_ptr<ActivePhpInstallation> linked = co_await ActivePhpInstallation::load(c);
            c->phpEnvs->setCurrentInstall(std::move(linked));
        }
        const std::optional<ShellOutput> output = co_await probe(c, line);
        if (!output)
            co_return true;
        co_return output->err.contains(QStringLiteral("Library not loaded")) && c->phpEnvs->currentInstall() != nullptr;
    };
    tapRepair(dyld, paths, trustKnown, {QStringLiteral("reinstall mirelkin/php/php"), QStringLiteral("link php")});
    core << dyld;

    EnvironmentCheck brewInfo = make(QStringLiteral("`brew info php --json` could parse valid JSON"), QStringLiteral("php_brew_info_invalid"));
    brewInfo.command = [](Container* c) -> QCoro::Task<bool> {
        // Each wait is its own statement: g++ 12 mishandles a co_await inside a condition.
        const bool tapsInTime = co_await finishesInTime(BrewDiagnostics::of(c).loadInstalledTaps());
        bool packageInTime = false;
        if (tapsInTime)
            packageInTime = co_await finishesInTime(loadPhpFormulaPackage(c->phpEnvs.get()));
        co_return !packageInTime || !c->phpEnvs->homebrewPackage().has_value();
    };
    core << brewInfo;

    EnvironmentCheck alias = make(QStringLiteral("`brew` alias is not nil and valid"), QStringLiteral("could_not_determine_alias"));
    alias.command = notLoaded([](Container* c) { return c->phpEnvs->determinePhpAlias(); },
                              [](Container* c) { return c->phpEnvs->brewPhpAlias().has_value(); });
    streamedRepair(alias, shellQuote(brew) + QStringLiteral(" update"));
    core << alias;

    QList<EnvironmentCheck> valet;
    const QString valetBinary = bin + QStringLiteral("/valet");

    EnvironmentCheck executable = make(QStringLiteral("`valet` binary exists"), QStringLiteral("valet_executable"));
    executable.descriptionText = executable.descriptionText.arg(valetBinary);
    executable.command = [valetBinary](Container* c) -> QCoro::Task<bool> {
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
    notInstalled.command = [](Container* c) -> QCoro::Task<bool> {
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
        [](Container* c) { return c->valet->config.has_value(); });
    valet << config;

    const QString servicesInfo = QStringLiteral("sudo ") + shellQuote(brew) + QStringLiteral(" services info dnsmasq --json");
    EnvironmentCheck services = make(QStringLiteral("`sudo %1 services info` JSON loaded").arg(brew), QStringLiteral("services_json_error"));
    services.command = probed(servicesInfo, [](const std::optional<ShellOutput>& output) {
        if (!output)
            return true;
        try {
            HomebrewService::listFromJson(output->out.toUtf8());
        } catch (...) {
            return true;
        }
        return false;
    });
    valet << services;

    EnvironmentCheck which = make(QStringLiteral("`env: node` issue does not apply"), QStringLiteral("which_alias_issue"));
    which.command = [](Container* c) -> QCoro::Task<bool> {
        const auto output = co_await probe(c, QStringLiteral("which node"));
        co_return c->systemContext.architecture == QStringLiteral("x86_64") &&
            c->filesystem->fileExists(QStringLiteral("/usr/local/bin/which")) && output &&
            output->out.contains(QStringLiteral("env: node: No such file or directory"));
    };
    valet << which;

    // Herd is a macOS application; no other system runs it next to Valet.
    EnvironmentCheck herd = make(QStringLiteral("Herd is not running"), QStringLiteral("herd_running"));
    herd.command = [](Container*) -> QCoro::Task<bool> { co_return false; };
    valet << herd;

    EnvironmentCheck composer = make(QStringLiteral("no global composer issues"), QStringLiteral("global_composer_platform_issues"));
    composer.command = probed(QStringLiteral("valet --version"), [](const std::optional<ShellOutput>& output) {
        return !output || output->out.contains(QStringLiteral("Composer detected issues in your platform"));
    });
    valet << composer;

    EnvironmentCheck versionKnown = make(QStringLiteral("`valet --version` was loaded"), QStringLiteral("valet_version_unknown"));
    versionKnown.command = notLoaded([](Container* c) { return c->valet->updateVersionNumber(); },
                                     [](Container* c) { return c->valet->version.has_value(); });
    valet << versionKnown;

    EnvironmentCheck supported = make(QStringLiteral("valet version is supported"), QStringLiteral("valet_version_not_supported"));
    supported.command = [](Container* c) -> QCoro::Task<bool> { co_return !supportedValetMajor(*c->valet); };
    valet << supported;

    return {
        EnvironmentCheckGroup{QStringLiteral("core"), [] { return true; }, core},
        EnvironmentCheckGroup{QStringLiteral("valet"), [container] { return container->valet->installed(); }, valet},
    };
}

#include "StartupChecks.moc"
