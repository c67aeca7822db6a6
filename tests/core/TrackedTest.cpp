#include "core/process/CommandTracker.h"
#include "core/process/LoggedCommand.h"
#include "core/process/RealCommand.h"
#include "core/process/RunBlocking.h"
#include "core/testing/TestableCommand.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"
#include "support/RunTask.h"

#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

// A shell that answers every line with its own text, remembers what reached it, and fails the
// streamed run of the line "fail".
class EchoShell : public ShellProtocol
{
public:
    QString PATH() override
    {
        // Counted so that a test can tell one forwarded call from none or several.
        ++pathReads;
        return QStringLiteral("/a:/b");
    }
    QHash<QString, QString> exports() const override { return m_exports; }
    void setExports(const QHash<QString, QString>& exports) override { m_exports = exports; }
    ShellOutput sync(const QString& line) override
    {
        // The operation's name goes in front, so a wrapper that turned one kind of run into
        // another would show up in the list.
        lines.append(QStringLiteral("sync ") + line);
        return {line, {}};
    }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        // The line is taken by value because the coroutine still needs it after the wait below,
        // when a reference to the caller's text might be dead.
        lines.append(QStringLiteral("pipe ") + line);
        co_await delay(0s);
        co_return ShellOutput{line, {}};
    }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds timeout) override
    {
        // The time-out becomes part of the entry: 5s and "three" give "pipe 5 three". The line is
        // added with + after arg(), so a % in it is not taken for a placeholder.
        lines.append(QStringLiteral("pipe %1 ").arg(timeout.count()) + line);
        co_await delay(0s);
        co_return ShellOutput{line, {}};
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds) override
    {
        lines.append(QStringLiteral("attach ") + line);
        co_await delay(0s);
        // Thrown after the line is noted but before the handler runs: a failed run leaves its
        // entry in the list and sends no text.
        if (line == QStringLiteral("fail"))
            throw ShellError(ShellError::Kind::timedOut);
        // The whole line goes out as one chunk, and the same text comes back in the result.
        handler(line, ShellStream::stdOut);
        co_return ShellRun{{}, {line, {}}};
    }
    QCoro::Task<> reloadEnvPath() override
    {
        ++reloads;
        // With nothing to wait for, this is what makes the body a coroutine.
        co_return;
    }

    QStringList lines;
    int pathReads = 0;
    int reloads = 0;

private:
    QHash<QString, QString> m_exports;
};

QStringList recordedTexts(const CommandTracker& tracker)
{
    QStringList texts;
    for (const LoggedCommand& c : tracker.commands())
        texts.append(c.command);
    return texts;
}

// An empty history also gives true, so a wait has to check the number of records as well or it
// would end before the first one arrives.
bool allCompleted(const CommandTracker& tracker)
{
    for (const LoggedCommand& c : tracker.commands())
        if (!c.isCompleted())
            return false;
    return true;
}

struct ShellScenario
{
    QList<ShellOutput> outputs;
    QStringList chunks;
    // Set only by the expected error, so a wrapper that swallowed the failure leaves it false.
    bool failurePassedOn = false;
};

// Makes five runs one after the other, each finished before the next begins, which fixes the order
// the tests compare. The shell is held by value so that it lives as long as the suspended
// coroutine.
QCoro::Task<ShellScenario> runEveryKind(std::shared_ptr<ShellProtocol> shell)
{
    ShellScenario s;
    s.outputs.append(shell->sync(QStringLiteral("one")));
    const ShellOutput two = co_await shell->pipe(QStringLiteral("two"));
    s.outputs.append(two);
    const ShellOutput three = co_await shell->pipe(QStringLiteral("three"), 5s);
    s.outputs.append(three);
    // The pointer stays good because s lives in the coroutine's frame and the run that uses it is
    // awaited before s is returned.
    QStringList* chunks = &s.chunks;
    ShellOutputHandler collect = [chunks](const QString& text, ShellStream) { chunks->append(text); };
    const ShellRun run = co_await shell->attach(QStringLiteral("four"), std::move(collect), 5s);
    s.outputs.append(run.output);
    try {
        // This run adds nothing to the outputs, so five runs give four of them.
        co_await shell->attach(QStringLiteral("fail"), [](const QString&, ShellStream) {}, 5s);
    } catch (const ShellError& e) {
        s.failurePassedOn = e.kind == ShellError::Kind::timedOut;
    }
    co_return s;
}

} // namespace

TEST(CommandTracker, KeepsTheNewestRecordsInStartOrder)
{
    CommandTracker tracker(200);
    int changes = 0;
    QObject::connect(&tracker, &CommandTracker::commandsChanged, [&changes] { ++changes; });
    QList<QUuid> ids;
    // One more than the limit of 200, so "run 0" is pushed out and "run 1" becomes the oldest.
    for (int i = 0; i < 201; ++i)
        ids.append(tracker.start(QStringLiteral("run %1").arg(i), QUuid::createUuid()));

    // Stops the test here on a wrong size, since the next lines read the first and last entries.
    ASSERT_EQ(tracker.commands().size(), 200);
    EXPECT_EQ(tracker.commands().first().command, QStringLiteral("run 1"));
    EXPECT_EQ(tracker.commands().last().command, QStringLiteral("run 200"));
    EXPECT_EQ(tracker.commands().last().id, ids.last());
    EXPECT_FALSE(tracker.commands().last().isCompleted());
    // One signal for each start, including the start that also drops a record.
    EXPECT_EQ(changes, 201);

    // The pushed-out first record and an unknown one change nothing.
    const QList<LoggedCommand> before = tracker.commands();
    tracker.complete(ids.first());
    tracker.complete(QUuid::createUuid());
    EXPECT_EQ(tracker.commands(), before);
    EXPECT_EQ(changes, 201);

    // With "run 0" gone every record has moved down by one: the id at 150 belongs to "run 150",
    // now at index 149.
    tracker.complete(ids[150]);
    EXPECT_TRUE(tracker.commands()[149].isCompleted());
    // A start and a completion close together may carry the same time, so equal passes.
    EXPECT_GE(*tracker.commands()[149].completedAt, tracker.commands()[149].startedAt);
    EXPECT_EQ(changes, 202);
}

TEST(CommandTracker, QueuedRecordsArriveOnTheMainThreadInOrder)
{
    CommandTracker tracker(200);
    // Started and completed from a pool thread, as the wrappers do.
    QtConcurrent::run([&tracker] {
        // The id comes back at once, before the record is in the history, so the completion can be
        // queued without waiting for the main thread.
        const QUuid id = tracker.queueStart(QStringLiteral("background"));
        // It has to arrive after the start: completing an id the history does not hold changes
        // nothing, and the record would stay open.
        tracker.queueCompletion(id);
    }).waitForFinished();
    // Waiting for the pool thread runs no events here, so both changes are still queued.
    EXPECT_TRUE(tracker.commands().isEmpty()) << "the history is changed only by the main thread's queue";
    kwtest::spinUntil([&] { return !tracker.commands().isEmpty() && allCompleted(tracker); });
    ASSERT_EQ(tracker.commands().size(), 1);
    EXPECT_EQ(tracker.commands().first().command, QStringLiteral("background"));
    EXPECT_TRUE(tracker.commands().first().isCompleted());
}

TEST(LoggedCommand, DurationTexts)
{
    // Under 0.3 s the text is in whole milliseconds, cut and not rounded (0.2999 gives 299), and
    // at least 1 ms. From 0.3 s on it is in seconds rounded to one decimal, so 1.26 gives 1.3, and
    // 75.04 is not split into minutes.
    const std::pair<double, const char*> cases[] = {
        {0.25, "250 ms"}, {0.0004, "1 ms"}, {0.0015, "1 ms"}, {0.0, "1 ms"}, {0.2999, "299 ms"},
        {0.3, "0.3 s"},   {75.04, "75.0 s"}, {1.26, "1.3 s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LoggedCommand::durationValueText(Seconds(seconds)), QString::fromLatin1(text)) << seconds;

    // The flag tells a finished run from one still going: the value is the same, the words around
    // it differ.
    const QString done = LoggedCommand::durationText(250ms, true);
    const QString running = LoggedCommand::durationText(250ms, false);
    EXPECT_TRUE(done.contains(QStringLiteral("250 ms"))) << done.toStdString();
    EXPECT_TRUE(running.contains(QStringLiteral("250 ms"))) << running.toStdString();
    EXPECT_NE(done, running);
}

TEST(TrackedCommand, RecordsEveryRunWithoutChangingIt)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    // The keys are the command, a space and the joined arguments, so a call without arguments
    // keeps the space at its end.
    auto inner = std::make_shared<TestableCommand>(QHash<QString, QString>{
        {QStringLiteral("/bin/tool "), QStringLiteral("bare")},
        {QStringLiteral("/bin/tool -a b"), QStringLiteral("with args\n")},
    });
    TrackedCommand command(inner, tracker);

    EXPECT_EQ(command.execute(QStringLiteral("/bin/tool"), {}, true), QStringLiteral("bare"));
    EXPECT_EQ(command.execute(QStringLiteral("/bin/tool"), {QStringLiteral("-a"), QStringLiteral("b")}, true, true),
              QStringLiteral("with args\n"));
    kwtest::spinUntil([&] { return tracker->commands().size() >= 2 && allCompleted(*tracker); });
    // The recorded text is built the same way as the keys above, trailing space included.
    EXPECT_EQ(recordedTexts(*tracker), (QStringList{QStringLiteral("/bin/tool "), QStringLiteral("/bin/tool -a b")}));
    EXPECT_TRUE(allCompleted(*tracker));
}

TEST(TrackedCommand, TheShortFormLeavesStandardErrorOutOfTheRealRun)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    TrackedCommand command(std::make_shared<RealCommand>(), tracker);
    const QString out = command.execute(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}, true);
    EXPECT_EQ(out, QStringLiteral("out"));
    // The text is there from the start of the record, so this wait does not ask for completion.
    kwtest::spinUntil([&] { return !tracker->commands().isEmpty(); });
    // Arguments are joined with plain spaces and no quotes: the record is for reading, and pasted
    // into a shell it would mean something else.
    EXPECT_EQ(recordedTexts(*tracker), QStringList{QStringLiteral("/bin/sh -c echo out; echo err >&2")});
}

TEST(TrackedShell, RecordsEachRunOnceAndPassesAFailureOn)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    auto inner = std::make_shared<EchoShell>();
    auto shell = std::make_shared<TrackedShell>(inner, tracker);

    const ShellScenario s = kwtest::runTask(runEveryKind(shell));
    // At least five, not exactly five: a run recorded twice ends the wait and fails the comparison
    // below.
    kwtest::spinUntil([&] { return tracker->commands().size() >= 5 && allCompleted(*tracker); });

    ASSERT_EQ(s.outputs.size(), 4);
    EXPECT_EQ(s.outputs[0].out, QStringLiteral("one"));
    EXPECT_EQ(s.outputs[1].out, QStringLiteral("two"));
    EXPECT_EQ(s.outputs[2].out, QStringLiteral("three"));
    EXPECT_EQ(s.outputs[3].out, QStringLiteral("four"));
    EXPECT_EQ(s.chunks, QStringList{QStringLiteral("four")});
    EXPECT_TRUE(s.failurePassedOn);
    // Each operation reached the wrapped shell as itself, with its own time-out.
    EXPECT_EQ(inner->lines, (QStringList{QStringLiteral("sync one"), QStringLiteral("pipe two"),
                                         QStringLiteral("pipe 5 three"), QStringLiteral("attach four"),
                                         QStringLiteral("attach fail")}));
    // The history holds the bare lines, without the operation or the time-out.
    EXPECT_EQ(recordedTexts(*tracker), (QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                                    QStringLiteral("three"), QStringLiteral("four"),
                                                    QStringLiteral("fail")}));
    EXPECT_TRUE(allCompleted(*tracker)) << "the failed run is completed too";
}

TEST(TrackedShell, PathExportsAndReloadPassThroughUnrecorded)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    auto inner = std::make_shared<EchoShell>();
    TrackedShell shell(inner, tracker);

    EXPECT_EQ(shell.PATH(), QStringLiteral("/a:/b"));
    shell.setExports({{QStringLiteral("A"), QStringLiteral("1")}});
    EXPECT_EQ(inner->exports().value(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(shell.exports(), inner->exports());
    kwtest::runTask(shell.reloadEnvPath());
    // Gives a wrongly queued record time to arrive; without it the history would look empty
    // whether or not something was on its way.
    kwtest::spinFor(10);

    EXPECT_EQ(inner->pathReads, 1);
    EXPECT_EQ(inner->reloads, 1);
    EXPECT_TRUE(tracker->commands().isEmpty());
}
