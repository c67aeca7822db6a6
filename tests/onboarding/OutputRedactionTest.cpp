// The wizard's output console shows a step's output only as the redaction lets it be shown.
#include "OnboardingMachine.h"
#include "onboarding/wizard/OnboardingWizardView.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "support/CredentialForms.h"
#include "ui/OpenWindows.h"
#include "ui/StartupOutputView.h"
#include "ui/WindowCoordinator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kwtest;

// Each credential form gets its own machine, model and view. A tap that fails leaves its output in
// the console, which is then read twice: as displayed text and as copied text.
TEST(OnboardingOutput, AFailedStepsConsoleShowsAndCopiesOnlyRedactedOutput)
{
    for (const CredentialForm& form : credentialForms()) {
        SCOPED_TRACE(form.output.toStdString());
        OnboardingMachine machine;
        machine.installDeveloperTools();
        machine.installHomebrew();
        machine.configurePath();
        // Homebrew's tap prints the credential cut in the middle of its secret, then fails.
        const qsizetype middle = form.output.indexOf(form.secrets.first()) + form.secrets.first().size() / 2;
        // The two pieces join back to the whole output, yet neither holds the first secret in
        // full: a secret of 10 characters starting at 6 is cut at 6 + 5 = 11. Redacting each piece
        // by itself would miss it.
        machine.recorder->answer(QStringLiteral("'/opt/homebrew/bin/brew' tap mirelkin/php"),
                                 RecordingShell::Answer{{form.output.left(middle), form.output.mid(middle)}, {}, 1, true});
        OnboardingWizardViewModel model(machine.container.get(), OnboardingFlowDefinition::fullSetup());
        runTask(model.load());
        model.performPrimaryAction(); // past the introduction
        // Stops here if the introduction was not left, since the next press would then run some
        // other action.
        ASSERT_EQ(model.currentActionKind(), OnboardingActionKind::installPhpComposer);
        OnboardingWizardView view(&model);
        view.show();
        model.performPrimaryAction();
        ASSERT_TRUE(spinUntil([&] { return model.state() == OnboardingRunState::failed; }));
        spinFor(20);
        auto* console = view.findChild<StartupOutputView*>(QStringLiteral("OnboardingTerminalOutputText"));
        ASSERT_NE(console, nullptr);
        const QString shown = console->toPlainText();
        EXPECT_TRUE(shown.startsWith(form.redacted)) << shown.toStdString();
        EXPECT_EQ(leakedPart(form, shown), QString()) << shown.toStdString();
        // Emptied so that text copied for the previous form cannot pass for this one's.
        QGuiApplication::clipboard()->clear();
        console->selectAll();
        console->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
        view.close();
    }
    // There is no fixture here to reset these shared registries, so the test does it.
    WindowCoordinator::shared().resetForTesting();
    OpenWindows::shared().resetForTesting();
}
