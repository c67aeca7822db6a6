#pragma once

#include "core/Durations.h"
#include "app/EnvironmentCheck.h"
#include "onboarding/OnboardingWizard.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>

class Container;

// Drives the program from "launched" to "ready to serve": the onboarding decision, the
// environment checks under a watchdog, the launch steps, ready, and the tasks after launch.
class Startup : public QObject
{
    Q_OBJECT
public:
    enum class OnboardingDisposition { wizard, normal };
    static QString dispositionName(OnboardingDisposition disposition);

    enum class EnvironmentProbeStep : std::uint8_t {
        developerTools = 0, homebrew = 1, php = 2, composer = 3, nginx = 4, dnsmasq = 5, valet = 6,
    };
    struct ProbeResult
    {
        std::optional<QString> path;
        bool found = false;
    };

    explicit Startup(std::shared_ptr<Container> container);
    ~Startup() override;

    std::shared_ptr<Container> container;

    // Creates a Startup over the container and runs the cycle until ready (or the process ends).
    static QCoro::Task<> boot(std::shared_ptr<Container> container);
    // The cycle on this object: onboarding, checks, then launch or the cannot-start alert, again.
    QCoro::Task<> run();

    QCoro::Task<> runOnboardingFlow();
    // Runs every check group; false as soon as the user asks to retry the start-up.
    virtual QCoro::Task<bool> checkEnvironment();
    QCoro::Task<> launch();
    void showCannotStartAlert();
    QCoro::Task<> performPostLaunchTasks();

    // The check list, built anew on every call over the application's container.
    static QList<EnvironmentCheckGroup> checkGroups();
    // Shows a failed check and returns what the user decided.
    virtual QCoro::Task<EnvironmentAlertOutcome> presentAlert(EnvironmentCheck check);

    // The watchdog: a one-shot timer armed when the checks start and stopped at ready.
    void startStartupTimer();
    void stopStartupTimer();
    void showStartupTimeoutAlert();
    static QPointer<QTimer> startupTimer;
    static std::optional<QDateTime> startupTimerStartedAt;
    // For tests: the watchdog's delay (30 seconds).
    static inline std::chrono::milliseconds startupTimeout = 30000ms;

    // Onboarding disposition and the environment probes.
    QCoro::Task<OnboardingDisposition> determineOnboardingDisposition();
    static QCoro::Task<ProbeResult> probeOnboardingStep(EnvironmentProbeStep step, Container* container);
    static QCoro::Task<ProbeResult> developerToolsInstalled(Container* container);
    static QCoro::Task<ProbeResult> phpBinaryAvailable(Container* container);
    // Brings Valet's state up to date after the Valet-only wizard installed it.
    QCoro::Task<> reloadValetAfterOnboarding();
    void recheckWarnings();

    // The help page the time-out alert's help button opens (a setting).
    static QUrl startupHelpPage();

    // How long one start-up probe may take before it counts as the problem being present.
    static inline Seconds probeTimeout = 20s;

    // For tests and the delegate: called at ready (after the deferred URL) and after launch.
    std::function<void()> onReady;

private:
    bool m_launched = false;
};
