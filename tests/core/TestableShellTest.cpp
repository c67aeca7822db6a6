/*
 * Checks how a scripted shell answers command lines from a table, and how its recording variants
 * log those runs. A line maps to a batch of output pieces plus transactions; a run delivers the
 * pieces in order, then applies the transactions to an in-memory file system, to PATH or to the
 * answer table itself. The same lines go through sync, pipe and attach, with small coroutines that
 * collect the streamed chunks and the elapsed time. Batches also travel through JSON, including
 * documents that have to be refused and answers that stay text until their line runs.
 */
#include "app/App.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "core/testing/DeferredShellAnswers.h"
#include "core/process/CommandTracker.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "core/testing/TrackableTestableCommand.h"
#include "core/testing/TrackableTestableShell.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using Piece = FakeShellOutput;
using Transaction = FakeShellTransaction;

// One call of the output handler. The defaulted equality lets a test compare a whole list of
// chunks, so order, text and stream are checked together.
struct Chunk
{
    QString text;
    ShellStream stream;
    bool operator==(const Chunk&) const = default;
};

// What one attach run gave: the final answer, plus what the handler saw on the way, which the
// final answer alone cannot show.
struct StreamedResult
{
    ShellRun run;
    QList<Chunk> chunks;
    // Measured inside the coroutine around the attach call, so runs that overlap each get their
    // own time.
    qint64 elapsedMs = 0;
};

// Runs a line through attach and records each delivery. The line is taken by value because a
// coroutine copies its parameters into its frame; a reference to the caller's temporary could
// dangle once the run suspends. The shell is a plain pointer and has to outlive the task.
QCoro::Task<StreamedResult> streamed(ShellProtocol* shell, QString line)
{
    StreamedResult result;
    // Points into the coroutine's own frame, which lives across the suspension, so the handler can
    // append for as long as attach is running.
    QList<Chunk>* chunks = &result.chunks;
    QElapsedTimer timer;
    timer.start();
    ShellOutputHandler collect = [chunks](const QString& text, ShellStream stream) { chunks->append({text, stream}); };
    // The limit of one second is shorter than the wait of the slow-mode test, which still expects
    // its full answer from here.
    result.run = co_await shell->attach(line, std::move(collect), 1s);
    result.elapsedMs = timer.elapsed();
    co_return result;
}

QCoro::Task<ShellOutput> piped(ShellProtocol* shell, QString line) { co_return co_await shell->pipe(line); }

// The limit of one millisecond is there to show that a scripted answer comes back whole whatever
// time-out is passed.
QCoro::Task<ShellOutput> pipedWithTimeout(ShellProtocol* shell, QString line)
{
    co_return co_await shell->pipe(line, 1ms);
}

// Standard output is split in two around an input echo and a warning. Joining it has to give
// "Installing done\n", while the order of the four pieces shows only in the stream.
BatchFakeShellOutput mixedBatch()
{
    BatchFakeShellOutput batch;
    batch.items = {Piece::instant(QStringLiteral("Installing"), ShellStream::stdOut),
                   Piece::instant(QStringLiteral("y\n"), ShellStream::stdIn),
                   Piece::instant(QStringLiteral("warning\n"), ShellStream::stdErr),
                   Piece::instant(QStringLiteral(" done\n"), ShellStream::stdOut)};
    return batch;
}

// Both pieces carry the delay, so a full wait takes twice the argument: 150ms each makes 300ms in
// all.
BatchFakeShellOutput slowBatch(Seconds each)
{
    BatchFakeShellOutput batch;
    batch.items = {Piece::delayed(each, QStringLiteral("a")), Piece::delayed(each, QStringLiteral("b"))};
    return batch;
}

} // namespace

TEST(TestableShell, AnUnmatchedLineAnswersNoExpectedOutputWithoutCallingBack)
{
    TestableShell shell({{QStringLiteral("ls"), BatchFakeShellOutput::instant(QStringLiteral("a\n"))}});
    // The error text is spelled out here and not taken from the shell's constant, so a change of
    // the wording fails this test.
    const ShellOutput expected{QString(), QStringLiteral("No Expected Output")};

    EXPECT_EQ(shell.sync(QStringLiteral("pwd")), expected);
    const StreamedResult result = kwtest::runTask(streamed(&shell, QStringLiteral("pwd")));
    EXPECT_EQ(result.run.output, expected);
    EXPECT_TRUE(result.chunks.isEmpty());
    EXPECT_TRUE(result.run.process.launchPath.isEmpty()) << "a process that never ran";

    // Matching is on the exact line: no trimming, no prefix matching.
    for (const char* near : {"ls ", "ls\n", " ls", "l", "ls -la"})
        EXPECT_EQ(shell.sync(QString::fromLatin1(near)), expected) << near;
    // The exact line still answers after the near misses, so failed lookups leave the table as it
    // was.
    EXPECT_EQ(shell.sync(QStringLiteral("ls")).out, QStringLiteral("a\n"));
}

TEST(TestableShell, StreamsThePiecesInOrderAndKeepsStdInOutOfTheTexts)
{
    TestableShell shell({{QStringLiteral("brew install php"), mixedBatch()}});

    const StreamedResult result = kwtest::runTask(streamed(&shell, QStringLiteral("brew install php")));
    EXPECT_EQ(result.chunks, (QList<Chunk>{{QStringLiteral("Installing"), ShellStream::stdOut},
                                           {QStringLiteral("y\n"), ShellStream::stdIn},
                                           {QStringLiteral("warning\n"), ShellStream::stdErr},
                                           {QStringLiteral(" done\n"), ShellStream::stdOut}}));
    // The "y\n" piece reached the handler as a chunk but belongs to neither text, so out joins the
    // first and last pieces directly.
    const ShellOutput expected{QStringLiteral("Installing done\n"), QStringLiteral("warning\n")};
    EXPECT_EQ(result.run.output, expected);
    EXPECT_EQ(result.run.process.launchPath, QStringLiteral("/usr/bin/true"));
    EXPECT_EQ(result.run.process.exitCode, 0);
    EXPECT_FALSE(result.run.process.terminatedBySignal);

    // The same answer every time, through every kind of run.
    EXPECT_EQ(shell.sync(QStringLiteral("brew install php")), expected);
    EXPECT_EQ(kwtest::runTask(piped(&shell, QStringLiteral("brew install php"))), expected);
    EXPECT_EQ(kwtest::runTask(pipedWithTimeout(&shell, QStringLiteral("brew install php"))), expected)
        << "the time-out is not enforced";
    EXPECT_EQ(shell.sync(QStringLiteral("none")), (ShellOutput{QString(), TestableShell::noExpectedOutput}));
}

// Callers can rely on attach returning before its handler is first called, even when no piece has
// a delay. Code that sets up state right after the call depends on this.
TEST(TestableShell, AStreamedRunAnswersLaterEvenWithoutDelays)
{
    TestableShell shell({{QStringLiteral("x"), BatchFakeShellOutput::instant(QStringLiteral("1"))}});
    StreamedResult result;
    QList<Chunk>* chunks = &result.chunks;
    // The task is kept and not awaited, so the state between the call and the first delivery can
    // be looked at. The handler points at a local list, which outlives the task.
    QCoro::Task<ShellRun> task = shell.attach(
        QStringLiteral("x"), [chunks](const QString& text, ShellStream stream) { chunks->append({text, stream}); }, 1s);
    EXPECT_FALSE(task.isReady());
    EXPECT_TRUE(result.chunks.isEmpty()) << "nothing is delivered inside the call";
    // The task can only be moved, not copied. Driving it to its end is what lets the single piece
    // arrive.
    const ShellRun run = kwtest::runTask(std::move(task));
    EXPECT_EQ(run.output.out, QStringLiteral("1"));
    EXPECT_EQ(result.chunks.size(), 1);
}

// The constructor's second argument decides whether delays count. The first block turns it off,
// the other two turn it on.
TEST(TestableShell, DelaysAreWaitedOnlyWhenAllowed)
{
    {
        // Delays far longer than the test may take: waiting them would stop it at its time-out.
        TestableShell shell({{QStringLiteral("slow"), slowBatch(3600s)}}, false);
        // Two delays of an hour each are skipped, yet both texts are still joined in order.
        EXPECT_EQ(shell.sync(QStringLiteral("slow")).out, QStringLiteral("ab"));
        const StreamedResult result = kwtest::runTask(streamed(&shell, QStringLiteral("slow")));
        EXPECT_EQ(result.run.output.out, QStringLiteral("ab"));
    }
    {
        TestableShell shell({{QStringLiteral("slow"), slowBatch(150ms)}}, true);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(shell.sync(QStringLiteral("slow")).out, QStringLiteral("ab"));
        // Nominally 300ms. The bound leaves 10ms of slack here and 40ms for the streamed run
        // below, which depends on timers.
        EXPECT_GE(timer.elapsed(), 290) << "sync blocks for both delays";
        const StreamedResult result = kwtest::runTask(streamed(&shell, QStringLiteral("slow")));
        EXPECT_GE(result.elapsedMs, 260) << "timers may fire a little early";
        EXPECT_EQ(result.chunks.size(), 2);
    }
    {
        // A negative or non-finite delay is not waited for.
        BatchFakeShellOutput odd;
        // Each of the three odd delays has its own text, so "abc" shows that none of them dropped
        // its piece, blocked the run or changed the order.
        odd.items = {Piece::delayed(-4s, QStringLiteral("a")),
                     Piece::delayed(Seconds(std::numeric_limits<double>::infinity()), QStringLiteral("b")),
                     Piece::delayed(Seconds(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("c"))};
        TestableShell shell({{QStringLiteral("odd"), odd}}, true);
        EXPECT_EQ(shell.sync(QStringLiteral("odd")).out, QStringLiteral("abc"));
        EXPECT_EQ(kwtest::runTask(streamed(&shell, QStringLiteral("odd"))).run.output.out, QStringLiteral("abc"));
    }
}

TEST(TestableShell, SlowShellModeDelaysEveryStreamedRunButNotSync)
{
    // Set before the shell is built, so the test holds whether the shell looks at the variable
    // when it is made or when it runs a line.
    kwtest::ScopedEnv slow("SLOW_SHELL_MODE", QByteArray(""));
    TestableShell shell({{QStringLiteral("known"), BatchFakeShellOutput::instant(QStringLiteral("k"))}});

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(shell.sync(QStringLiteral("known")).out, QStringLiteral("k"));
    // The upper bound lies just under the three seconds of the slow mode, so a sync call that
    // waited would fail here.
    EXPECT_LT(timer.elapsed(), 2700) << "sync did not wait the slow mode's delay";

    // A matched and an unmatched run side by side: both wait the same 3 seconds.
    auto both = [](TestableShell* s) -> QCoro::Task<std::pair<StreamedResult, StreamedResult>> {
        // Both tasks are started before either is awaited, and a QCoro task begins running when it
        // is called. The waits therefore overlap and take about three seconds together; awaiting
        // the first before starting the second would take about six.
        auto known = streamed(s, QStringLiteral("known"));
        auto unknown = streamed(s, QStringLiteral("unknown"));
        StreamedResult a = co_await std::move(known);
        // By now this run has mostly finished as well. Its time is still right, since each run
        // stops its own timer.
        StreamedResult b = co_await std::move(unknown);
        co_return std::pair{a, b};
    };
    const auto [known, unknown] = kwtest::runTask(both(&shell));
    EXPECT_GE(known.elapsedMs, 2700);
    EXPECT_GE(unknown.elapsedMs, 2700);
    EXPECT_EQ(known.run.output.out, QStringLiteral("k"));
    // An unmatched line is delayed like a matched one, but still ends in the usual error text.
    EXPECT_EQ(unknown.run.output.err, TestableShell::noExpectedOutput);
}

// Leaving out the file system argument turns off every transaction here, even the two that touch
// no file: replacing an answer and extending PATH.
TEST(TestableShell, WithoutAFileSystemNoTransactionIsApplied)
{
    BatchFakeShellOutput batch = BatchFakeShellOutput::instant(QStringLiteral("first"));
    // If these were applied, the second run would answer "x" and PATH would end in "/extra".
    batch.transactions = {Transaction::setShellOutput(QStringLiteral("again"), BatchFakeShellOutput::instant("x")),
                          Transaction::appendPathEntries({QStringLiteral("/extra")})};
    TestableShell shell({{QStringLiteral("again"), batch}}, false, QStringLiteral("/usr/bin"));
    EXPECT_EQ(shell.sync(QStringLiteral("again")).out, QStringLiteral("first"));
    // The repeat is the real check, because a replaced answer would only show from the second run
    // on.
    EXPECT_EQ(shell.sync(QStringLiteral("again")).out, QStringLiteral("first"));
    EXPECT_EQ(shell.PATH(), QStringLiteral("/usr/bin"));
}

TEST(TestableShell, ExportsAreStoredButNeverAnswer)
{
    TestableShell shell;
    shell.setExports({{QStringLiteral("A"), QStringLiteral("1")}});
    EXPECT_EQ(shell.exports(), (QHash<QString, QString>{{QStringLiteral("A"), QStringLiteral("1")}}));
    // The line is looked up as plain text. The stored variable is not expanded, so this is just
    // another unmatched line.
    EXPECT_EQ(shell.sync(QStringLiteral("echo $A")).err, TestableShell::noExpectedOutput);
    kwtest::runTask(shell.reloadEnvPath());
    // Reloading leaves the default path in place: neither the exports nor the reload changes it.
    EXPECT_EQ(shell.PATH(), TestableShell::defaultPath);
}

// JSON forms

TEST(FakeShellJson, ABatchWithEveryKindOfTransactionRoundTrips)
{
    // Used as the answer inside a transaction below. It has a transaction of its own, so the round
    // trip has to recurse through a nested batch.
    BatchFakeShellOutput inner = BatchFakeShellOutput::instant(QStringLiteral("next"), QStringLiteral("err"));
    inner.transactions = {Transaction::removing(QStringLiteral("~/gone"))};

    BatchFakeShellOutput batch;
    // The three pieces cover each stream, a fractional delay, a whole one and none.
    batch.items = {Piece::delayed(250ms, QStringLiteral("out"), ShellStream::stdOut),
                   Piece::delayed(1s, QStringLiteral("err"), ShellStream::stdErr),
                   Piece::instant(QStringLiteral("in"), ShellStream::stdIn)};
    // One transaction of each of eight kinds, so each has its own set of fields to write and read.
    // The checks below use the entry at index 2, so keep the removal there.
    batch.transactions = {
        Transaction::createSymlink(QStringLiteral("/opt/homebrew/bin/php"), QStringLiteral("../Cellar/php/8.2/bin/php")),
        Transaction::writeFile(QStringLiteral("~/a.ini"), QStringLiteral("x=1\n"), false),
        Transaction::removing(QStringLiteral("/tmp/a")),
        Transaction::moving(QStringLiteral("/a"), QStringLiteral("/b")),
        Transaction::createDirectory(QStringLiteral("/c/d")),
        Transaction::setShellOutput(QStringLiteral("php -v"), inner),
        Transaction::appendPathEntries({QStringLiteral("/x"), QStringLiteral("/y")}),
        Transaction::removePathEntries({QStringLiteral("/x")}),
    };

    // The batch goes through text and not just through a JSON object, so numbers and escapes such
    // as the line break have to survive the parser too.
    const QByteArray text = QJsonDocument(batch.toJson()).toJson();
    const BatchFakeShellOutput back = BatchFakeShellOutput::fromJson(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(back, batch);
    // Guards the check above: an equality that held for any two batches would fail here.
    EXPECT_NE(back, inner);

    // Absent fields are left out, not written as null.
    const QJsonObject removeObject = batch.transactions[2].toJson();
    // QJsonObject returns its keys sorted, which is why "path" comes before "type". Comparing the
    // full list also proves that no unused field was written.
    EXPECT_EQ(removeObject.keys(), (QStringList{QStringLiteral("path"), QStringLiteral("type")}));
    EXPECT_EQ(removeObject.value(QStringLiteral("type")).toString(), QStringLiteral("remove"));
    // A stream is written as an object with one key that names the case and an empty object as its
    // value, not as a plain string.
    EXPECT_EQ(batch.items[2].toJson().value(QStringLiteral("stream")).toObject(),
              (QJsonObject{{QStringLiteral("stdIn"), QJsonObject()}}));
}

// Unknown keys stand at four depths: in the document, in an item, inside the stream's case and in
// a transaction. None of them may cause a refusal or change what is read.
TEST(FakeShellJson, ReadsADocumentWrittenByHandAndIgnoresUnknownKeys)
{
    const char* document = R"({
        "items": [{"delay": 0, "output": "PHP 8.2.1\n", "stream": {"stdOut": {"ignored": 1}}, "note": "x"}],
        "transactions": [
            {"type": "writeFile", "path": "~/x", "content": "c", "overwrite": true, "comment": "no"},
            {"type": "appendPathEntries", "paths": []},
            {"type": "setShellOutput", "command": "c", "output": {"items": [], "transactions": []}}
        ],
        "extra": true
    })";
    const BatchFakeShellOutput batch =
        BatchFakeShellOutput::fromJson(QJsonDocument::fromJson(QByteArray(document)).object());
    ASSERT_EQ(batch.items.size(), 1);
    EXPECT_EQ(batch.items[0].output, QStringLiteral("PHP 8.2.1\n"));
    ASSERT_EQ(batch.transactions.size(), 3);
    EXPECT_EQ(batch.transactions[0], Transaction::writeFile(QStringLiteral("~/x"), QStringLiteral("c"), true));
    // An empty list of paths is accepted and stays an empty list; only a missing or wrongly typed
    // field is an error.
    EXPECT_EQ(batch.transactions[1].paths, QStringList());
    // Stops the test if the nested batch is absent, since the next line dereferences it.
    ASSERT_TRUE(batch.transactions[2].output);
    EXPECT_TRUE(batch.transactions[2].output->items.isEmpty());
}

// One document that is valid JSON but not a valid batch. The fields point at string literals,
// which live as long as the program, so copies of a case are cheap and never dangle.
struct BadDocument
{
    const char* name;
    const char* json;
    const char* message; // expected exactly, or nullptr for any
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const BadDocument& bad, std::ostream* os) { *os << bad.name; }

class FakeShellJsonFailures : public ::testing::TestWithParam<BadDocument>
{
};

TEST_P(FakeShellJsonFailures, TheWholeDocumentIsUnreadable)
{
    const BadDocument& bad = GetParam();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(bad.json));
    // Without this check a typing error in a case would give a null document, whose empty object
    // is also refused, and the case would pass for the wrong reason.
    ASSERT_FALSE(document.isNull()) << "the test document itself must be JSON";
    try {
        BatchFakeShellOutput::fromJson(document.object());
        // Reached only when nothing was thrown. FAIL records the failure and returns from the
        // test; it does not throw, so the handler below is not involved.
        FAIL() << "expected a decoding error";
    } catch (const JsonDecodingError& e) {
        // Only the wrong number of stream keys has its message fixed word for word. For the rest,
        // any text that is not empty will do.
        if (bad.message)
            EXPECT_EQ(e.message(), QString::fromUtf8(bad.message));
        else
            EXPECT_FALSE(e.message().isEmpty());
    }
}

// Wraps a stream value in a batch that is otherwise valid, so a refusal can only come from the
// stream. The parts are joined as adjacent string literals, so the argument has to be a literal
// too.
#define ITEM(stream) R"({"items": [{"delay": 0, "output": "o", "stream": )" stream R"(}], "transactions": []})"
// Does the same for a single transaction, with an empty but present list of items.
#define TRANSACTION(t) R"({"items": [], "transactions": [)" t R"(]})"

// Each case has a single defect. The first two stand on either side of the one key allowed, with
// two keys and none; the last hides the defect in a nested batch that has no "transactions". The
// names become test names, so they have to be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeShellJsonFailures,
    ::testing::Values(
        BadDocument{"StreamWithTwoKeys", ITEM(R"({"stdOut": {}, "stdErr": {}})"),
                    "Invalid number of keys found, expected one."},
        BadDocument{"StreamWithNoKey", ITEM("{}"), "Invalid number of keys found, expected one."},
        BadDocument{"StreamNamingNoCase", ITEM(R"({"stdAll": {}})"), nullptr},
        BadDocument{"StreamCaseNotAnObject", ITEM(R"({"stdOut": 1})"), nullptr},
        BadDocument{"StreamAsText", ITEM(R"("stdOut")"), nullptr},
        BadDocument{"MissingItems", R"({"transactions": []})", nullptr},
        BadDocument{"MissingTransactions", R"({"items": []})", nullptr},
        BadDocument{"ItemsNotAnArray", R"({"items": {}, "transactions": []})", nullptr},
        BadDocument{"MissingDelay", R"({"items": [{"output": "o", "stream": {"stdOut": {}}}], "transactions": []})",
                    nullptr},
        BadDocument{"DelayAsText",
                    R"({"items": [{"delay": "1", "output": "o", "stream": {"stdOut": {}}}], "transactions": []})",
                    nullptr},
        BadDocument{"OutputAsNumber",
                    R"({"items": [{"delay": 1, "output": 2, "stream": {"stdOut": {}}}], "transactions": []})",
                    nullptr},
        BadDocument{"MissingType", TRANSACTION(R"({"path": "/a"})"), nullptr},
        BadDocument{"UnknownType", TRANSACTION(R"({"type": "chmod", "path": "/a"})"), nullptr},
        BadDocument{"PathAsNumber", TRANSACTION(R"({"type": "remove", "path": 3})"), nullptr},
        BadDocument{"PathsWithANumber", TRANSACTION(R"({"type": "appendPathEntries", "paths": ["/a", 1]})"), nullptr},
        BadDocument{"OverwriteAsText",
                    TRANSACTION(R"({"type": "writeFile", "path": "/a", "content": "", "overwrite": "yes"})"), nullptr},
        BadDocument{"NestedBatchBroken",
                    TRANSACTION(R"({"type": "setShellOutput", "command": "c", "output": {"items": []}})"), nullptr}),
    [](const ::testing::TestParamInfo<BadDocument>& info) { return std::string(info.param.name); });

// Recording doubles

namespace {

struct EveryKind
{
    // In the order of the calls: sync, pipe, pipe with a time-out, attach.
    QList<ShellOutput> outputs;
};

// Runs one line through each kind of call, each finished before the next begins. The log entries
// therefore come in a fixed order, which the test relies on when it checks them by index.
QCoro::Task<EveryKind> runFourKinds(ShellProtocol* shell, QString line)
{
    EveryKind result;
    result.outputs.append(shell->sync(line));
    const ShellOutput piped = co_await shell->pipe(line);
    result.outputs.append(piped);
    const ShellOutput pipedWithTimeout = co_await shell->pipe(line, 5s);
    result.outputs.append(pipedWithTimeout);
    // The handler is empty, so attach has to cope with having nobody to call. The output is taken
    // from the finished run.
    const ShellRun attached = co_await shell->attach(line, ShellOutputHandler(), 5s);
    result.outputs.append(attached.output);
    co_return result;
}

} // namespace

TEST(TrackableTestableShell, EachCallOfEachKindIsOneCompletedEntry)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    TrackableTestableShell shell(tracker, {{QStringLiteral("php -v"), BatchFakeShellOutput::instant("PHP 8.3")}});

    // The first four calls are complete before the next four start, so entries 0 to 3 belong to
    // the first line and 4 to 7 to the second.
    const EveryKind known = kwtest::runTask(runFourKinds(&shell, QStringLiteral("php -v")));
    const EveryKind unknown = kwtest::runTask(runFourKinds(&shell, QStringLiteral("valet --version")));
    // An entry may show up or be completed a little after its call has returned, so the log is
    // waited for. The size is tested first because last() needs a list that is not empty.
    kwtest::spinUntil([&] { return tracker->commands().size() >= 8 && tracker->commands().last().isCompleted(); });

    for (const ShellOutput& output : known.outputs)
        EXPECT_EQ(output.out, QStringLiteral("PHP 8.3"));
    for (const ShellOutput& output : unknown.outputs)
        EXPECT_EQ(output.err, TestableShell::noExpectedOutput);

    ASSERT_EQ(tracker->commands().size(), 8) << "pipe goes through the other runs but is recorded once";
    // Entries of the same line differ in nothing else that is checked here, so a set of ids shows
    // whether one entry was reused: eight calls have to leave eight ids.
    QSet<QUuid> ids;
    for (int i = 0; i < 8; ++i) {
        const LoggedCommand& entry = tracker->commands()[i];
        EXPECT_EQ(entry.command, i < 4 ? QStringLiteral("php -v") : QStringLiteral("valet --version"));
        EXPECT_TRUE(entry.isCompleted());
        ids.insert(entry.id);
    }
    EXPECT_EQ(ids.size(), 8) << "the same line twice gives two entries";

    // Nothing else records.
    shell.setExports({{QStringLiteral("A"), QStringLiteral("1")}});
    // The result is dropped on purpose; only a possible log entry matters.
    shell.PATH();
    kwtest::runTask(shell.reloadEnvPath());
    // Gives a wrongly made entry time to arrive. Checking the size at once could pass before it
    // was recorded.
    kwtest::spinFor(10);
    EXPECT_EQ(tracker->commands().size(), 8);
}

TEST(TrackableTestableShell, ADelayedAnswerShowsAsRunningUntilItsLastPiece)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    // Two pieces of 200ms each leave about 400ms in which the entry can be seen unfinished.
    TrackableTestableShell shell(tracker, {{QStringLiteral("slow"), slowBatch(200ms)}}, true);

    // The task is held and not awaited, so the log can be read while the answer is still on its
    // way.
    QCoro::Task<ShellOutput> task = shell.pipe(QStringLiteral("slow"));
    kwtest::spinUntil([&] { return !tracker->commands().isEmpty(); });
    // The checks below call first(), which needs an entry to be there, so the test stops here if
    // there is none.
    ASSERT_EQ(tracker->commands().size(), 1);
    EXPECT_FALSE(tracker->commands().first().isCompleted());
    EXPECT_EQ(kwtest::runTask(std::move(task)).out, QStringLiteral("ab"));
    // The answer and the completion mark need not arrive at the same moment, so the mark is waited
    // for separately.
    kwtest::spinUntil([&] { return tracker->commands().first().isCompleted(); });
    EXPECT_TRUE(tracker->commands().first().isCompleted());
}

TEST(TrackableTestableCommand, RecordsEveryRunThroughEitherForm)
{
    auto tracker = std::make_shared<CommandTracker>(200);
    // The key is the path, a space and the arguments. With no arguments the space remains, so the
    // bare command has to be listed as "/usr/bin/php " with its trailing space.
    TrackableTestableCommand command(tracker, {{QStringLiteral("/usr/bin/php "), QStringLiteral("bare")},
                                               {QStringLiteral("/usr/bin/php -v"), QStringLiteral("PHP 8.2\n")}});
    // Calls go through the interface, as a caller that knows nothing of recording would make them,
    // with three arguments and with four.
    CommandProtocol& runner = command;
    EXPECT_EQ(runner.execute(QStringLiteral("/usr/bin/php"), {}, true), QStringLiteral("bare"));
    EXPECT_EQ(runner.execute(QStringLiteral("/usr/bin/php"), {QStringLiteral("-v")}, true, true),
              QStringLiteral("PHP 8.2\n"));
    // A command that is not in the table answers the read-failure text, yet it is logged and
    // completed like the others.
    EXPECT_EQ(runner.execute(QStringLiteral("/usr/bin/php"), {QStringLiteral("-m")}, false),
              CommandProtocol::fileHandleReadFailure);
    kwtest::spinUntil([&] { return tracker->commands().size() >= 3 && tracker->commands().last().isCompleted(); });

    ASSERT_EQ(tracker->commands().size(), 3);
    EXPECT_EQ(tracker->commands()[0].command, QStringLiteral("/usr/bin/php "));
    EXPECT_EQ(tracker->commands()[1].command, QStringLiteral("/usr/bin/php -v"));
    EXPECT_EQ(tracker->commands()[2].command, QStringLiteral("/usr/bin/php -m"));
    for (const LoggedCommand& entry : tracker->commands())
        EXPECT_TRUE(entry.isCompleted());
}

// Transactions on the in-memory file system

namespace {

// A container whose file system is the in-memory one, so "~" means its home folder.
class ScriptedMachine : public ::testing::Test
{
protected:
    ScriptedMachine()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"))),
          fs(std::make_shared<TestableFileSystem>(
              FakeFiles{{QStringLiteral("/old/file.txt"), std::make_shared<FakeFile>(FakeFileType::text, "old")},
                        {QStringLiteral("/tree/leaf"), std::make_shared<FakeFile>(FakeFileType::text, "leaf")}},
              QStringLiteral("/Users/dev")))
    {
        // Replaced before Paths is built from the container, so anything Paths takes from it there
        // is already the in-memory file system.
        container->filesystem = fs;
        container->paths = std::make_shared<Paths>(container.get());
        // Done last, so the container only becomes the current one once it is fully set up.
        guard.emplace(container);
    }

    std::shared_ptr<Container> container;
    std::shared_ptr<TestableFileSystem> fs;
    // Optional because it can only be made in the constructor's body, after the container is
    // filled. Being declared last, it is destroyed first, while the container and file system
    // still exist.
    std::optional<App::ScopedContainer> guard;
};

// Builds an instant answer that also changes the machine. With the default for out, the run
// delivers no chunk at all, which the test of a batch without pieces relies on.
BatchFakeShellOutput withTransactions(QList<FakeShellTransaction> transactions, const QString& out = {})
{
    BatchFakeShellOutput batch = BatchFakeShellOutput::instant(out);
    batch.transactions = std::move(transactions);
    return batch;
}

} // namespace

TEST_F(ScriptedMachine, AnAnswerChangesTheFileSystemAfterItsLastPiece)
{
    BatchFakeShellOutput batch;
    batch.items = {Piece::instant(QStringLiteral("linking")), Piece::instant(QStringLiteral(" done"))};
    // The targets do not overlap, so each result can be checked alone. The two "~" paths have to
    // end up under /Users/dev, the home given to the file system.
    batch.transactions = {
        Transaction::writeFile(QStringLiteral("~/.config/karstwell/a.ini"), QStringLiteral("x=1\n"), false),
        Transaction::createSymlink(QStringLiteral("/opt/homebrew/bin/php"), QStringLiteral("~/Cellar/php/bin/php")),
        Transaction::createDirectory(QStringLiteral("/opt/homebrew/etc/php/8.3")),
        Transaction::moving(QStringLiteral("/tree"), QStringLiteral("/moved")),
        Transaction::removing(QStringLiteral("/old")),
    };
    TestableShell shell({{QStringLiteral("brew link php"), batch}}, false, TestableShell::defaultPath, fs);

    // The callback sees the machine before the command's changes.
    QStringList seenDuringRun;
    // The pointers are passed as parameters because a coroutine keeps those in its frame. Captures
    // would stay in the lambda object, which the coroutine does not keep alive.
    auto scenario = [](TestableShell* s, QStringList* seen, TestableFileSystem* files) -> QCoro::Task<ShellRun> {
        // Marks each piece with whether the file already exists at that moment. Two "-file" marks
        // prove that the changes wait for the last piece and do not start after the first.
        ShellOutputHandler watch = [seen, files](const QString& text, ShellStream) {
            seen->append(text + (files->anyExists(QStringLiteral("/Users/dev/.config/karstwell/a.ini"))
                                     ? QStringLiteral(" +file")
                                     : QStringLiteral(" -file")));
        };
        co_return co_await s->attach(QStringLiteral("brew link php"), std::move(watch), 1s);
    };
    const ShellRun run = kwtest::runTask(scenario(&shell, &seenDuringRun, fs.get()));
    EXPECT_EQ(run.output.out, QStringLiteral("linking done"));
    EXPECT_EQ(seenDuringRun, (QStringList{QStringLiteral("linking -file"), QStringLiteral(" done -file")}));

    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/Users/dev/.config/karstwell/a.ini")), QStringLiteral("x=1\n"));
    EXPECT_TRUE(fs->isSymlink(QStringLiteral("/opt/homebrew/bin/php")));
    // The link's destination is stored as the entry's content. Nothing here creates that
    // destination, so a link may point at a path that does not exist.
    EXPECT_EQ(fs->storedFiles().value(QStringLiteral("/opt/homebrew/bin/php"))->content,
              std::optional<QString>(QStringLiteral("/Users/dev/Cellar/php/bin/php")))
        << "a leading ~ of the destination is the fake home";
    EXPECT_TRUE(fs->directoryExists(QStringLiteral("/opt/homebrew/etc/php/8.3")));
    // Moving a folder carries its contents along: /tree/leaf becomes /moved/leaf.
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/moved/leaf")), QStringLiteral("leaf"));
    EXPECT_FALSE(fs->anyExists(QStringLiteral("/tree/leaf")));
    EXPECT_FALSE(fs->anyExists(QStringLiteral("/old/file.txt")));
}

// The first three changes are refused for different reasons: the file exists and may not be
// overwritten, a file stands where the folder should go, and there is nothing to remove. The
// fourth has to be carried out all the same.
TEST_F(ScriptedMachine, RefusedChangesLeaveTheEntryAndTheRunGoesOn)
{
    TestableShell shell({{QStringLiteral("install"),
                          withTransactions({
                              Transaction::writeFile(QStringLiteral("/old/file.txt"), QStringLiteral("new"), false),
                              Transaction::createDirectory(QStringLiteral("/old/file.txt")),
                              Transaction::removing(QStringLiteral("/not/there")),
                              Transaction::writeFile(QStringLiteral("/after/refusals"), QStringLiteral("ran"), false),
                          })},
                         {QStringLiteral("force"),
                          withTransactions({Transaction::writeFile(QStringLiteral("/old/file.txt"),
                                                                   QStringLiteral("forced"), true)})}},
                        false, TestableShell::defaultPath, fs);

    // Refusals are silent. The command's output stays empty and carries no error text.
    EXPECT_EQ(shell.sync(QStringLiteral("install")), ShellOutput());
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/old/file.txt")), QStringLiteral("old"));
    EXPECT_TRUE(fs->fileExists(QStringLiteral("/old/file.txt")));
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/after/refusals")), QStringLiteral("ran"));

    // The same path as the refused write, now with overwriting allowed, so the flag alone makes
    // the difference.
    shell.sync(QStringLiteral("force"));
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/old/file.txt")), QStringLiteral("forced"));
}

// The running answer is settled before its transaction replaces it, so the first run says "first"
// and only the next one sees the change.
TEST_F(ScriptedMachine, AnAnswerCanInstallTheNextAnswerOfItsOwnLine)
{
    BatchFakeShellOutput second = BatchFakeShellOutput::instant(QStringLiteral("second"));
    TestableShell shell({{QStringLiteral("valet --version"),
                          withTransactions({Transaction::setShellOutput(QStringLiteral("valet --version"), second)},
                                           QStringLiteral("first"))}},
                        false, TestableShell::defaultPath, fs);

    EXPECT_EQ(kwtest::runTask(piped(&shell, QStringLiteral("valet --version"))).out, QStringLiteral("first"));
    EXPECT_EQ(shell.sync(QStringLiteral("valet --version")).out, QStringLiteral("second"));
    // The second answer has no transaction of its own, so it stays in place for later runs.
    EXPECT_EQ(shell.sync(QStringLiteral("valet --version")).out, QStringLiteral("second"));
}

TEST_F(ScriptedMachine, PathEntriesAreAddedOnceAndRemovedWithTheEmptyPieces)
{
    TestableShell shell(
        {{QStringLiteral("add"),
          withTransactions({Transaction::appendPathEntries(
              {QStringLiteral("b"), QString(), QStringLiteral("c"), QStringLiteral("c")})})},
         {QStringLiteral("drop"), withTransactions({Transaction::removePathEntries({QStringLiteral("zzz")})})},
         {QStringLiteral("drop a"), withTransactions({Transaction::removePathEntries({QStringLiteral("a")})})}},
        false, QStringLiteral("a::b"), fs);

    // Starting from "a::b": "b" is already there, the empty entry is ignored and "c" is added once
    // although it is given twice. The empty piece between a and b goes too, which leaves "a:b:c".
    shell.sync(QStringLiteral("add"));
    EXPECT_EQ(shell.PATH(), QStringLiteral("a:b:c"));

    shell.setPath(QStringLiteral(":a::b:"));
    // Nothing matches "zzz", yet the path is still rebuilt without its empty pieces, so ":a::b:"
    // becomes "a:b".
    shell.sync(QStringLiteral("drop"));
    EXPECT_EQ(shell.PATH(), QStringLiteral("a:b"));
    // Uses a streamed run, so changes to PATH are shown to work through attach as well as through
    // sync.
    kwtest::runTask(streamed(&shell, QStringLiteral("drop a")));
    EXPECT_EQ(shell.PATH(), QStringLiteral("b"));
}

TEST_F(ScriptedMachine, ABatchWithoutPiecesStillAppliesItsTransactions)
{
    TestableShell shell({{QStringLiteral("touch"),
                          withTransactions({Transaction::writeFile(QStringLiteral("~/touched"), QString(), false)})}},
                        false, TestableShell::defaultPath, fs);
    // With no piece there is no last piece to wait for, so the run has to reach its transactions
    // without ever calling the handler.
    const StreamedResult result = kwtest::runTask(streamed(&shell, QStringLiteral("touch")));
    EXPECT_EQ(result.run.output, ShellOutput());
    EXPECT_TRUE(result.chunks.isEmpty());
    EXPECT_TRUE(fs->fileExists(QStringLiteral("/Users/dev/touched")));
}

TEST_F(ScriptedMachine, ATransactionMissingAFieldIsSkipped)
{
    // Filled in by hand because the writeFile helper asks for the content, and here the content
    // has to be left unset.
    FakeShellTransaction noContent;
    noContent.type = FakeShellTransaction::TransactionType::writeFile;
    noContent.path = QStringLiteral("/skipped");
    // The folder comes after the incomplete change, so its existence shows that the skip did not
    // end the list.
    TestableShell shell({{QStringLiteral("x"), withTransactions({noContent, Transaction::createDirectory("/made")})}},
                        false, TestableShell::defaultPath, fs);
    shell.sync(QStringLiteral("x"));
    EXPECT_FALSE(fs->anyExists(QStringLiteral("/skipped")));
    EXPECT_TRUE(fs->directoryExists(QStringLiteral("/made")));
}

// Answers held back as text are read when their line is first run, and then behave as any other:
// an answer set for the line meanwhile wins, an answer's own changes apply, and one that does not
// read counts as none.
TEST_F(ScriptedMachine, DeferredAnswersAreReadWhenTheirLineRuns)
{
    const BatchFakeShellOutput second = BatchFakeShellOutput::instant(QStringLiteral("second"));
    QJsonObject answers;
    answers.insert(QStringLiteral("valet --version"),
                   withTransactions({Transaction::setShellOutput(QStringLiteral("valet --version"), second)},
                                    QStringLiteral("first"))
                       .toJson());
    answers.insert(QStringLiteral("touch"),
                   withTransactions({Transaction::writeFile(QStringLiteral("/made"), QStringLiteral("yes"), false)})
                       .toJson());
    answers.insert(QStringLiteral("overridden"), BatchFakeShellOutput::instant(QStringLiteral("deferred")).toJson());
    // Valid JSON but not a batch, since "items" is a number. It can sit among the good answers
    // because nothing reads it until its line runs.
    answers.insert(QStringLiteral("broken"), QJsonObject{{QStringLiteral("items"), 7}});
    const auto cut = DeferredShellAnswers::cut(QJsonDocument(answers).toJson(QJsonDocument::Indented));
    // The result is dereferenced below, so the test stops here if the text could not be cut.
    ASSERT_TRUE(cut);

    // Starts with an empty table, so each answer below comes from the deferred text or from an
    // explicit setting.
    TestableShell shell({}, false, TestableShell::defaultPath, fs);
    shell.deferExpectations(std::make_shared<const DeferredShellAnswers>(*cut));
    // Set after the deferred answers are in place but before the line first runs. Reading the text
    // later must not replace it.
    shell.setExpectation(QStringLiteral("overridden"), BatchFakeShellOutput::instant(QStringLiteral("set")));

    EXPECT_EQ(kwtest::runTask(piped(&shell, QStringLiteral("valet --version"))).out, QStringLiteral("first"));
    // The first run read the deferred answer and its transaction then replaced it. Going back to
    // the text here would wrongly give "first" again.
    EXPECT_EQ(shell.sync(QStringLiteral("valet --version")).out, QStringLiteral("second"));
    EXPECT_EQ(shell.sync(QStringLiteral("overridden")).out, QStringLiteral("set"));
    shell.sync(QStringLiteral("touch"));
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/made")), QStringLiteral("yes"));
    EXPECT_EQ(shell.sync(QStringLiteral("broken")).err, TestableShell::noExpectedOutput);
    // A line that neither the table nor the deferred text knows ends the same way as one whose
    // text cannot be read.
    EXPECT_EQ(shell.sync(QStringLiteral("not described")).err, TestableShell::noExpectedOutput);
}
