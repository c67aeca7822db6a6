/*
 * Checks the onboarding wizard from the bottom up: the description of an action, the probe that
 * measures the machine, the runner that carries out one step, and the view model that picks the
 * current step. Most tests prepare a fresh OnboardingMachine, run the asynchronous work to its end
 * with runTask, and then compare the result with the shell lines and administrator requests the
 * machine recorded. Commands get scripted answers, so a test sets up the state a step is meant to
 * find before it runs that step. Objects built on a machine keep using its container, so changes
 * made to the container between two calls are seen by the second call.
 */
#include "OnboardingMachine.h"

#include "onboarding/wizard/OnboardingEnvironmentProbe.h"
#include "onboarding/wizard/OnboardingModel.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"

#include <gtest/gtest.h>

using namespace kwtest;
using K = OnboardingActionKind;

// ---- the flow model

TEST(OnboardingDescriptors, EachKindHasItsBannerTerminalAndLink)
{
    OnboardingMachine machine;
    // The link and block columns record only whether the optional is set; the contents of command
    // blocks are compared separately.
    struct Row
    {
        K kind;
        bool banner, terminal, link, block;
    };
    const QList<Row> rows{{K::introduction, false, false, false, false},
                          {K::installDeveloperTools, false, false, true, false},
                          {K::awaitDeveloperTools, true, false, true, false},
                          {K::copyHomebrewCommand, true, false, true, true},
                          {K::awaitHomebrew, true, false, true, true},
                          {K::fixPath, false, false, false, false},
                          {K::configurePathManually, true, false, false, true},
                          {K::installPhpComposer, false, true, false, false},
                          {K::installValet, false, true, false, false},
                          {K::ready, false, false, false, false}};
    for (const Row& row : rows) {
        const auto d = OnboardingActionDescriptor::forKind(row.kind, *machine.container);
        // Adds the number of the kind to a failure message, since the expectations are the same
        // source lines for each row.
        SCOPED_TRACE(static_cast<int>(row.kind));
        EXPECT_EQ(d.usesStatusBanner, row.banner);
        EXPECT_EQ(d.showsTerminalOutputWhenRunning, row.terminal);
        EXPECT_EQ(d.learnMoreLink.has_value(), row.link);
        EXPECT_EQ(d.commandBlock.has_value(), row.block);
    }
    // Compares the two optionals as wholes, so the waiting page has to show the very command the
    // copy page offered, not just some command.
    EXPECT_EQ(OnboardingActionDescriptor::forKind(K::copyHomebrewCommand, *machine.container).commandBlock,
              OnboardingActionDescriptor::forKind(K::awaitHomebrew, *machine.container).commandBlock);
}

TEST(OnboardingDescriptors, ManualPathNamesTheShellAndTheThreeExports)
{
    InMemoryMachine plain;
    // The shell is fixed when the Container is constructed, so this test builds its own and
    // borrows just the file system of the plain machine.
    auto bash = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/bash"));
    bash->filesystem = plain.fs;
    // Paths receives the raw container pointer, so it is made after the file system is in place
    // and depends on that container staying alive.
    bash->paths = std::make_shared<Paths>(bash.get());
    const auto d = OnboardingActionDescriptor::forKind(K::configurePathManually, *bash);
    EXPECT_TRUE(d.detailDescription.contains(QStringLiteral("/bin/bash")))
        << d.detailDescription.toStdString();
    // Comparing the list also fixes the order. Each line ends in $PATH, which keeps the earlier
    // entries; without it, sourcing the lines would drop the system directories.
    EXPECT_EQ(d.commandBlock->lines,
              (QStringList{QStringLiteral("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH"),
                           QStringLiteral("export PATH=$HOME/bin:~/.composer/vendor/bin:$PATH"),
                           QStringLiteral("export PATH=$HOME/bin:/opt/homebrew/bin:$PATH")}));
}

TEST(OnboardingDescriptors, HomebrewLineUsesTheFixedHttpsInstaller)
{
    // The inner double quotes pass the downloaded text to bash -c as a single argument. With -f,
    // curl fails on an HTTP error instead of printing the error page, which would otherwise be
    // executed as a script.
    EXPECT_EQ(OnboardingActionDescriptor::homebrewInstallLine(),
              QStringLiteral("/bin/bash -c \"$(curl -fsSL "
                             "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\""));
}

// ---- the probe

TEST(OnboardingProbe, MeasuresEachFactOnItsOwn)
{
    {
        OnboardingMachine machine;
        const OnboardingProgress p = runTask(OnboardingEnvironmentProbe(machine.container.get()).probe());
        // Comparing with a value-initialised progress covers the whole struct at once, so no fact
        // may be reported on a bare machine.
        EXPECT_EQ(p, OnboardingProgress{});
    }
    {
        OnboardingMachine machine;
        machine.installEverything();
        const OnboardingProgress p = runTask(OnboardingEnvironmentProbe(machine.container.get()).probe());
        // These flags are positional. Reordering the fields of OnboardingProgress would change the
        // meaning of this list and of the two lists in the last test without a compile error.
        EXPECT_EQ(p, (OnboardingProgress{true, true, true, true, true, true, true}));
    }
    {
        // Valet's executable without its configuration folder; trust named by another path;
        // xcode-select printing a warning; PHP installed but not linked.
        OnboardingMachine machine;
        machine.fs->write(QStringLiteral("/Users/jane/.composer/vendor/bin/valet"), QString(), true);
        // The brew fragment names the expected program, while the Valet fragment below names the
        // copy in the Composer folder. One fitting fragment is not enough, so valetTrusted has to
        // stay false.
        machine.recorder->answer(QStringLiteral("cat /private/etc/sudoers.d/brew"),
                                 QStringLiteral("/opt/homebrew/bin/brew"));
        machine.recorder->answer(QStringLiteral("cat /private/etc/sudoers.d/valet"),
                                 QStringLiteral("/Users/jane/.composer/vendor/bin/valet"));
        // The answer carries both a path and a warning. The false expected for
        // developerToolsInstalled shows that a printed path alone does not settle the matter.
        machine.recorder->answer(QStringLiteral("/usr/bin/xcode-select -p"),
                                 QStringLiteral("/Library/Developer\n"),
                                 QStringLiteral("warning: something"));
        machine.recorder->answer(QStringLiteral("ls '/opt/homebrew/opt' | grep php"),
                                 QStringLiteral("php@8.3\n"));
        // The result is a snapshot taken under the macOS layout. The later checks on p still
        // describe this measurement, although the layout changes in between.
        const OnboardingProgress p = runTask(OnboardingEnvironmentProbe(machine.container.get()).probe());
        EXPECT_FALSE(p.valetInstalled);
        EXPECT_FALSE(p.valetTrusted);
        // On a Linux layout the same fragments live in /etc/sudoers.d, and Valet is trusted there.
        machine.container->systemContext.layout = platform::SystemLayout::gnuLinux;
        machine.recorder->answer(QStringLiteral("cat /etc/sudoers.d/brew"), QStringLiteral("/opt/homebrew/bin/brew"));
        machine.recorder->answer(QStringLiteral("cat /etc/sudoers.d/valet"), QStringLiteral("/opt/homebrew/bin/valet"));
        // A new probe on the same container has to read the layout again. The Composer path is
        // still the answer for the macOS fragment, so true can come only from the fragment under
        // /etc.
        EXPECT_TRUE(runTask(OnboardingEnvironmentProbe(machine.container.get()).probe()).valetTrusted);
        machine.container->systemContext.layout = platform::SystemLayout::macOS;
        EXPECT_FALSE(p.developerToolsInstalled);
        EXPECT_TRUE(p.phpInstalled);
        EXPECT_FALSE(p.composerInstalled);
    }
    {
        // Trust alone, without Valet installed, still counts as trusted.
        OnboardingMachine machine;
        machine.trustValet();
        const OnboardingProgress p = runTask(OnboardingEnvironmentProbe(machine.container.get()).probe());
        EXPECT_TRUE(p.valetTrusted);
        EXPECT_FALSE(p.valetInstalled);
    }
}

// ---- the step runner

TEST(OnboardingStepRunner, IntroductionAndReadyTouchNothing)
{
    OnboardingMachine machine;
    OnboardingStepRunner runner(machine.container.get());
    for (K kind : {K::introduction, K::ready}) {
        const auto r = runTask(runner.run(kind));
        EXPECT_EQ(r.state, OnboardingRunState::idle);
        EXPECT_TRUE(r.outputLines.isEmpty());
        // An unset progress means that no measurement was made, which differs from a measurement
        // that found nothing. The empty recorder below confirms that not even a probe command was
        // sent.
        EXPECT_FALSE(r.progress);
    }
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

TEST(OnboardingStepRunner, DeveloperToolsAndHomebrewHandOverToTheUser)
{
    OnboardingMachine machine;
    QString copied;
    // The accessor is static and its result can be assigned to, so a replacement is shared with
    // other tests. The previous function is kept to be put back at the end, because the lambda
    // refers to the local variable copied.
    auto previous = OnboardingStepRunner::copyToPasteboard();
    OnboardingStepRunner::copyToPasteboard() = [&copied](const QString& text) { copied = text; };
    OnboardingStepRunner runner(machine.container.get());

    // The command merely asks the system to begin an installation that the user completes, so
    // success here means waiting and not idle.
    auto r = runTask(runner.run(K::installDeveloperTools));
    EXPECT_EQ(r.state, OnboardingRunState::waitingForManualCompletion);
    EXPECT_TRUE(machine.recorder->lines().contains(QStringLiteral("/usr/bin/xcode-select --install")));
    EXPECT_EQ(texts(r.outputLines).last(),
              localized(QStringLiteral("onboarding_wizard.output.developer_tools_requested")));

    // Nothing was installed since the request, so the check finds the tools missing. The step
    // stays in the waiting state and adds an alert instead of failing.
    r = runTask(runner.run(K::awaitDeveloperTools));
    EXPECT_EQ(r.state, OnboardingRunState::waitingForManualCompletion);
    EXPECT_EQ(texts(r.outputLines), QStringList{notResolved()});
    ASSERT_TRUE(r.alertState);
    EXPECT_EQ(r.alertState->kind, OnboardingAlertState::Kind::developerToolsIncomplete);

    // Just the machine changes between the two calls. The same runner has to measure again, not
    // reuse what it found before.
    machine.installDeveloperTools();
    r = runTask(runner.run(K::awaitDeveloperTools));
    EXPECT_EQ(r.state, OnboardingRunState::idle);
    EXPECT_TRUE(r.progress->developerToolsInstalled);

    r = runTask(runner.run(K::copyHomebrewCommand));
    EXPECT_EQ(r.state, OnboardingRunState::waitingForManualCompletion);
    EXPECT_EQ(copied, OnboardingActionDescriptor::homebrewInstallLine());
    // The recording shell is not the scripted machine: the downloaded script is never run.
    EXPECT_FALSE(machine.recorder->lines().contains(copied));
    OnboardingStepRunner::copyToPasteboard() = previous;
}

TEST(OnboardingStepRunner, PhpAndComposerTapTrustAndInstall)
{
    // Covers a brew that knows the trust subcommand and one that does not. The scripted help text
    // is the only difference between the two rounds.
    for (bool trust : {false, true}) {
        OnboardingMachine machine;
        if (trust)
            machine.recorder->answer(QStringLiteral("'/opt/homebrew/bin/brew' help trust"),
                                     QStringLiteral("Usage: brew trust --tap"));
        // A recorded install changes nothing on the machine, so PHP and Composer are put there
        // beforehand for the step to find when it checks its result.
        machine.installPhp();
        machine.installComposer();
        // Forgets lines recorded during the set-up. The scripted answers have to survive this
        // call, since the help answer given above is still needed by the step.
        machine.recorder->clear();
        const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::installPhpComposer));
        QStringList streamed;
        // Keeps the lines that change something and leaves out queries. The blank after --tap
        // matters: "help trust" does not match, while "trust --tap mirelkin/php" does.
        for (const QString& line : machine.recorder->lines())
            if (line.contains(QStringLiteral(" tap ")) || line.contains(QStringLiteral(" install ")) ||
                line.contains(QStringLiteral("trust --tap ")))
                streamed << line;
        // Each tap is trusted directly after it is added and before the next command, and the
        // install comes last. That gives five lines with trust support and three without.
        QStringList expected{QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/php")};
        if (trust)
            expected << QStringLiteral("'/opt/homebrew/bin/brew' trust --tap mirelkin/php");
        expected << QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/extensions");
        if (trust)
            expected << QStringLiteral("'/opt/homebrew/bin/brew' trust --tap mirelkin/extensions");
        // Both installs form one shell line. The && means Composer is attempted only once PHP has
        // been installed successfully.
        expected << QStringLiteral(
            "'/opt/homebrew/bin/brew' install mirelkin/php/php && '/opt/homebrew/bin/brew' install composer");
        EXPECT_EQ(streamed, expected);
        EXPECT_EQ(r.state, OnboardingRunState::idle);
        EXPECT_TRUE(r.outputLines.isEmpty());
    }
}

TEST(OnboardingStepRunner, PhpInstallThatTimesOutStopsWithTheError)
{
    OnboardingMachine machine;
    // One line of output arrives and then the command times out, as the last flag says. This shows
    // that output received before the time-out is kept.
    machine.recorder->answer(QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/php"),
                             RecordingShell::Answer{{QStringLiteral("Tapping...")}, {}, 0, true});
    QList<OutputLine> streamed;
    const auto r =
        runTask(OnboardingStepRunner(machine.container.get())
                    .run(K::installPhpComposer, [&streamed](const OutputLine& l) { streamed << l; }));
    // A failed step carries no progress, so a caller has to test the optional before reading it.
    EXPECT_EQ(r.state, OnboardingRunState::failed);
    EXPECT_FALSE(r.progress);
    EXPECT_EQ(texts(r.outputLines).first(), QStringLiteral("Tapping..."));
    EXPECT_TRUE(texts(r.outputLines).last().startsWith(QStringLiteral("\nError: ")));
    // The callback received just the command's own output. The closing error line is found in the
    // result alone, so a view that shows streamed lines still has to take the final list.
    EXPECT_EQ(texts(streamed), QStringList{QStringLiteral("Tapping...")});
    // The second tap was never sent, so the sequence ends at the first command that fails.
    EXPECT_FALSE(machine.recorder->lines().contains(
        QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/extensions")));
}

namespace {
// HOME and PATH are exported explicitly because a root shell would otherwise bring its own, and
// Valet would then work on the wrong home folder. Joining install and trust with && lets one
// prompt cover both and skips trust when install fails.
const QString valetRootScript =
    QStringLiteral("export HOME='/Users/jane' && export PATH='/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin' && "
                   "'/Users/jane/.composer/vendor/bin/valet' install && '/Users/jane/.composer/vendor/bin/valet' trust");
} // namespace

TEST(OnboardingStepRunner, ValetInstallsAsTheUserThenAsksOnceForInstallAndTrustWithNoGrant)
{
    OnboardingMachine machine;
    machine.installValet();
    machine.trustValet();
    const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::installValet));
    EXPECT_EQ(r.state, OnboardingRunState::idle);
    EXPECT_FALSE(r.alertState);
    // One prompt, for exactly Valet's two commands; no sudoers rule anywhere.
    EXPECT_EQ(machine.privileged->lines, QStringList{valetRootScript});
    EXPECT_EQ(machine.privileged->reasons, QList<PrivilegedCommandReason>{PrivilegedCommandReason::onboardingValetInstall});
    const QStringList lines = machine.recorder->lines();
    // Looks through the user's lines and the root lines together, so a sudoers rule could not slip
    // in on either side.
    for (const QString& line : lines + machine.privileged->lines)
        EXPECT_FALSE(line.contains(QStringLiteral("visudo")) || line.contains(QStringLiteral("NOPASSWD")) ||
                     line.contains(QStringLiteral("sudoers.d/karstwell")))
            << line.toStdString();
    // No Composer was found: the bare word runs. Valet itself never runs in the user's shell.
    const QStringList expected{QStringLiteral("'composer' global require laravel/valet"),
                               QStringLiteral("'/opt/homebrew/bin/brew' install dnsmasq nginx")};
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // Each pattern starts with the closing quote of an executable path. "'composer' global require
    // laravel/valet" therefore does not match, while a quoted valet program followed by install
    // would.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("valet' install")) || line.contains(QStringLiteral("valet' trust")))
            << line.toStdString();
    // This flag is static and so shared between runners. It has to be down again once the step has
    // ended, or later steps would appear to overlap with this one.
    EXPECT_FALSE(OnboardingStepRunner::privilegedStepInFlight());
}

TEST(OnboardingStepRunner, ValetPromptsDeniedOrFailing)
{
    {
        // The prompt denied: the step fails with the denial, after the user's own steps.
        OnboardingMachine machine;
        machine.privileged->denials = {true};
        const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::installValet));
        EXPECT_EQ(r.state, OnboardingRunState::failed);
        EXPECT_EQ(texts(r.outputLines).last(),
                  QStringLiteral("\n") + localized(QStringLiteral("onboarding_wizard.output.valet_admin_access_denied")));
        // The refused request is itself recorded, so a size of one means that the user was asked
        // once and not prompted again after saying no.
        EXPECT_EQ(machine.privileged->lines.size(), 1);
    }
    {
        // Approved, and then the root step did not run or failed: said in its own words, never as
        // a refused prompt.
        using Kind = AdminPrivilegeError::Kind;
        for (const AdminPrivilegeError& failure : {AdminPrivilegeError(Kind::notAuthorised), AdminPrivilegeError(Kind::programMissing),
                                                   AdminPrivilegeError(Kind::failedWithStatus, 127)}) {
            OnboardingMachine machine;
            machine.privileged->failure = failure;
            const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::installValet));
            EXPECT_EQ(r.state, OnboardingRunState::failed);
            // These failures use the general error prefix with the error's own description,
            // whereas a refusal has a localized message of its own.
            EXPECT_EQ(texts(r.outputLines).last(), QStringLiteral("\nError: ") + failure.descriptionText());
            EXPECT_FALSE(texts(r.outputLines).join(QString()).contains(
                localized(QStringLiteral("onboarding_wizard.output.valet_admin_access_denied"))));
        }
    }
    {
        // brew install times out: nothing is asked for.
        OnboardingMachine machine;
        machine.recorder->answer(QStringLiteral("'/opt/homebrew/bin/brew' install dnsmasq nginx"),
                                 RecordingShell::Answer{{}, {}, 0, true});
        const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::installValet));
        EXPECT_EQ(r.state, OnboardingRunState::failed);
        EXPECT_FALSE(r.progress);
        // The time-out hits a command run as the user. An empty list proves that the administrator
        // request is made only after that command has succeeded.
        EXPECT_TRUE(machine.privileged->lines.isEmpty());
    }
}

TEST(OnboardingStepRunner, AHomeWithABlankGoesToRootAsOneQuotedWord)
{
    // Both the blank and the semicolon have meaning to a shell. Unquoted, the path would run
    // /Users/ja with the argument ne, and then start a second command beginning with x/.composer,
    // all as root.
    auto fs = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/ja ne;x"));
    OnboardingMachine machine;
    machine.container->filesystem = fs;
    // The machine already had a Paths object built for its former file system. It is replaced
    // after the new one is set, so that the home folder comes from there.
    machine.container->paths = std::make_shared<Paths>(machine.container.get());
    runTask(OnboardingStepRunner(machine.container.get()).run(K::installValet));
    // Stops the test here if the count is wrong, because the next line indexes the list.
    ASSERT_EQ(machine.privileged->lines.size(), 1);
    EXPECT_TRUE(machine.privileged->lines[0].contains(QStringLiteral("'/Users/ja ne;x/.composer/vendor/bin/valet' install")));
}

TEST(OnboardingStepRunner, FixPathIsDoneWhenThePathIsConfiguredAfterReloading)
{
    OnboardingMachine machine;
    machine.configurePath();
    // The existing file holds none of the export lines, so each of the three counts as missing and
    // has to be added.
    machine.fs->write(QStringLiteral("/Users/jane/.zshrc"), QStringLiteral("# mine\n"), true);
    const auto r = runTask(OnboardingStepRunner(machine.container.get()).run(K::fixPath));
    EXPECT_EQ(r.state, OnboardingRunState::idle);
    EXPECT_TRUE(r.progress->pathConfigured);
    // The three lines were appended through the shell, each once.
    int appended = 0;
    // Each match adds one, and a line counts only if it holds both the export and the name of the
    // file. A missing or repeated append would move the total away from three.
    for (const QString& line : machine.recorder->lines())
        appended += line.contains(QStringLiteral("export PATH=$HOME/bin:")) &&
                    line.contains(QStringLiteral(".zshrc"));
    EXPECT_EQ(appended, 3);
}

// ---- the view model, for each probe outcome

namespace {
// Returns a model whose first probe has finished. The owner holds it, so callers do not delete it;
// they declare the owner after the machine, which destroys the model while its container still
// exists.
OnboardingWizardViewModel* loaded(OnboardingMachine& machine, OnboardingFlowDefinition flow, QObject* owner)
{
    auto* model = new OnboardingWizardViewModel(machine.container.get(), flow, owner);
    runTask(model->load());
    return model;
}
} // namespace

TEST(OnboardingWizardViewModel, LeadsToTheFirstMissingStep)
{
    // Step and kind are checked separately because one step can offer several actions: the
    // Homebrew step appears here both with the copy command and with the PATH fix.
    struct Case
    {
        const char* name;
        std::function<void(OnboardingMachine&)> setUp;
        OnboardingStep step;
        K kind;
    };
    const QList<Case> cases{
        {"no Homebrew", [](OnboardingMachine& m) { m.installDeveloperTools(); }, OnboardingStep::homebrew,
         K::copyHomebrewCommand},
        {"no PATH",
         [](OnboardingMachine& m) {
             m.installDeveloperTools();
             m.installHomebrew();
         },
         OnboardingStep::homebrew, K::fixPath},
        {"no PHP",
         [](OnboardingMachine& m) {
             m.installEverything();
             m.fs->remove(QStringLiteral("/opt/homebrew/bin/php"));
         },
         OnboardingStep::phpComposer, K::installPhpComposer},
        {"no Composer",
         [](OnboardingMachine& m) {
             m.installEverything();
             m.fs->remove(QStringLiteral("/opt/homebrew/bin/composer"));
         },
         OnboardingStep::phpComposer, K::installPhpComposer},
        {"no Valet",
         [](OnboardingMachine& m) {
             m.installEverything();
             m.fs->remove(QStringLiteral("/opt/homebrew/bin/valet"));
         },
         OnboardingStep::valet, K::installValet},
        {"Valet not trusted",
         [](OnboardingMachine& m) {
             m.installEverything();
             // Valet stays installed and just its sudoers answer becomes empty. The later answer
             // replaces the one from installEverything, and the wizard still goes to the Valet
             // step.
             m.recorder->answer(QStringLiteral("cat /private/etc/sudoers.d/valet"), QString());
         },
         OnboardingStep::valet, K::installValet},
        {"all present", [](OnboardingMachine& m) { m.installEverything(); }, OnboardingStep::ready, K::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingMachine machine;
        c.setUp(machine);
        QObject owner;
        auto* model = loaded(machine, OnboardingFlowDefinition::fullSetup(), &owner);
        // The full setup opens on the introduction even when nothing is missing, so the target
        // step shows only after the primary action.
        EXPECT_EQ(model->currentStep(), OnboardingStep::introduction);
        // One press goes straight to the first gap. With only Valet missing, the developer tools,
        // Homebrew and PHP steps are passed over.
        model->performPrimaryAction();
        EXPECT_EQ(model->currentStep(), c.step);
        EXPECT_EQ(model->currentActionKind(), c.kind);
    }
}

TEST(OnboardingWizardViewModel, NothingHappensBeforeTheFirstProbe)
{
    OnboardingMachine machine;
    OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::fullSetup());
    // Without load() there is no measurement to choose a step from, so the press is ignored and
    // does not even count the introduction as read.
    model.performPrimaryAction();
    EXPECT_FALSE(model.hasCompletedIntroduction());
    EXPECT_TRUE(model.viewState().primaryButtonDisabled);
    EXPECT_FALSE(model.viewState().focusTarget);
}

TEST(OnboardingWizardViewModel, BashNeverOffersTheAutomaticPathFix)
{
    OnboardingMachine machine;
    machine.container->systemContext.shell.configured = QStringLiteral("/bin/bash");
    machine.container->systemContext.shell.resolved = QStringLiteral("/bin/bash");
    machine.installDeveloperTools();
    machine.installHomebrew();
    QObject owner;
    // The valetInstall flow has no introduction to dismiss, so the action for the first gap is
    // current as soon as the model is loaded.
    auto* model = loaded(machine, OnboardingFlowDefinition::valetInstall(), &owner);
    EXPECT_EQ(model->currentActionKind(), K::configurePathManually);
    // A configured zsh that had to be replaced does not count either.
    machine.container->systemContext.shell.configured = QStringLiteral("/usr/local/bin/zsh");
    // The configured and resolved shells now differ, /usr/local/bin/zsh against /bin/zsh. The
    // answer has to follow without another load, so the shell is read at the time of the call.
    machine.container->systemContext.shell.resolved = QStringLiteral("/bin/zsh");
    EXPECT_FALSE(model->canConfigurePathAutomatically());
}

TEST(OnboardingWizardViewModel, WaitingTurnsTheActionIntoItsWaitingForm)
{
    OnboardingMachine machine;
    QObject owner;
    auto* model = loaded(machine, OnboardingFlowDefinition::valetInstall(), &owner);
    EXPECT_EQ(model->currentActionKind(), K::installDeveloperTools);
    // The call returns while the step is still under way. That is why the running state and the
    // disabled button can be checked before the event loop is spun.
    model->performPrimaryAction();
    EXPECT_EQ(model->state(), OnboardingRunState::running);
    EXPECT_TRUE(model->viewState().primaryButtonDisabled);
    spinUntil([&] { return model->state() != OnboardingRunState::running; }, 30000);
    // The tools are still missing, so the step is unchanged. The waiting state alone turns the
    // install action into the await action.
    EXPECT_EQ(model->currentActionKind(), K::awaitDeveloperTools);
    EXPECT_EQ(model->viewState().statusBanner->severity, OnboardingViewState::StatusBannerSeverity::info);
}

TEST(OnboardingWizardViewModel, SkippingValetEndsStandaloneAndLeavesValetsOwnRecord)
{
    OnboardingMachine machine;
    machine.installEverything();
    machine.fs->remove(QStringLiteral("/opt/homebrew/bin/valet"));
    // Valet's own record now says installed although its executable is gone. The two disagree on
    // purpose, so that a skip which cleared the record would be noticed.
    machine.container->valet->setInstalled(true);
    QObject owner;
    auto* model = loaded(machine, OnboardingFlowDefinition::valetInstall(), &owner);
    std::optional<OnboardingWizardOutcome> outcome;
    model->onComplete = [&outcome](OnboardingWizardOutcome o) { outcome = o; };
    EXPECT_TRUE(model->viewState().showsSkipValetButton);
    // Confirming acts on whichever alert is pending, so the skip question has to be published
    // before confirmAlert() can carry out the skip.
    model->publish(OnboardingAlertState::of(OnboardingAlertState::Kind::skipValetConfirmation));
    model->confirmAlert();
    EXPECT_EQ(model->currentStep(), OnboardingStep::ready);
    EXPECT_FALSE(model->viewState().showsSkipValetButton);
    // The ready page is the last of the six rows the sidebar shows, and offers no Skip.
    EXPECT_EQ(model->viewState().sidebarItems.size(), 6);
    EXPECT_EQ(model->viewState().currentProgressText, QStringLiteral("Step 6 of 6"));
    EXPECT_FALSE(model->viewState().showsSkipButton);
    EXPECT_TRUE(machine.container->valet->installed());
    // The primary action on the ready page reports the outcome. Because Valet was skipped, it has
    // to be standalone mode.
    model->performPrimaryAction();
    EXPECT_EQ(outcome, OnboardingWizardOutcome::completedInStandaloneMode);
}

TEST(OnboardingWizardViewModel, AlertsReachEveryObserverThePendingOneFirst)
{
    OnboardingMachine machine;
    OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::fullSetup());
    // Published while nobody is observing, so the model has to hold the alert until an observer
    // registers.
    model.publish(OnboardingAlertState::of(OnboardingAlertState::Kind::developerToolsIncomplete));
    QList<OnboardingAlertState::Kind> first, second;
    model.observeAlerts([&first](const OnboardingAlertState& a) { first << a.kind; });
    // The second observer also receives the pending alert on registration, so delivery to the
    // first did not use it up. Only a confirmation clears it.
    model.observeAlerts([&second](const OnboardingAlertState& a) { second << a.kind; });
    model.publish(OnboardingAlertState::cleanupFailed(QStringLiteral("x")));
    using Kind = OnboardingAlertState::Kind;
    EXPECT_EQ(first, (QList<Kind>{Kind::developerToolsIncomplete, Kind::valetSudoersCleanupFailed}));
    EXPECT_EQ(second, first);
    model.confirmAlert();
    EXPECT_FALSE(model.alertState());
    model.confirmAlert(); // nothing pending: nothing happens
    EXPECT_EQ(first.size(), 2);
}

TEST(OnboardingViewState, SidebarAndChecklistFollowTheFlowBaseline)
{
    OnboardingMachine machine;
    QObject owner;
    auto* model = loaded(machine, OnboardingFlowDefinition::valetInstall(), &owner);
    // The model was loaded before this and does not notice the change by itself. What it shows
    // below comes from the progress passed to apply().
    machine.installEverything();
    // Five facts are true and the last two, Valet installed and Valet trusted, are false, which
    // makes the Valet step current.
    OnboardingProgress noValet{true, true, true, true, true, false, false};
    model->apply(noValet);
    const OnboardingViewState view = model->viewState();
    QList<StepStatus> statuses;
    for (const auto& item : view.sidebarItems)
        statuses << item.status;
    // The introduction counts as completed although this flow never shows it. The three satisfied
    // steps follow, then Valet as active and the ready page as pending.
    EXPECT_EQ(statuses,
              (QList<StepStatus>{StepStatus::completed, StepStatus::completed, StepStatus::completed,
                                 StepStatus::completed, StepStatus::active, StepStatus::pending}));
    EXPECT_TRUE(view.sidebarItems.first().isFirst);
    EXPECT_TRUE(view.sidebarItems.last().isLast);
    EXPECT_EQ(view.introductionItems.size(), 4);
    EXPECT_FALSE(view.introductionItems[3].isCompleted);

    // A full setup with developer tools missing but Homebrew present: Homebrew is pending.
    OnboardingWizardViewModel full(machine.container.get(), OnboardingFlowDefinition::fullSetup());
    // apply() takes the place of the first probe here, so the primary action can leave the
    // introduction.
    full.apply(OnboardingProgress{false, true, true, false, false, false, false});
    full.performPrimaryAction();
    // Row 2 is Homebrew, after the introduction and the developer tools. Its facts are true, but
    // the current step lies before it, so it must not be shown as completed yet.
    EXPECT_EQ(full.viewState().sidebarItems[2].status, StepStatus::pending);
}
