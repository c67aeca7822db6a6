/*
 * Builds alerts and checks what they show and which code they answer with. Some tests look at the
 * view controller directly, some let the real window come up and press a button in it through an
 * observer, and one puts a presenter in the window's place that answers at once. Observer and
 * presenter are set through static functions of KwAlert, not on one alert, so they stay in force
 * until they are cleared. The last test runs the alert in a separate program whose environment is
 * not marked as a test run.
 */
#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "platform/ActivationPolicy.h"
#include "support/RunTask.h"
#include "ui/OpenWindows.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <gtest/gtest.h>

using platform::ActivationPolicy;

namespace {

// Lets the real window come up offscreen and hands it to the test's hand once it is shown.
class WindowHand
{
public:
    // The destructor takes the observer away again, because a hand may capture locals by reference
    // and must not be called once they are gone. Keep the object alive until the alert has been
    // answered.
    explicit WindowHand(std::function<void(KwAlertVC&)> hand) { KwAlert::setWindowObserverForTesting(std::move(hand)); }
    ~WindowHand() { KwAlert::setWindowObserverForTesting({}); }
};

// Searches all descendants by object name and gives null when none matches; the callers use the
// result at once, so the name must be exact.
QPushButton* button(KwAlertVC& vc, const char* name)
{
    return vc.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

TEST(AlertWindow, AnEmptyDescriptionHidesItsLabelAndTheGapAboveTheButtons)
{
    for (const QString& description : {QString(), QStringLiteral("x")}) {
        KwAlert alert;
        alert.withInformation("Title", "Subtitle", description);
        KwAlertVC* vc = alert.viewController();
        EXPECT_EQ(vc->findChild<QLabel*>("labelTitle")->text(), "Title");
        EXPECT_EQ(vc->findChild<QLabel*>("labelSubtitle")->text(), "Subtitle");
        // isHidden reads the label's own flag, so the check does not depend on the window being on
        // screen, as isVisible would.
        EXPECT_EQ(vc->labelDescription->isHidden(), description.isEmpty());
        // Both sides are compared, so the gap must have no height for the empty description and
        // some height for "x".
        EXPECT_EQ(vc->primaryButtonTopMargin->sizeHint().height() == 0, description.isEmpty());
    }
}

TEST(AlertWindow, OnlyButtonsWithAnActionShowAndAnUntitledThirdLooksLikeHelp)
{
    KwAlert alert;
    alert.withInformation("T", "S", "D")
        .withPrimary("OK")
        .withSecondary(true, "Titled but idle", KwAlert::Action())
        .withTertiary(true, "", [](KwAlertVC&) {});
    KwAlertVC* vc = alert.viewController();
    vc->viewWillAppear();
    EXPECT_FALSE(button(*vc, "buttonPrimary")->isHidden());
    EXPECT_TRUE(button(*vc, "buttonSecondary")->isHidden());
    EXPECT_FALSE(button(*vc, "buttonTertiary")->isHidden());
    EXPECT_TRUE(button(*vc, "buttonTertiary")->property("helpButton").toBool());

    // A false condition changes nothing.
    alert.withSecondary(true, "Later", [](KwAlertVC&) {}).withSecondary(false, "Ignored", KwAlert::Action());
    // The view made before the change is used again: its secondary button was hidden above and
    // must show after this second call, with the title from the call whose condition was true.
    vc->viewWillAppear();
    EXPECT_FALSE(button(*vc, "buttonSecondary")->isHidden());
    EXPECT_EQ(button(*vc, "buttonSecondary")->text(), "Later");
}

TEST(AlertWindow, TheRealWindowReturnsTheCodeOfTheButtonPressed)
{
    struct Case
    {
        const char* button;
        int expected;
    } cases[] = {{"buttonPrimary", KwAlert::firstButton}, {"buttonSecondary", KwAlert::secondButton}, {"buttonTertiary", 7}};
    for (const Case& c : cases) {
        WindowHand hand([&c](KwAlertVC& vc) {
            EXPECT_TRUE(vc.window()->isVisible());
            EXPECT_TRUE(vc.window()->isModal());
            // click() acts on an enabled button even when it is hidden, so the second case proves
            // the code returned and says nothing about the button being shown.
            button(vc, c.button)->click();
        });
        // Blocks until the window closes; the click in the hand is what ends it. closeWith(7)
        // shows that a code of the caller's own comes back unchanged.
        const int code = KwAlert()
                             .withInformation("Pick one", "Sub", "")
                             .withPrimary("One")
                             .withSecondary(true, "Two", KwAlert::Action()) // no action: closes with 1001
                             .withTertiary(true, "Three", KwAlert::closeWith(7))
                             .runModal(KwAlertUrgency::bringToFront);
        EXPECT_EQ(code, c.expected) << c.button;
    }
}

TEST(AlertWindow, APrimaryWithoutActionLeavesTheAlertOpen)
{
    int clicks = 0;
    WindowHand hand([&clicks](KwAlertVC& vc) {
        button(vc, "buttonPrimary")->click(); // the empty closure: still open
        ++clicks;
        EXPECT_FALSE(vc.response);
        // The click has left the response empty, so this call is what lets runModal return, with
        // 42.
        vc.close(42);
    });
    KwAlert alert;
    alert.withInformation("Idle", "", "");
    EXPECT_EQ(alert.runModal(KwAlertUrgency::none), 42);
    // Shows that the hand ran, and once: a failed check inside it would not stop the test.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(alert.windowController()->isVisible());
}

TEST(AlertWindow, AnAccessoryProgramIsRegularOnlyWhileTheAlertRuns)
{
    OpenWindows::connectAlertsToActivationPolicy();
    for (ActivationPolicy before : {ActivationPolicy::accessory, ActivationPolicy::regular}) {
        platform::setActivationPolicy(before);
        // Stays empty if the presenter is not called, which then fails the comparison with regular
        // below.
        std::optional<ActivationPolicy> during;
        KwAlert::setPresenterForTesting([&during](const KwAlertRequest&) {
            during = platform::activationPolicy();
            return KwAlert::firstButton;
        });
        EXPECT_TRUE(KwAlert().withInformation("T", "", "").withPrimary("OK").didSelectPrimary(KwAlertUrgency::none));
        // Cleared within the loop body, since the presenter holds a reference to this round's
        // variable.
        KwAlert::setPresenterForTesting({});
        // With accessory before, the policy goes accessory, regular, accessory; with regular
        // before it stays regular and must not be lowered at the end.
        EXPECT_EQ(during, ActivationPolicy::regular);
        EXPECT_EQ(platform::activationPolicy(), before);
    }
    platform::resetActivationPolicyForTesting();
}

TEST(AlertWindow, ASheetEndsWithTheCodeAndKeepsItselfAliveWithoutTheCaller)
{
    QWidget parent;
    parent.resize(500, 400);
    parent.show();
    std::optional<int> answer;
    {
        WindowHand hand([](KwAlertVC& vc) { vc.findChild<QPushButton*>("buttonPrimary")->click(); });
        KwAlert().withInformation("Sheet", "", "").withPrimary("OK").presentAsSheet(&parent, [&answer](int code) {
            answer = code;
        });
        // The alert was a temporary and is already gone here, so the answer has to come from what
        // the sheet itself keeps. The wait stays inside the block so that the hand is still in
        // place when the window shows.
        kwtest::spinUntil([&] { return answer.has_value(); });
    }
    EXPECT_EQ(answer, KwAlert::firstButton);

    bool called = false;
    // Without a parent there is no sheet, and the callback has not been called when presentAsSheet
    // returns.
    KwAlert().withPrimary("OK").presentAsSheet(nullptr, [&called](int) { called = true; });
    EXPECT_FALSE(called);
}

TEST(AlertWindow, WithoutADisplayAndWithoutASeamTheAlertStopsWithAnError)
{
    // The screenshot tool (built with everything) runs the alert in a program without a display.
    const QString tool = QCoreApplication::applicationDirPath() + "/../tools/screenshots/karstwell-screens";
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "the screenshot tool is not built";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test program's main sets this variable for the programs it starts; with it removed, the
    // tool behaves as outside a test run.
    environment.remove("KARSTWELL_TEST_RUN");
    process.setProcessEnvironment(environment);
    process.start(tool, {"alert-without-display"});
    // Asserted, because the exit code means nothing while the process is still running.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_TRUE(process.readAllStandardError().contains("There is no display to show the alert on: Nowhere to show"));
}
