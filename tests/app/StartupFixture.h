#pragma once

#include "support/RunTask.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "app/AppDelegate.h"
#include "app/LaunchServices.h"
#include "app/ProcessExit.h"
#include "app/Startup.h"
#include "app/UpdateScheduling.h"
#include "core/Container.h"
#include "core/process/RunBlocking.h"
#include "php/installations/PhpEnvironments.h"
#include "core/process/ShellProtocol.h"
#include "core/testing/TestableShell.h"
#include "core/Log.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "onboarding/OnboardingWizard.h"

#include <QCoroTimer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace kwtest {

// Passes every line on to the machine's shell, notes the lines it had no answer for, and makes
// chosen lines time out as the real shell does.
class ForwardingShell : public ShellProtocol
{
public:
    explicit ForwardingShell(std::shared_ptr<ShellProtocol> inner) : m_inner(std::move(inner)) {}
    // The lines run so far, and those the machine had no answer for. Lines are noted from the
    // pool threads that run them, so these are copies taken under the lock.
    QStringList ran() const
    {
        std::scoped_lock lock(m_lock);
        return m_ran;
    }
    QStringList unanswered() const
    {
        std::scoped_lock lock(m_lock);
        return m_unanswered;
    }
    void clearRan()
    {
        std::scoped_lock lock(m_lock);
        m_ran.clear();
    }
    QStringList timingOut; // set before the run
    // Lines that end with the exit status and error output given, as a tool that fails does.
    struct Failure
    {
        int exitCode;
        QString err;
    };
    QHash<QString, Failure> failing; // set before the run

    QString PATH() override { return m_inner->PATH(); }
    QHash<QString, QString> exports() const override { return m_inner->exports(); }
    void setExports(const QHash<QString, QString>& exports) override { m_inner->setExports(exports); }
    ShellOutput sync(const QString& line) override { return note(line, m_inner->sync(line)); }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        const QString copy = line;
        const ShellOutput output = co_await m_inner->pipe(std::move(line));
        co_return note(copy, output);
    }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override
    {
        const QString copy = line;
        const ShellOutput output = co_await m_inner->pipe(std::move(line), timeout);
        co_return note(copy, output);
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        const QString copy = line;
        if (timingOut.contains(copy))
            throw ShellError(ShellError::Kind::timedOut);
        if (const auto failure = failing.constFind(copy); failure != failing.cend()) {
            ShellRun failed;
            failed.process.exitCode = failure->exitCode;
            failed.output.err = failure->err;
            note(copy, failed.output);
            co_return failed;
        }
        const ShellRun run = co_await m_inner->attach(std::move(line), std::move(handler), timeout);
        note(copy, run.output);
        co_return run;
    }
    QCoro::Task<> reloadEnvPath() override { return m_inner->reloadEnvPath(); }

private:
    ShellOutput note(const QString& line, const ShellOutput& output)
    {
        std::scoped_lock lock(m_lock);
        m_ran << line;
        if (output.err == TestableShell::noExpectedOutput)
            m_unanswered << line;
        return output;
    }
    std::shared_ptr<ShellProtocol> m_inner;
    mutable std::mutex m_lock;
    QStringList m_ran;
    QStringList m_unanswered;
};

// Thrown in place of ending the process, so a test sees the status.
struct ProcessEnded
{
    int status;
};

// Records the scheduled update check and the look for a finished update.
class RecordingUpdates : public UpdateScheduling
{
public:
    QStringList calls;
    QCoro::Task<> performScheduledCheck() override
    {
        calls << QStringLiteral("performScheduledCheck");
        co_return;
    }
    void checkIfUpdateWasPerformed() override { calls << QStringLiteral("checkIfUpdateWasPerformed"); }
};

// The launch steps as the program runs them, with a step that can be made slow.
class SlowableLaunchServices : public LaunchServices
{
public:
    int detectApplicationsDelayMs = 0;
    QCoro::Task<> detectApplications(Container* container) override
    {
        if (detectApplicationsDelayMs > 0) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(detectApplicationsDelayMs);
            co_await pause;
        }
        co_await LaunchServices::detectApplications(container);
    }

    // The doctor's first check runs on after ready; a test waits for it before its machine goes.
    int warningChecksRunning = 0;
    QCoro::Task<> checkWarnings(Container* container) override
    {
        ++warningChecksRunning;
        co_await LaunchServices::checkWarnings(container);
        --warningChecksRunning;
    }
};

// A start-up whose failed checks are answered from a script instead of the alert window, unless
// a test asks for the real alert.
class ScriptedStartup : public Startup
{
public:
    using Startup::Startup;
    std::deque<EnvironmentAlertOutcome> answers;
    QList<EnvironmentCheck> shown;
    bool realAlert = false;

    QCoro::Task<EnvironmentAlertOutcome> presentAlert(EnvironmentCheck check) override
    {
        if (realAlert)
            co_return co_await Startup::presentAlert(std::move(check));
        shown << check;
        EnvironmentAlertOutcome answer = EnvironmentAlertOutcome::shouldContinue;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

// The demo machine as the application's container, with every process-wide piece the start-up
// touches reset, alerts answered by the test and the process's end turned into an exception.
class StartupFixture : public ::testing::Test
{
protected:
    StartupFixture()
    {
        resetSharedServices();
        App::hasFinishedBooting = false;
        App::shared().deferredURL.reset();
        App::shared().shortcutHotkey.reset();
        Log::shared().setVerbosity(Log::Verbosity::info);
        ProcessExit::setHandlerForTesting([](int status) { throw ProcessEnded{status}; });
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request;
            int answer = KwAlert::firstButton;
            if (!alertAnswers.empty()) {
                answer = alertAnswers.front();
                alertAnswers.pop_front();
            }
            return answer;
        });
        updates = std::make_shared<RecordingUpdates>();
        UpdateScheduling::install(updates);
        launchServices = std::make_shared<SlowableLaunchServices>();
        LaunchServices::install(launchServices);
        WelcomeTourWindowController::setPresenter([this] { ++welcomeTours; });
        // The wizard's window is not shown here: it reports a skipped wizard at once.
        OnboardingWizardWindowController::setRunner(
            [](OnboardingFlow, bool) -> QCoro::Task<OnboardingWizardOutcome> { co_return OnboardingWizardOutcome::skipped; });
        container->bind(false, true);
        configuration = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
    }

    ~StartupFixture() override
    {
        EXPECT_TRUE(kwtest::spinUntil([] { return kwtest::abandonedTasksRunning() == 0; }, 60000));
        kwtest::spinUntil([this] { return launchServices->warningChecksRunning == 0; });
        waitUntilIdle();
        WelcomeTourWindowController::setPresenter({});
        OnboardingWizardWindowController::setRunner({});
        LaunchServices::install(nullptr);
        UpdateScheduling::install(nullptr);
        KwAlert::setPresenterForTesting({});
        ProcessExit::setHandlerForTesting({});
        Startup::startupTimeout = 30000ms;
        Log::shared().setVerbosity(Log::Verbosity::warning);
        App::hasFinishedBooting = false;
        App::shared().shortcutHotkey.reset();
        resetSharedServices();
    }

    // The process-wide pieces start and end each test empty; the Homebrew services go with the
    // test's container.
    static void resetSharedServices()
    {
        Stats::resetInMemoryStoreForTesting();
        MainMenu::resetForTesting();
    }

    // Waits until no work of the program is under way on the machine: no detection or reload,
    // nothing on the blocking pool. Only then may the machine be replaced or go away, since that
    // work reads the container's services.
    void waitUntilIdle()
    {
        kwtest::spinUntil([this] { return !container->phpEnvs->isBusy() && blockingPool().activeThreadCount() == 0; },
                          60000);
    }

    // Applies the (possibly changed) machine and runs the start-up cycle to its end.
    void boot()
    {
        TestableConfigurationLoader::apply(configuration, *container);
        AppDelegate::connectPhpEnvironments(*container);
        startup = std::make_unique<ScriptedStartup>(container);
        startup->answers = startupAnswers;
        runTask(startup->run());
    }

    // The status the process would have ended with while running the work; -1 when it did not end.
    // Work that ends the process from the event loop leaves its suspended start-up behind; it runs
    // on to its end, and the teardown waits for it before the machine goes.
    template <typename F> int endStatusOf(F work)
    {
        try {
            work();
        } catch (const ProcessEnded& ended) {
            return ended.status;
        }
        return -1;
    }

    void removeFile(const QString& path) { configuration.filesystem.remove(path); }
    void removeTree(const QString& prefix)
    {
        for (auto it = configuration.filesystem.begin(); it != configuration.filesystem.end();)
            it = it.key().startsWith(prefix) ? configuration.filesystem.erase(it) : std::next(it);
    }
    qsizetype count(const QString& prefix) const
    {
        qsizetype n = 0;
        for (const QString& line : log.lines())
            n += line.startsWith(prefix);
        return n;
    }
    qsizetype indexOf(const QString& text) const
    {
        const QStringList lines = log.lines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }

    std::shared_ptr<Container> container = std::make_shared<Container>();
    App::ScopedContainer scoped{container};
    TestableConfiguration configuration;
    std::unique_ptr<ScriptedStartup> startup;
    std::shared_ptr<RecordingUpdates> updates;
    std::shared_ptr<SlowableLaunchServices> launchServices;
    std::deque<EnvironmentAlertOutcome> startupAnswers;
    QList<KwAlertRequest> alerts;
    std::deque<int> alertAnswers;
    int welcomeTours = 0;
    Log::Capture log;
};

} // namespace kwtest
