/*
 * Carries out the primary action of a wizard step and reports the outcome as a Result with a run
 * state, output lines and, where the machine was probed, its progress. run() passes the kind to
 * dispatch(), which picks the routine and leaves exceptions to run(). Install steps stream their
 * output to the caller while also collecting it for a failed result. Commands that finish do not
 * make a step done: the routines that check completion ask the environment probe again.
 * Separately, a process-wide count tells whether the Valet installation is running, and
 * removeLeftoverSudoers() clears what an interrupted one left behind.
 */
#include "onboarding/wizard/OnboardingStepRunner.h"

#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/ErrorText.h"
#include "core/KarstwellError.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Localization.h"
#include "core/testing/TestableShell.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/OnboardingCommands.h"
#include "php/switching/ZshRunCommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// A plain int without a lock, so the objects that change it and the code that reads it must stay
// on one thread.
int& inFlightCount()
{
    static int count = 0;
    return count;
}

// Counts a step for as long as the object lives, so early returns and exceptions are covered too.
// Keep it a local variable: a copy would be subtracted without having been added.
struct InFlight
{
    InFlight() { ++inFlightCount(); }
    ~InFlight() { --inFlightCount(); }
};

OutputLine keyLine(const char* key)
{
    return OutputLine{QUuid::createUuid(), localized(QString::fromLatin1(key)), ShellStream::stdOut};
}

// The leading line break sets the message apart from command output that may not have ended its
// last line.
OutputLine notResolvedLine()
{
    return OutputLine{QUuid::createUuid(),
                      QStringLiteral("\n") +
                          localized(QStringLiteral("onboarding_wizard.output.step_not_resolved")),
                      ShellStream::stdErr};
}

OutputLine deniedLine()
{
    return OutputLine{QUuid::createUuid(),
                      QStringLiteral("\n") +
                          localized(QStringLiteral("onboarding_wizard.output.valet_admin_access_denied")),
                      ShellStream::stdErr};
}

// Needs a non-null pointer, because rethrowing an empty one is undefined. AlertableError is tried
// first so that its own description is used rather than the general error text.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AlertableError& e) {
        return e.descriptionText();
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Only a refusal by the user gives true; other kinds of AdminPrivilegeError and all other
// exceptions count as ordinary failures.
bool isDenied(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AdminPrivilegeError& e) {
        return e.kind == AdminPrivilegeError::Kind::userDenied;
    } catch (...) {
        return false;
    }
}

OutputLine failureLine(const std::exception_ptr& error)
{
    if (isDenied(error))
        return deniedLine();
    return OutputLine{QUuid::createUuid(), QStringLiteral("\nError: ") + describe(error),
                      ShellStream::stdErr};
}

// Streamed lines arrive on the shell's reading side while the runner waits.
struct Collected
{
    std::mutex lock;
    QList<OutputLine> lines;

    void append(OutputLine line)
    {
        std::scoped_lock guard(lock);
        lines.append(std::move(line));
    }
    // Hands out a copy made under the lock, so a line arriving later cannot change a result
    // already being returned.
    QList<OutputLine> copy()
    {
        std::scoped_lock guard(lock);
        return lines;
    }
};

// Every streamed chunk becomes a line, collected and then passed on.
ShellOutputHandler collecting(const std::shared_ptr<Collected>& collected,
                              const std::function<void(const OutputLine&)>* receiver)
{
    // Copies the receiver, so the handler does not depend on the caller's function staying alive.
    // A null receiver leaves this empty, and lines are then just collected.
    std::function<void(const OutputLine&)> onOutput = receiver ? *receiver : nullptr;
    return [collected, onOutput](const QString& chunk, ShellStream stream) {
        OutputLine output{QUuid::createUuid(), chunk, stream};
        // The same line, with the same id, goes into the collection and to the receiver. The lock
        // is released before the receiver runs, so a slow receiver does not block copy().
        collected->append(output);
        if (onOutput)
            onOutput(output);
    };
}

} // namespace

// The command removeLeftoverSudoers() runs, with sudo in front so that a user can enter it in a
// terminal.
QString OnboardingStepRunner::manualCleanupLine()
{
    return QStringLiteral("sudo ") + OnboardingCommands::removeTemporarySudoers();
}

// Returns a reference, so assigning to it replaces the copy action for the whole process. The
// default does nothing when no QGuiApplication exists, because the cast then yields null.
std::function<void(const QString&)>& OnboardingStepRunner::copyToPasteboard()
{
    static std::function<void(const QString&)> copy = [](const QString& text) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            app->clipboard()->clear();
            app->clipboard()->setText(text);
        }
    };
    return copy;
}

// True while installValet() holds its InFlight object, including its Composer commands and the
// final probe. The PHP step and removeLeftoverSudoers() are not counted.
bool OnboardingStepRunner::privilegedStepInFlight()
{
    return inFlightCount() > 0;
}

QCoro::Task<OnboardingStepRunner::Result>
OnboardingStepRunner::run(OnboardingActionKind kind, std::function<void(const OutputLine&)> onOutput) const
{
    std::exception_ptr error;
    Result result;
    try {
        // The callback is a by-value parameter and lives in this coroutine's frame, so the pointer
        // stays valid for as long as dispatch() is awaited.
        result = co_await dispatch(kind, &onOutput);
    } catch (...) {
        error = std::current_exception();
    }
    // Reached by errors the routines do not handle themselves, such as one thrown by a probe.
    // Lines collected up to then are not part of this result; the receiver may already have seen
    // them.
    if (error)
        co_return Result{OnboardingRunState::failed, {failureLine(error)}, std::nullopt, std::nullopt};
    co_return result;
}

QCoro::Task<OnboardingStepRunner::Result> OnboardingStepRunner::dispatch(OnboardingActionKind kind,
                                                                         const OutputHandler* onOutput) const
{
    using K = OnboardingActionKind;
    {
        switch (kind) {
        case K::introduction:
        case K::ready:
            co_return Result{};
        case K::installDeveloperTools: {
            const ShellOutput output =
                co_await container->shell->pipe(QStringLiteral("/usr/bin/xcode-select --install"),
                                                OnboardingEnvironmentProbe::commandTimeout);
            // Whatever the command prints, the step ends up waiting, since the command just
            // requests the installation. Whether the tools are there is decided later by
            // awaitDeveloperTools.
            Result result{OnboardingRunState::waitingForManualCompletion, {}, std::nullopt, std::nullopt};
            if (!output.out.isEmpty())
                result.outputLines.append(OutputLine{QUuid::createUuid(), output.out, ShellStream::stdOut});
            if (!output.err.isEmpty())
                result.outputLines.append(OutputLine{QUuid::createUuid(), output.err, ShellStream::stdErr});
            result.outputLines.append(keyLine("onboarding_wizard.output.developer_tools_requested"));
            co_return result;
        }
        case K::awaitDeveloperTools:
            // Needs no PATH reload, as the probe calls xcode-select by its full path. Of the three
            // rechecks, this one also asks for an alert when the tools are still missing.
            co_return co_await recheck(
                false, [](const OnboardingProgress& p) { return p.developerToolsInstalled; },
                OnboardingAlertState::of(OnboardingAlertState::Kind::developerToolsIncomplete));
        case K::copyHomebrewCommand: {
            const QString line = OnboardingActionDescriptor::homebrewInstallLine();
            copyToPasteboard()(line);
            // The scripted machine of a test run can make Homebrew appear; the real shell never
            // runs the downloaded script.
            if (dynamic_cast<TestableShell*>(container->shell.get()))
                container->shell->sync(line);
            co_return Result{OnboardingRunState::waitingForManualCompletion,
                             {keyLine("onboarding_wizard.output.homebrew_command_copied")},
                             std::nullopt,
                             std::nullopt};
        }
        case K::awaitHomebrew:
            co_return co_await recheck(
                true, [](const OnboardingProgress& p) { return p.homebrewInstalled; }, std::nullopt);
        case K::fixPath:
            co_return co_await fixPath();
        case K::configurePathManually:
            co_return co_await recheck(
                true, [](const OnboardingProgress& p) { return p.pathConfigured; }, std::nullopt);
        case K::installPhpComposer:
            co_return co_await installPhpComposer(onOutput);
        case K::installValet:
            co_return co_await installValet(onOutput);
        }
    }
    co_return Result{};
}

// Probes the machine once and applies the given test. A pass returns idle with no lines; otherwise
// the step keeps waiting, with a message, the measured progress and the optional alert. The test
// is a plain function pointer, so it accepts only lambdas without captures.
QCoro::Task<OnboardingStepRunner::Result>
OnboardingStepRunner::recheck(bool reloadPath, bool (*done)(const OnboardingProgress&),
                              std::optional<OnboardingAlertState> alertWhenNot) const
{
    // Must come before the probe, or a PATH the user has just changed would still be judged by its
    // old value.
    if (reloadPath)
        co_await container->shell->reloadEnvPath();
    const OnboardingProgress progress = co_await probe.probe();
    if (done(progress))
        co_return Result{OnboardingRunState::idle, {}, progress, std::nullopt};
    co_return Result{
        OnboardingRunState::waitingForManualCompletion, {notResolvedLine()}, progress, alertWhenNot};
}

QCoro::Task<OnboardingStepRunner::Result> OnboardingStepRunner::fixPath() const
{
    QList<OutputLine> lines{keyLine("onboarding_wizard.output.path_updating")};
    ZshRunCommand zsh(container);
    // Each addition is awaited into its own variable before they are combined. Awaiting them
    // inside one && chain would skip the remaining lines after the first failure.
    bool allAdded =
        co_await zsh.addExportLine(QStringLiteral("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH"));
    const bool composerAdded =
        co_await zsh.addExportLine(QStringLiteral("export PATH=$HOME/bin:~/.composer/vendor/bin:$PATH"));
    const bool homebrewAdded = co_await zsh.addHomebrewToPath();
    allAdded = allAdded && composerAdded && homebrewAdded;
    co_await container->shell->reloadEnvPath();
    const OnboardingProgress progress = co_await probe.probe();
    // The measured PATH outweighs the additions: if it is right, the step is done even when one of
    // them reported false.
    if (progress.pathConfigured)
        co_return Result{OnboardingRunState::idle, {}, progress, std::nullopt};
    // When all three additions succeeded but the PATH still looks wrong, the user is told to
    // reopen the shell. If, say, the Composer line failed and the others worked, the general
    // message appears instead.
    lines.append(allAdded ? keyLine("onboarding_wizard.output.path_reopen_shell") : notResolvedLine());
    co_return Result{OnboardingRunState::waitingForManualCompletion, lines, progress, std::nullopt};
}

QCoro::Task<OnboardingStepRunner::Result>
OnboardingStepRunner::installPhpComposer(const OutputHandler* onOutput) const
{
    const QString brew = shellQuote(container->paths->binPath() + QStringLiteral("/brew"));
    BrewDiagnostics diagnostics(container);
    const bool trust = co_await diagnostics.checkTapTrustSupport();
    QStringList commands;
    // With trust support the order is tap, trust, tap, trust, then the installation; without it,
    // tap, tap, installation. Each tap has to be added before it is trusted, and both before
    // anything is installed.
    for (const char* tap : {"mirelkin/php", "mirelkin/extensions"}) {
        commands.append(brew + QStringLiteral(" tap ") + QString::fromLatin1(tap));
        if (trust)
            commands.append(brew + QStringLiteral(" trust --tap ") + QString::fromLatin1(tap));
    }
    commands.append(
        OnboardingCommands::installPhpAndComposer(container->paths->binPath() + QStringLiteral("/brew")));

    // Shared with the stream handlers, so the collection stays alive for as long as a handler
    // still refers to it.
    auto collected = std::make_shared<Collected>();
    for (const QString& line : commands) {
        std::exception_ptr error;
        try {
            const ShellOutputHandler handler = collecting(collected, onOutput);
            co_await container->shell->attach(line, handler, streamedTimeout);
        } catch (...) {
            error = std::current_exception();
        }
        // The first failing command ends the step, since the later ones build on it. The failure
        // line goes after the output collected so far, and no probe is made.
        if (error) {
            collected->append(failureLine(error));
            co_return Result{OnboardingRunState::failed, collected->copy(), std::nullopt, std::nullopt};
        }
    }
    const OnboardingProgress progress = co_await probe.probe();
    // Both must be found. If the commands ran without an error but, for example, Composer is
    // missing, the step fails yet still returns the measured progress.
    if (progress.phpInstalled && progress.composerInstalled)
        co_return Result{OnboardingRunState::idle, {}, progress, std::nullopt};
    collected->append(notResolvedLine());
    co_return Result{OnboardingRunState::failed, collected->copy(), progress, std::nullopt};
}

QCoro::Task<OnboardingStepRunner::Result>
OnboardingStepRunner::installValet(const OutputHandler* onOutput) const
{
    Paths& paths = *container->paths;
    // Refreshes the location first, because Composer may have been installed by the previous step.
    // If none is found, the bare name is used and left for the shell to look up on the PATH.
    paths.detectComposerBinary();
    const QString composer = paths.composer().value_or(QStringLiteral("composer"));
    const QString brew = paths.binPath() + QStringLiteral("/brew");
    const QString valet = paths.homePath() + QStringLiteral("/.composer/vendor/bin/valet");

    const QString rootScript = OnboardingCommands::valetAsAdministrator(
        valet, {QStringLiteral("install"), QStringLiteral("trust")}, paths.homePath(), paths.binPath());

    // The whole step counts as privileged: closing the wizard or quitting waits for its end.
    const InFlight inFlight;
    // Composer and Homebrew run as the user; nothing of the user's runs while root is granted.
    auto collected = std::make_shared<Collected>();
    std::exception_ptr error;
    // Stops at the first error, and the check below then skips the root script, so no approval is
    // asked for after a failed installation.
    for (const QString& line : OnboardingCommands::installValet(composer, brew)) {
        try {
            const ShellOutputHandler handler = collecting(collected, onOutput);
            co_await container->shell->attach(line, handler, streamedTimeout);
        } catch (...) {
            error = std::current_exception();
            break;
        }
    }
    // Then `valet install` and `valet trust` in one root script, asked for once, on the one
    // administrator road (it checks Valet's path from "/" before and after the approval).
    if (!error) {
        try {
            const QString output = co_await PrivilegedCommandRunner::runIn(
                container, rootScript, PrivilegedCommandReason::onboardingValetInstall);
            // The script's output arrives in one piece after it has ended. Sending it through the
            // same handler places it after the streamed lines, both in the collection and at the
            // receiver.
            if (!output.isEmpty()) {
                const ShellOutputHandler handler = collecting(collected, onOutput);
                handler(output, ShellStream::stdOut);
            }
        } catch (...) {
            error = std::current_exception();
        }
    }

    // Handles both phases. If the user refuses the approval, the result holds the earlier Composer
    // and Homebrew output followed by the access-denied line.
    if (error) {
        collected->append(failureLine(error));
        co_return Result{OnboardingRunState::failed, collected->copy(), std::nullopt, std::nullopt};
    }
    const OnboardingProgress progress = co_await probe.probe();
    // Being installed is not enough: the sudoers fragments must also name the current bin folder,
    // or the step fails with the general message.
    if (progress.valetInstalled && progress.valetTrusted)
        co_return Result{OnboardingRunState::idle, {}, progress, std::nullopt};
    collected->append(notResolvedLine());
    co_return Result{OnboardingRunState::failed, collected->copy(), progress, std::nullopt};
}

// Gives true when an entry was found and its removal ended without an exception. False means
// either that there was nothing to remove or that the removal failed; the log tells the two apart.
// The container must stay alive until the task has finished.
QCoro::Task<bool> OnboardingStepRunner::removeLeftoverSudoers(Container* container)
{
    if (!OnboardingCommands::hasLeftoverSudoers(*container->filesystem))
        co_return false;
    Log::warn(QStringLiteral(
        "A temporary Valet sudoers entry of an interrupted onboarding is still there; removing it."));
    try {
        co_await container->privilegedCommandRunner->run(
            OnboardingCommands::removeTemporarySudoers(),
            PrivilegedCommandReason::onboardingValetTemporarySudoersCleanup);
    } catch (...) {
        // The current exception exists only inside this handler, so it has to be described here.
        // The failure is logged and not thrown on to the caller.
        Log::warn(QStringLiteral("Failed to remove temporary Valet sudoers entry: ") +
                  describe(std::current_exception()));
        co_return false;
    }
    co_return true;
}
