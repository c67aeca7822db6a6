/*
 * Covers what the user sees of running work: the busy state, the progress panel with its console
 * and the command history window. A change made on the main thread shows at once, while one made
 * on a worker thread waits in the main thread's event queue, so the tests run processEvents before
 * they look for it. The history window is listed in OpenWindows and known to the coordinator until
 * it is closed; the progress panel stays out of that list. The history tests share a fixture with
 * a tracker limited to 200 commands.
 */
#include "UiFixture.h"
#include "core/process/CommandTracker.h"
#include "core/process/LoggedCommand.h"
#include "ui/BusyStatus.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/OpenWindows.h"
#include "ui/ProgressPanel.h"
#include "ui/WindowCoordinator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QThread>
#include <thread>
#include <gtest/gtest.h>

TEST(BusyStatus, EveryWriteNotifiesAlsoWithTheSameValueAndPostsHopToItsThread)
{
    BusyStatus status(true, "", "");
    int changes = 0;
    QObject::connect(&status, &BusyStatus::changed, [&changes] { ++changes; });
    // The status was busy from the start, so this write changes nothing and must still be counted:
    // one for it and one for the title make 2.
    status.setBusy(true);
    status.setTitle("Installing");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(status.title(), "Installing");

    // The thread has ended once join returns, so a status that is still busy shows a queued change
    // and not a slow thread. The three values travel in one post.
    std::thread([&status] { status.post(false, "Done", "All installed"); }).join();
    EXPECT_TRUE(status.busy()); // not yet: the change waits for the main thread
    QCoreApplication::processEvents();
    EXPECT_FALSE(status.busy());
    EXPECT_EQ(status.description(), "All installed");
}

TEST(ProgressPanel, AFreshPanelShowsTheTextsAndAPromptAndStaysOutOfTheOpenWindows)
{
    // The list is shared by the whole process; windows left by an earlier test would spoil the
    // emptiness check further down.
    OpenWindows::shared().resetForTesting();
    auto panel = TerminalProgressWindowController::display("Updating Composer packages", "This may take a while.");
    QWidget* window = panel->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(591, 270));
    // The window manager names the window by what it does, not by the program.
    EXPECT_EQ(window->windowTitle(), "Updating Composer packages");
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->findChild<QLabel*>("ProgressPanelTitle")->text(), "Updating Composer packages");
    EXPECT_EQ(window->findChild<QLabel*>("ProgressPanelDescription")->text(), "This may take a while.");
    EXPECT_TRUE(window->findChild<QLabel*>("ProgressPanelIcon")->property("isInfo").toBool());
    auto* console = window->findChild<TerminalConsoleView*>("ProgressPanelConsole");
    ASSERT_NE(console, nullptr);
    // A console without output already shows its prompt, and later output is put right behind it.
    EXPECT_EQ(console->toPlainText(), "$ ");
    EXPECT_TRUE(OpenWindows::shared().names().isEmpty());

    panel->model()->setIsInfo(false);
    // 300 letters without a space give no place to wrap, so the label has to cut the title and end
    // it with an ellipsis.
    panel->model()->setTitle(QString(300, u'x'));
    EXPECT_FALSE(window->findChild<QLabel*>("ProgressPanelIcon")->property("isInfo").toBool());
    EXPECT_TRUE(window->findChild<QLabel*>("ProgressPanelTitle")->text().endsWith(QChar(0x2026)));
}

TEST(ProgressPanel, OutputIsAppendedAsGivenFromAnyThreadAndTheConsoleKeepsTheLastLineInView)
{
    auto panel = TerminalProgressWindowController::display("T", "D");
    auto* console = panel->window()->findChild<TerminalConsoleView*>("ProgressPanelConsole");
    panel->addToConsole("composer global update\n");
    std::thread([&panel] { panel->addToConsole("Nothing to install\n"); }).join();
    // Delivers the worker's line. Without it only the text added on this thread could be relied
    // on.
    QCoreApplication::processEvents();
    // No line break is added or lost, and the first command shares its line with the prompt.
    EXPECT_EQ(console->toPlainText(), "$ composer global update\nNothing to install\n");

    for (int i = 0; i < 200; ++i)
        panel->addToConsole(QStringLiteral("line %1\n").arg(i));
    // 200 lines are far more than a window 270 high can show, so the bar has a real range and
    // standing at its maximum means something.
    EXPECT_EQ(console->verticalScrollBar()->value(), console->verticalScrollBar()->maximum());
    const int before = console->verticalScrollBar()->value();
    panel->addToConsole("");
    EXPECT_EQ(console->verticalScrollBar()->value(), before);

    // What the user typed is replaced by the model's text at the next change.
    console->setPlainText("typed over");
    // The console is filled from the model's whole text; appending to what is on screen would keep
    // the typed words.
    panel->addToConsole("more\n");
    EXPECT_EQ(console->toPlainText(), panel->model()->consoleText());
}

namespace {

// GoogleTest builds a new fixture object for each test, so a tracker never carries commands from
// one test into the next.
class HistoryTest : public kwui::WindowsTest
{
protected:
    CommandTracker tracker{200};
};

} // namespace

TEST_F(HistoryTest, AnEmptyHistoryOpensAndTheWindowIsReusedAndRecentredOnEveryShow)
{
    CommandHistoryWindowController* first = CommandHistoryWindowController::show(&tracker);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->view()->model()->rowCount(), 0);
    EXPECT_EQ(OpenWindows::shared().names(), QStringList{"CommandHistory"});
    EXPECT_EQ(first->window()->size(), QSize(600, 400));
    const QPoint centred = first->window()->pos();
    // Moved away on purpose: if show merely raised the window, the position would stay 50 off in
    // both directions.
    first->window()->move(centred + QPoint(50, 50));
    EXPECT_EQ(CommandHistoryWindowController::show(&tracker), first);
    EXPECT_EQ(first->window()->pos(), centred);
}

TEST_F(HistoryTest, RowsFollowTheTrackerLiveAndTheTickerRunsOnlyWhileRunningRowsAreOnScreen)
{
    CommandHistoryWindowController* controller = CommandHistoryWindowController::show(&tracker);
    CommandHistoryView* view = controller->view();
    // Started while the window is open, so the row has to appear without another show.
    const QUuid id = tracker.start("brew services list", QUuid::createUuid());
    ASSERT_EQ(view->model()->rowCount(), 1);
    const QModelIndex row = view->model()->index(0);
    EXPECT_FALSE(row.data(CommandHistoryModel::CompletedRole).toBool());
    EXPECT_TRUE(row.data(CommandHistoryModel::DurationTextRole).toString().startsWith("running for"));
    EXPECT_TRUE(view->visibleCommandIds().contains(id));

    tracker.complete(id);
    // Fetched again, because a QModelIndex is meant for immediate use and the model may have
    // changed its rows on completion.
    const QModelIndex done = view->model()->index(0);
    EXPECT_TRUE(done.data(CommandHistoryModel::CompletedRole).toBool());
    EXPECT_TRUE(done.data(CommandHistoryModel::DurationTextRole).toString().startsWith("completed in"));
    // The row is still on screen; it leaves this list because the command no longer runs.
    EXPECT_TRUE(view->visibleCommandIds().isEmpty());

    // The tracker keeps 200: the 201st run pushes the oldest out, and the list ends at the newest.
    for (int i = 0; i < 201; ++i)
        tracker.complete(tracker.start(QStringLiteral("php -v # %1").arg(i), QUuid::createUuid()));
    // 202 commands were started in all: brew and php 0 to 200. The two oldest, brew and number 0,
    // are gone, so the rows hold 1 to 200 and index 199 is number 200.
    EXPECT_EQ(view->model()->rowCount(), 200);
    EXPECT_EQ(view->model()->index(199).data().toString(), "php -v # 200");
    EXPECT_EQ(view->list()->verticalScrollBar()->value(), view->list()->verticalScrollBar()->maximum());
}

TEST_F(HistoryTest, ALongCommandIsCutToTwoLines)
{
    CommandHistoryWindowController* controller = CommandHistoryWindowController::show(&tracker);
    tracker.start("php -v", QUuid::createUuid());
    // 121 characters with one place to break, which makes a row of two lines.
    tracker.start(QString(60, u'a') + " " + QString(60, u'b'), QUuid::createUuid());
    // Nine letters, a space and 1990 more letters. Uncut this would need many lines, so a height
    // equal to the row before shows the limit.
    tracker.start(QString(2000, u'x').replace(9, 1, " "), QUuid::createUuid());
    QListView* list = controller->view()->list();
    // Asks the list for the height its delegate wants, so the row need not be painted.
    auto height = [list](int row) { return list->sizeHintForIndex(list->model()->index(row, 0)).height(); };
    EXPECT_GT(height(1), height(0));
    EXPECT_EQ(height(2), height(1));
}

TEST_F(HistoryTest, ClosingUnregistersAndTheNextShowBuildsAFreshWindow)
{
    CommandHistoryWindowController* first = CommandHistoryWindowController::show(&tracker);
    // Turns null when the controller is deleted, so the test can see the deletion without touching
    // freed memory.
    QPointer<CommandHistoryWindowController> guard(first);
    first->window()->close();
    EXPECT_TRUE(OpenWindows::shared().names().isEmpty());
    EXPECT_EQ(WindowCoordinator::shared().controller<CommandHistoryWindowController>(), nullptr);
    // Closing unregisters at once but leaves the deletion to the event loop. None is running here,
    // so the deferred deletes are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_NE(CommandHistoryWindowController::show(&tracker), nullptr);
    EXPECT_EQ(OpenWindows::shared().names(), QStringList{"CommandHistory"});
}
