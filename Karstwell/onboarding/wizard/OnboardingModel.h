#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class Container;

// The wizard's steps, in the order they are shown; the number a user sees is the position, 1 to 5
// for the five real steps (the introduction has none).
enum class OnboardingStep
{
    introduction,
    developerTools,
    homebrew,
    phpComposer,
    valet,
    ready
};
// 1 to 5, nothing for the introduction.
std::optional<int> onboardingStepNumber(OnboardingStep step);

// What the machine has, as the environment probe measured it.
struct OnboardingProgress
{
    bool developerToolsInstalled = false;
    bool homebrewInstalled = false;
    bool pathConfigured = false;
    bool phpInstalled = false;
    bool composerInstalled = false;
    bool valetInstalled = false;
    bool valetTrusted = false;

    bool operator==(const OnboardingProgress&) const = default;
    // Each flag or-ed with the other's.
    OnboardingProgress orWith(const OnboardingProgress& other) const;
};

// The state of the current step's primary action.
enum class OnboardingRunState
{
    idle,
    running,
    waitingForManualCompletion,
    failed
};

// An alert the wizard asks for.
struct OnboardingAlertState
{
    enum class Kind
    {
        valetSudoersCleanupFailed,
        skipConfirmation,
        skipValetConfirmation,
        developerToolsIncomplete
    };
    Kind kind = Kind::skipConfirmation;
    // The removal command of valetSudoersCleanupFailed.
    QString command;

    static OnboardingAlertState cleanupFailed(QString command)
    {
        return {Kind::valetSudoersCleanupFailed, std::move(command)};
    }
    static OnboardingAlertState of(Kind kind) { return {kind, {}}; }
    bool operator==(const OnboardingAlertState&) const = default;
};

// What the primary button of the current step does.
enum class OnboardingActionKind
{
    introduction,
    installDeveloperTools,
    awaitDeveloperTools,
    copyHomebrewCommand,
    awaitHomebrew,
    fixPath,
    configurePathManually,
    installPhpComposer,
    installValet,
    ready,
};

// Shell lines shown for copying, under a title.
struct OnboardingCommandBlock
{
    QString title;
    QStringList lines;
    bool operator==(const OnboardingCommandBlock&) const = default;
};

// The fixed description of one action kind; the texts are looked up when it is built.
struct OnboardingActionDescriptor
{
    QString detailTitle;
    QString detailDescription;
    QString primaryButtonTitle;
    std::optional<QUrl> learnMoreLink;
    std::optional<OnboardingCommandBlock> commandBlock;
    // The last meaningful output line is shown as a one-line banner instead of a terminal.
    bool usesStatusBanner = false;
    // The output is shown as a terminal while the action runs or after it failed.
    bool showsTerminalOutputWhenRunning = false;

    // The container is read only for the manual PATH instructions.
    static OnboardingActionDescriptor forKind(OnboardingActionKind kind, const Container& container);
    // The three export lines a user adds by hand.
    static QStringList manualPathLines(const Container& container);
    // The line that fetches Homebrew's installation script and runs it.
    static QString homebrewInstallLine();
};

// One row of the introduction checklist, before its completion is known.
struct IntroductionItemDescriptor
{
    OnboardingStep step;
    QString title;
    QString description;
    static QList<IntroductionItemDescriptor> all();
};

// Where a wizard run starts and which flags it shows as done whatever the probe says.
struct OnboardingFlowDefinition
{
    OnboardingStep entryStep = OnboardingStep::introduction;
    OnboardingProgress displayBaseline;

    // Opened by the start-up when the machine is not ready: every step, from the introduction.
    static OnboardingFlowDefinition fullSetup();
    // Opened from the status menu to install Valet.
    static OnboardingFlowDefinition valetInstall();
    bool operator==(const OnboardingFlowDefinition&) const = default;
};
