/*
 * Checks FSNotifier on a real file: a change calls the closure from the event loop, suspending
 * drops events, and terminating closes the descriptor for good. The fixture writes php.ini into a
 * temporary folder, and counter() supplies a closure that raises calls. Because delivery waits for
 * the loop, a test makes its change and then turns the loop with spinUntil, either until the count
 * is reached or for 300 ms to show that nothing comes.
 */
#include "LogCapture.h"
#include "WatchTestSupport.h"

#include "php/watch/FSNotifier.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::FileSystemEvent;
using watchtest::spinUntil;

namespace {

class FSNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("php.ini"));
        watchtest::writeFile(path, "a=1\n");
    }
    QUrl url() const { return QUrl::fromLocalFile(path); }
    QTemporaryDir dir;
    QString path;
    int calls = 0;
    // The closure holds a pointer to the fixture, which outlives the notifiers because those are
    // locals of the test bodies.
    FSNotifier::OnChange counter()
    {
        return [this] { ++calls; };
    }
};

TEST_F(FSNotifierTest, MissingPathLogsAndNeverFires)
{
    LogCapture log;
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    FSNotifier notifier(QUrl::fromLocalFile(missing), platform::allFileSystemEvents, counter());
    EXPECT_TRUE(
        log.contains(QStringLiteral("[E] Failed to open file descriptor for %1, this notifier will not work.")
                         .arg(missing)));
    EXPECT_FALSE(notifier.hasSource());
    EXPECT_EQ(notifier.fileDescriptor(), -1);
    // A notifier that found nothing to open does not wait for the path to appear, so this write
    // stays unnoticed.
    watchtest::writeFile(missing, "now it exists\n");
    notifier.terminate();
    notifier.terminate();
    EXPECT_FALSE(spinUntil([&] { return calls > 0; }, 300));
}

TEST_F(FSNotifierTest, OneCallPerChangeOnTheEventLoop)
{
    FSNotifier notifier(url(), FileSystemEvent::write, counter());
    EXPECT_GE(notifier.fileDescriptor(), 0);
    watchtest::appendTo(path, "b=1\n");
    EXPECT_EQ(calls, 0) << "the closure ran inside the write";
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    // An atomic save must count as one change too, although the file is replaced and not edited in
    // place.
    watchtest::saveAtomically(path, "c=1\n");
    ASSERT_TRUE(spinUntil([&] { return calls == 2; }));
}

// The program mutes the notifier around its own write; what the kernel queued meanwhile stays
// dropped even when nothing turned the event loop before the notifier was resumed.
TEST_F(FSNotifierTest, EventsWhileSuspendedAreDroppedNotReplayed)
{
    LogCapture log;
    FSNotifier notifier(url(), FileSystemEvent::write, counter());
    notifier.suspend();
    EXPECT_TRUE(notifier.isSuspended());
    watchtest::saveAtomically(path, "ours=1\n");
    watchtest::appendTo(path, "ours=2\n");
    notifier.resume();
    EXPECT_FALSE(spinUntil([&] { return calls > 0; }, 300));

    // This also shows that the notifier is on the file that saveAtomically put in place while it
    // was muted.
    watchtest::appendTo(path, "theirs=1\n");
    ASSERT_TRUE(spinUntil([&] { return calls == 1; })) << "a new event after resuming went unseen";

    EXPECT_TRUE(log.contains(QStringLiteral("[P] FSNotifier for %1 has been suspended.").arg(path)));
    EXPECT_TRUE(log.contains(QStringLiteral("[P] FSNotifier for %1 has been resumed.").arg(path)));
}

TEST_F(FSNotifierTest, TerminateClosesTheDescriptorAndSilences)
{
    FSNotifier notifier(url(), platform::allFileSystemEvents, counter());
    notifier.terminate();
    EXPECT_EQ(notifier.fileDescriptor(), -1);
    EXPECT_FALSE(notifier.hasSource());
    notifier.terminate();
    watchtest::appendTo(path, "b=1\n");
    EXPECT_FALSE(spinUntil([&] { return calls > 0; }, 300));
}

TEST_F(FSNotifierTest, TerminateFromAnotherThreadIsQueued)
{
    FSNotifier notifier(url(), platform::allFileSystemEvents, counter());
    // The join ends the thread before the loop turns, so the descriptor is closed later, when the
    // notifier's own thread handles the queued call.
    std::thread([&] { notifier.terminate(); }).join();
    ASSERT_TRUE(spinUntil([&] { return notifier.fileDescriptor() == -1; }));
}

// A change already taken in but not yet handed over finds no notifier once it is gone.
TEST_F(FSNotifierTest, PendingChangeOfADestroyedNotifierCallsNothing)
{
    LogCapture log;
    auto notifier = std::make_unique<FSNotifier>(url(), FileSystemEvent::write, counter());
    watchtest::appendTo(path, "b=1\n");
    notifier->resume(); // takes the event in; the hand-over waits for the event loop
    notifier.reset();
    EXPECT_FALSE(spinUntil([&] { return calls > 0; }, 300));
    EXPECT_TRUE(log.contains(QStringLiteral("[P] deinit: FSNotifier @ %1").arg(path)));
}

// The configuration watcher rebuilds its notifiers, this one included, from inside a change.
TEST_F(FSNotifierTest, ClosureMayDestroyItsOwnNotifier)
{
    std::unique_ptr<FSNotifier> notifier;
    // The variable is declared first so that the closure can capture it by reference and reset it.
    // FSNotifier must not touch its own members once the closure returns, since the object is gone
    // by then.
    notifier = std::make_unique<FSNotifier>(url(), FileSystemEvent::write, [&] {
        ++calls;
        notifier->terminate();
        notifier.reset();
    });
    watchtest::appendTo(path, "b=1\n");
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    EXPECT_FALSE(notifier);
}

} // namespace
