/*
 * Checks the updater's progress window by changing its state object and reading the widgets back.
 * The controller holds a pointer to the state, so a setter called on the state shows up in the
 * labels and the bar without a further call on the controller. The window exists only after a show
 * or an elapsed reveal, and widgets are then looked up by object name. The last test covers the
 * timing of reveal, show and close.
 */
#include "KwAppUpdater/ProgressWindow.h"
#include "KwAppUpdater/ProgressWindowController.h"
#include "KwAppUpdater/ProgressWindowState.h"
#include "core/Durations.h"
#include "support/RunTask.h"

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

class ProgressWindowTest : public ::testing::Test
{
protected:
    // Declared before the controller, which takes its address: members are built in this order and
    // destroyed in reverse, so the pointer stays valid for the controller's whole life.
    ProgressWindowState state{{QStringLiteral("Downloading update..."),
                               QStringLiteral("Extracting update..."),
                               QStringLiteral("Restarting Karstwell...")},
                              0};
    ProgressWindowController controller{&state,
                                        {QStringLiteral("Updating Karstwell"),
                                         QStringLiteral("Waiting for download size..."),
                                         QStringLiteral("%@ of %@")},
                                        0,
                                        std::nullopt};
    template <typename T> T* find(const char* name)
    {
        // Needs an open window, so call show() first. findChild gives null for a name or type that
        // does not match, and the tests dereference the result directly.
        return controller.window()->findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(ProgressWindowTest, StateDerivesItsStepAndClampedFraction)
{
    EXPECT_EQ(state.progressFraction(), 0.0);
    state.setTotalBytes(100);
    // 250 of 100 bytes would be 2.5, which is held at 1.0; the negative count below is held at
    // 0.0.
    state.setBytesWritten(250);
    EXPECT_EQ(state.progressFraction(), 1.0);
    state.setBytesWritten(-5);
    EXPECT_EQ(state.progressFraction(), 0.0);
    // Only three titles exist, so index 7 must give an empty title rather than read past the list.
    state.setCurrentStepIndex(7);
    EXPECT_EQ(state.currentStepTitle(), QString());
}

TEST_F(ProgressWindowTest, ShowsBytesOnlyDuringTheDownloadStepOnceTheSizeIsKnown)
{
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(find<QLabel>("ProgressWindowWaiting")->isVisibleTo(controller.window()));
    // A maximum of 0, with the minimum also 0, makes QProgressBar a busy indicator without a
    // percentage.
    EXPECT_EQ(find<QProgressBar>("ProgressWindowBar")->maximum(), 0);

    state.setTotalBytes(2000000);
    state.setBytesWritten(500000);
    EXPECT_FALSE(find<QLabel>("ProgressWindowWaiting")->isVisibleTo(controller.window()));
    // 500000 / 2000000 is 25%. The byte text uses decimal units, so 500000 is 500.0 kB.
    EXPECT_EQ(find<QLabel>("ProgressWindowPercent")->text(), QStringLiteral("25%"));
    EXPECT_EQ(find<QLabel>("ProgressWindowBytes")->text(), QStringLiteral("500.0 kB of 2.0 MB"));

    state.setCurrentStepIndex(1);
    EXPECT_EQ(find<QLabel>("ProgressWindowStep")->text(), QStringLiteral("Extracting update..."));
    EXPECT_EQ(find<QProgressBar>("ProgressWindowBar")->maximum(), 0);
    EXPECT_FALSE(find<QLabel>("ProgressWindowPercent")->isVisibleTo(controller.window()));
}

TEST_F(ProgressWindowTest, ADelayedRevealIsCancelledByCloseAndCutShortByShow)
{
    controller.reveal(200ms);
    controller.close();
    // Waits twice the reveal delay, so a timer that survived close() would have opened the window
    // by now.
    kwtest::spinFor(400);
    EXPECT_FALSE(controller.window());

    controller.reveal(5s);
    controller.show();
    QWidget* shown = controller.window();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(controller.isRevealPending());
    controller.show();
    EXPECT_EQ(controller.window(), shown);

    controller.close();
    // A zero delay opens the window inside the call itself: no event loop runs before the next
    // check.
    controller.reveal(0s);
    EXPECT_TRUE(controller.window());
    controller.close();
}

} // namespace
