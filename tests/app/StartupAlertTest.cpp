/*
 * Tests the startup alert at three levels: the view model alone, the window driven by clicks, and
 * the console that shows a repair's output. A FakeProblem shared between the test and its check
 * stands for the machine's state: the check reads it, and the repair may change it. Since
 * presenting an alert waits for a decision, the window tests queue their clicks on the event loop
 * before they present it.
 */
#include "StartupFixture.h"

#include "app/StartupAlertView.h"
#include "app/StartupAlertViewModel.h"
#include "app/StartupAlertWindowController.h"
#include "ui/StartupOutputView.h"
#include "core/KarstwellError.h"
#include "core/settings/Localization.h"
#include "ui/OpenWindows.h"

#include <QApplication>
#include <QPushButton>
#include <stdexcept>

using namespace kwtest;

namespace {

// A check whose problem is present until `fixed` is set; its repair streams two pieces of output
// and then sets it, fails, or leaves the problem in place.
struct FakeProblem
{
    bool fixed = false;
    enum class Repair { works, throws, changesNothing } repair = Repair::works;
};

// The pointer is taken by value so that the coroutine's frame owns a share of the problem for as
// long as it runs.
QCoro::Task<CheckResult> stillBroken(std::shared_ptr<FakeProblem> problem)
{
    // True means the problem is present, the inverse of `fixed`.
    co_return !problem->fixed;
}

QCoro::Task<> repairIt(std::shared_ptr<FakeProblem> problem, ShellOutputHandler output)
{
    output(QStringLiteral("==> Linking php\n"), ShellStream::stdOut);
    output(QStringLiteral("Warning: already linked\n"), ShellStream::stdErr);
    // Thrown after both pieces of output, so a failing repair has already shown something.
    if (problem->repair == FakeProblem::Repair::throws)
        throw KarstwellError(QStringLiteral("brew exited with status 1"));
    // With changesNothing the repair ends normally while `fixed` stays false, so only running the
    // check again can tell it from a success.
    if (problem->repair == FakeProblem::Repair::works)
        problem->fixed = true;
    co_return;
}

EnvironmentCheck checkFor(std::shared_ptr<FakeProblem> problem, bool withFix)
{
    EnvironmentCheck check;
    check.name = QStringLiteral("a check");
    check.titleText = QStringLiteral("PHP is not linked");
    check.subtitleText = QStringLiteral("No PHP executable.");
    check.descriptionText = QStringLiteral("Link it.");
    check.buttonText = QStringLiteral("OK");
    check.command = [problem](Container*) { return stillBroken(problem); };
    // Without a repair, fixCommand and fixDescription keep their defaults, which is what hides the
    // automatic fix button in the window.
    if (withFix) {
        check.fixCommand = [problem](Container*, ShellOutputHandler output) { return repairIt(problem, std::move(output)); };
        check.fixDescription = QStringLiteral("'/opt/homebrew/bin/brew' link php");
    }
    return check;
}

// Finds a button of the open alert by object name; null when no alert is open or no button has
// that name.
QPushButton* button(const char* name)
{
    StartupAlertWindowController* controller = StartupAlertWindowController::current();
    return controller && controller->window() ? controller->window()->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

} // namespace

class StartupAlert : public StartupFixture
{
protected:
    // The delay is static and would carry over into later tests, so the destructor puts 3000 ms
    // back.
    StartupAlert() { StartupAlertViewModel::completionDelay = 10ms; }
    ~StartupAlert() override { StartupAlertViewModel::completionDelay = 3000ms; }
    std::shared_ptr<FakeProblem> problem = std::make_shared<FakeProblem>();
};

TEST_F(StartupAlert, ARepairThatWorksShowsItsOutputAndContinuesByItself)
{
    StartupAlertViewModel model(checkFor(problem, true));
    std::optional<EnvironmentAlertOutcome> outcome;
    model.onComplete = [&](EnvironmentAlertOutcome o) { outcome = o; };
    model.startFix();
    // The repair itself never suspends, yet the model is still running when startFix() returns:
    // the result arrives through the event loop, which spinUntil turns.
    EXPECT_EQ(model.state(), StartupAlertViewModel::State::running);
    spinUntil([&] { return outcome.has_value(); });

    EXPECT_EQ(model.state(), StartupAlertViewModel::State::completed);
    // Two pieces from the repair plus the closing line the model adds; index 1 is the repair's
    // warning, which keeps its error stream.
    ASSERT_EQ(model.outputLines().size(), 3);
    EXPECT_EQ(model.outputLines()[1].stream, ShellStream::stdErr);
    EXPECT_EQ(model.outputLines().last().text, QStringLiteral("\n") + localized(QStringLiteral("startup.fix.applied")));
    EXPECT_EQ(model.outputLines().last().stream, ShellStream::stdOut);
    EXPECT_EQ(outcome, EnvironmentAlertOutcome::shouldContinue);
}

TEST_F(StartupAlert, ARepairThatThrowsOrChangesNothingFailsAndWaitsForTheUser)
{
    for (const auto repair : {FakeProblem::Repair::throws, FakeProblem::Repair::changesNothing}) {
        // Neither kind of repair sets `fixed`, so the second round starts with the problem still
        // present.
        problem->repair = repair;
        StartupAlertViewModel model(checkFor(problem, true));
        bool completed = false;
        model.onComplete = [&](EnvironmentAlertOutcome) { completed = true; };
        model.startFix();
        // Waits on the state, not on onComplete, because a failed repair is expected never to call
        // it.
        spinUntil([&] { return model.state() != StartupAlertViewModel::State::running; });
        EXPECT_EQ(model.state(), StartupAlertViewModel::State::failed);
        ASSERT_FALSE(model.outputLines().isEmpty());
        EXPECT_EQ(model.outputLines().last().stream, ShellStream::stdErr);
        EXPECT_EQ(model.outputLines().last().text,
                  repair == FakeProblem::Repair::throws
                      ? QStringLiteral("\nError: brew exited with status 1")
                      : QStringLiteral("\n") + localized(QStringLiteral("startup.fix.not_resolved")));
        EXPECT_FALSE(completed);
    }
}

TEST_F(StartupAlert, TheWindowOffersTheButtonsOfEachStateAndDeliversTheFirstDecisionOnly)
{
    // Queued first, because runTask below returns only after a decision; the lambda runs once the
    // event loop turns with the window open.
    QTimer::singleShot(0, [] {
        ASSERT_NE(button("fixAutomaticallyButton"), nullptr);
        EXPECT_TRUE(button("fixAutomaticallyButton")->isVisible());
        EXPECT_TRUE(button("fixAutomaticallyButton")->isDefault());
        EXPECT_FALSE(button("fixManuallyButton")->isDefault());
        EXPECT_FALSE(button("retryButton")->isVisible());
        EXPECT_TRUE(OpenWindows::shared().names().contains(QStringLiteral("StartupAlert")));
        // Fetched before the click, since the click delivers the decision that leads to the
        // controller going away.
        StartupAlertViewModel* model = StartupAlertWindowController::current()->viewModel;
        button("fixManuallyButton")->click();
        model->onComplete(EnvironmentAlertOutcome::shouldContinue); // a second decision changes nothing
    });
    const EnvironmentAlertOutcome outcome = runTask(StartupAlertWindowController::presentAlert(checkFor(problem, true)));
    // The click's retry came first and stands; the shouldContinue sent after it is dropped.
    EXPECT_EQ(outcome, EnvironmentAlertOutcome::shouldRetryStartup);
    EXPECT_EQ(StartupAlertWindowController::current(), nullptr);
    EXPECT_FALSE(OpenWindows::shared().names().contains(QStringLiteral("StartupAlert")));
}

TEST_F(StartupAlert, WithoutARepairThereIsNoFixButtonAndClosingTheWindowMeansRetry)
{
    QTimer::singleShot(0, [] {
        ASSERT_NE(button("fixManuallyButton"), nullptr);
        // The button exists but is hidden: button() must find it for this call to work.
        EXPECT_FALSE(button("fixAutomaticallyButton")->isVisible());
        EXPECT_TRUE(button("quitButton")->isVisible());
        // Closed by the window manager before any choice (Alt+F4): the program does not end.
        StartupAlertWindowController::current()->window()->close();
    });
    const EnvironmentAlertOutcome outcome = runTask(StartupAlertWindowController::presentAlert(checkFor(problem, false)));
    EXPECT_EQ(outcome, EnvironmentAlertOutcome::shouldRetryStartup);
}

TEST_F(StartupAlert, FixingFromTheWindowContinuesAfterTheRepairAndQuitEndsWithStatusOne)
{
    QTimer::singleShot(0, [] { button("fixAutomaticallyButton")->click(); });
    EXPECT_EQ(runTask(StartupAlertWindowController::presentAlert(checkFor(problem, true))),
              EnvironmentAlertOutcome::shouldContinue);

    // The first half repaired the shared problem, so it is broken again for the second alert.
    problem->fixed = false;
    QTimer::singleShot(0, [] {
        // In these tests the end of the process arrives as a ProcessEnded exception. It is caught
        // inside the callback, as exceptions must not pass through Qt's event loop, and the window
        // is then closed so that presentAlert gets a decision and runTask can return.
        try {
            button("quitButton")->click();
        } catch (const ProcessEnded& ended) {
            EXPECT_EQ(ended.status, 1);
            StartupAlertWindowController::current()->window()->close();
            return;
        }
        ADD_FAILURE() << "Quit should end the process";
    });
    runTask(StartupAlertWindowController::presentAlert(checkFor(problem, false)));
}

TEST_F(StartupAlert, TheConsoleAppendsNewLinesRebuildsOnAReplacedListAndSkipsEmptyOnes)
{
    StartupOutputView console;
    const QList<OutputLine> first = OutputLine::lines({QStringLiteral("a\n"), QString(), QStringLiteral("b\n")}, ShellStream::stdOut);
    // The empty text keeps its place and id in the list; only the console leaves it out, hence 3
    // lines here and 2 rendered ids below.
    EXPECT_EQ(first.size(), 3);
    EXPECT_NE(first[0].id, first[2].id);
    EXPECT_TRUE(console.update(first, true));
    EXPECT_EQ(console.toPlainText(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(console.renderedLineIds().size(), 2);

    // The copy keeps the ids of the first three lines, so the console can recognise them and
    // append only the new one.
    QList<OutputLine> more = first;
    more << OutputLine{QUuid::createUuid(), QStringLiteral("c\n"), ShellStream::stdErr};
    EXPECT_TRUE(console.update(more, true));
    EXPECT_EQ(console.toPlainText(), QStringLiteral("a\nb\nc\n"));

    const int scrolls = console.scrollCount();
    // update() returns whether the text changed, while scrolling also depends on the running flag:
    // the same list with the same flag does neither, and the flipped flag scrolls once but still
    // returns false.
    EXPECT_FALSE(console.update(more, true));
    EXPECT_EQ(console.scrollCount(), scrolls); // nothing changed: no scroll
    EXPECT_FALSE(console.update(more, false));
    EXPECT_EQ(console.scrollCount(), scrolls + 1); // the running flag flipped: one scroll

    // The new line has an id the console has not rendered, and the old ones are gone, so the text
    // is rebuilt instead of extended.
    EXPECT_TRUE(console.update(OutputLine::lines({QStringLiteral("new\n")}, ShellStream::stdOut), false));
    EXPECT_EQ(console.toPlainText(), QStringLiteral("new\n"));
    // Emptying a filled console is a change; repeating it on the empty one is not.
    EXPECT_TRUE(console.update({}, false));
    EXPECT_EQ(console.toPlainText(), QString());
    EXPECT_FALSE(console.update({}, false));
}
