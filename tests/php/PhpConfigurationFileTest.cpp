/*
 * Checks how PhpConfigurationFile reads php.ini files and rewrites single values in them. Most
 * cases write a file through DiskFixture, load a model of it, replace a value, and then compare
 * both the bytes on disk and the model. A replacement starts from the file as it is on disk,
 * suspends the configuration watcher around the write, and rebuilds the model from the result. A
 * value or key that is refused gives a ReplacementError with its kind, while a failed write gives
 * a FileSystemError; the file keeps its bytes in both cases. The last case runs the same writer on
 * the in-memory file system.
 */
#include "PhpTestSupport.h"

#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/testing/TestableFileSystem.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "KwAlert/KwAlert.h"
#include <gtest/gtest.h>

using phptest::DiskFixture;
using Errors = PhpConfigurationFile::ReplacementErrors;

namespace {

// Loading has two steps: a snapshot is read from the path, then the model is built from it. The
// result is null when the file could not be read, so check it before use where that can happen.
std::shared_ptr<PhpConfigurationFile> load(Container* container, const QString& path)
{
    auto snapshot = PhpConfigurationFile::fromFilePath(container, path);
    if (!snapshot)
        return nullptr;
    return std::make_shared<PhpConfigurationFile>(container, *snapshot);
}

// The kind of replacement failure, or nothing when it succeeded.
std::optional<Errors> replaceIn(PhpConfigurationFile& file, const QString& key, const QString& value)
{
    // Only refusals are turned into a value. Another exception, such as the FileSystemError of a
    // failed write, passes through, so the tests that expect one call replace() themselves inside
    // EXPECT_THROW.
    try {
        kwtest::runTask(file.replace(key, value));
        return std::nullopt;
    } catch (const PhpConfigurationFile::ReplacementError& e) {
        return e.kind;
    }
}

// Forwards to the disk but fails every write, as a full disk or a locked file would.
class FailingWrites : public RealFileSystem
{
public:
    using RealFileSystem::RealFileSystem;
    // Only the write is overridden; reads still reach the real file. A replacement therefore gets
    // as far as its write before it fails, and since this throws without touching the disk, the
    // old content stays.
    void writeAtomicallyToFile(const QString& path, const QString&) override
    {
        throw FileSystemError(QStringLiteral("Writing `") + path + QStringLiteral("` failed: disk full"));
    }
};

} // namespace

// GoogleTest builds a new fixture object for each test, so each one starts with its own
// DiskFixture.
class PhpIniWriting : public ::testing::Test
{
protected:
    DiskFixture disk;
};

TEST_F(PhpIniWriting, ReplacesOnlyTheValueAndKeepsSpacingAndComments)
{
    // One line before and after the edit. The loop puts it between a head and a tail comment, so
    // damage to a neighbouring line would be noticed as well.
    struct Case
    {
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    };
    // Blanks are not tidied up by a replacement: "  indented = 1  " keeps two blanks on both
    // sides, and the row with tabs keeps each tab where it was.
    const Case cases[] = {
        {"memory_limit = 128M ; default", "memory_limit", "256M", "memory_limit = 256M ; default"},
        // The old text inside the comment is left alone.
        {"memory_limit=128M ; was 128M", "memory_limit", "512M", "memory_limit=512M ; was 128M"},
        // The whole value is replaced, also when it holds "=".
        {"a = b = c", "a", "x", "a = x"},
        // Only the value, not the same text in the key.
        {"post_max_size_8M = 8M", "post_max_size_8M", "16M", "post_max_size_8M = 16M"},
        {"k\t=\t\"quoted value\"\t# note", "k", "\"other\"", "k\t=\t\"other\"\t# note"},
        // Where there was no value, the new one goes after the blank and keeps off the comment.
        {"key = ;note", "key", "5", "key = 5 ;note"},
        {"xdebug.mode=debug,develop", "xdebug.mode", "off", "xdebug.mode=off"},
        {"  indented = 1  ", "indented", "2", "  indented = 2  "},
    };
    for (const Case& c : cases) {
        // Each row writes the file again and loads a new model, so no row depends on the one
        // before it.
        const QString path = disk.write("case.ini", QByteArray("; head\n") + c.before + "\n; tail\n");
        auto file = load(disk.container.get(), path);
        ASSERT_TRUE(file) << c.before;
        EXPECT_EQ(replaceIn(*file, c.key, c.value), std::nullopt) << c.before;
        EXPECT_EQ(DiskFixture::read(path), QByteArray("; head\n") + c.after + "\n; tail\n") << c.before;
        // The model has to show the new value too, without an explicit reload.
        EXPECT_EQ(file->get(c.key)->value, QString::fromUtf8(c.value).trimmed()) << c.before;
    }
}

// Section names do not keep the two definitions apart: get() answers 128M from [Other], and the
// replacement changes that same line. Rewriting the 64M line instead would leave the value that
// get() reports unchanged.
TEST_F(PhpIniWriting, TheLaterOfTwoDefinitionsIsTheOneRewritten)
{
    const QString path = disk.write("php.ini", "[PHP]\nmemory_limit = 64M\n[Other]\nmemory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
    EXPECT_EQ(replaceIn(*file, "memory_limit", "1G"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "[PHP]\nmemory_limit = 64M\n[Other]\nmemory_limit = 1G\n");
}

TEST_F(PhpIniWriting, RefusedReplacementsLeaveTheFileAsItWas)
{
    const QByteArray original = "memory_limit = 128M\nopt=1\n";
    struct Case
    {
        const char* key;
        QString value;
        Errors expected;
    };
    // A line feed in a value would add a second setting to the file, here auto_prepend_file, and
    // the text after a ";" or "#" would be read back as a comment. A carriage return at the very
    // end counts as a line break too; it is not trimmed off first.
    const Case cases[] = {
        {"missing", "1", Errors::missingKey},
        {"memory_limit", "1G\nauto_prepend_file = /tmp/x.php", Errors::lineBreakInValue},
        {"memory_limit", "1G\r", Errors::lineBreakInValue},
        {"memory_limit", "1G ; sneaky", Errors::valueNotWritable},
        {"memory_limit", "a#b", Errors::valueNotWritable},
        {"opt", "", Errors::valueNotWritable}, // "opt=" would define nothing any more
    };
    for (const Case& c : cases) {
        // The original text is written anew for each row, so a row that wrongly changed the file
        // could not affect the next.
        const QString path = disk.write("php.ini", original);
        auto file = load(disk.container.get(), path);
        EXPECT_EQ(replaceIn(*file, c.key, c.value), c.expected) << c.key << " " << c.value.toStdString();
        EXPECT_EQ(DiskFixture::read(path), original);
        EXPECT_EQ(file->get("memory_limit")->value, "128M");
    }
}

// Only the line changes, yet a key that starts with "[" and a value that ends with "]" would turn
// it into a section header: the setting would be gone on the next read.
TEST_F(PhpIniWriting, AValueThatWouldTurnTheLineIntoASectionHeaderIsRefused)
{
    const QByteArray original = "[k = 1\nmemory_limit = 128M\n";
    const QString path = disk.write("php.ini", original);
    auto file = load(disk.container.get(), path);
    // "[k = 1" starts with a bracket but does not end with one, so it is read as a setting whose
    // key is "[k".
    ASSERT_EQ(file->get("[k")->value, "1");
    EXPECT_EQ(replaceIn(*file, "[k", "v]"), Errors::valueNotWritable);
    EXPECT_EQ(DiskFixture::read(path), original);
    // The same key accepts "v", which shows that the refusal depends on how the finished line
    // would read and not on the key alone.
    EXPECT_EQ(replaceIn(*file, "[k", "v"), std::nullopt);
    EXPECT_EQ(file->get("[k")->value, "v");
}

TEST_F(PhpIniWriting, QuotesKeepCommentMarkersAndValuesPhpCannotReadAreRefused)
{
    // Checked by the model alone, and by the model with the installation's php.
    QStringList phps{QString()};
    // The second round needs this executable. Where it is missing, the loop runs once, with the
    // empty path that stands for the model's own check.
    if (QFile::exists("/usr/bin/php8.2"))
        phps.append("/usr/bin/php8.2");
    // The first two values hold "#" and ";" inside quotes, where they belong to the value and
    // start no comment.
    const QByteArray original =
        "error_log = \"/tmp/#x.log\" ; where\nsession.save_path = 'a;b'\nmemory_limit = 128M\nerror_reporting = E_ALL\n";
    for (const QString& php : phps) {
        SCOPED_TRACE(php.isEmpty() ? "model" : "php");
        const QString path = disk.write("php.ini", original);
        auto file = load(disk.container.get(), path);
        file->phpBinary = php;
        EXPECT_EQ(file->get("error_log")->value, "\"/tmp/#x.log\"");
        EXPECT_EQ(file->get("session.save_path")->value, "'a;b'");

        // None of these is a complete value: there are unpaired quotes, an open parenthesis, an
        // unfinished variable and an operator without its right side. "a = b" is refused here
        // although a line such as "a = b = c" can be read and replaced, so reading is more lenient
        // than writing.
        for (const char* bad : {"256M\"", "(", "${X", "E_ALL &", "a = b", "\"open"}) {
            try {
                // replace() is called directly, because the message of the error is checked as
                // well as its kind.
                kwtest::runTask(file->replace("memory_limit", bad));
                ADD_FAILURE() << bad << " was written";
            } catch (const PhpConfigurationFile::ReplacementError& e) {
                EXPECT_EQ(e.kind, Errors::valueNotWritable) << bad;
                // The reason for the refusal stands in parentheses within the message, so the
                // opening one serves as the sign that a reason was given.
                EXPECT_TRUE(e.message().contains(QLatin1Char('('))) << "no reason: " << e.message().toStdString();
            }
            EXPECT_EQ(DiskFixture::read(path), original) << bad;
        }
        // Comment markers within closed quotes and a complete expression pass the same checks that
        // refused the values above.
        EXPECT_EQ(replaceIn(*file, "error_log", "\"/var/log/#y;z.log\""), std::nullopt);
        EXPECT_EQ(replaceIn(*file, "error_reporting", "E_ALL & ~E_DEPRECATED"), std::nullopt);
        EXPECT_EQ(DiskFixture::read(path), "error_log = \"/var/log/#y;z.log\" ; where\nsession.save_path = 'a;b'\n"
                                           "memory_limit = 128M\nerror_reporting = E_ALL & ~E_DEPRECATED\n");
        if (!php.isEmpty()) {
            // Asks php what it reads from the written file. The quotes are gone and the path is
            // whole, so neither "#" nor ";" cut it short.
            EXPECT_EQ(phptest::phpIniValue(path, "error_log"), "/var/log/#y;z.log");
        }
    }
}

TEST_F(PhpIniWriting, WithTheInstallationsPhpAValueThatPhpWouldReadOtherwiseIsRefused)
{
    if (!QFile::exists("/usr/bin/php8.2"))
        GTEST_SKIP() << "php8.2 is not installed";
    // PHP reads "/tmp/#x.log" whole; a new value in place of "/tmp/" would run into "#x.log".
    const QByteArray original = "error_log = /tmp/#x.log\n";
    const QString path = disk.write("php.ini", original);
    auto file = load(disk.container.get(), path);
    file->phpBinary = "/usr/bin/php8.2";
    // The model sees "/tmp/" as the value and "#x.log" as a comment, so the new line would be
    // "error_log = /var/log/php.log#x.log". PHP would take all of that as the path, which is not
    // the value asked for.
    EXPECT_EQ(replaceIn(*file, "error_log", "/var/log/php.log"), Errors::valueNotWritable);
    EXPECT_EQ(DiskFixture::read(path), original);
}

TEST_F(PhpIniWriting, AByteOrderMarkHidesNoKeyAndStays)
{
    // The three bytes in front are the UTF-8 byte order mark. Were they counted as part of the
    // first key, has("memory_limit") would be false. They must also be back in front when the file
    // is written.
    const QString path = disk.write("php.ini", "\xEF\xBB\xBFmemory_limit = 128M\n[PHP]\nopt = 1\n");
    auto file = load(disk.container.get(), path);
    ASSERT_TRUE(file->has("memory_limit"));
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
    EXPECT_EQ(replaceIn(*file, "memory_limit", "512M"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "\xEF\xBB\xBFmemory_limit = 512M\n[PHP]\nopt = 1\n");
}

TEST_F(PhpIniWriting, AFileWithBytesThatAreNotUtf8IsReadAndTheyStay)
{
    // The byte E9 followed by a plain letter is not valid UTF-8. Decoding the text and encoding it
    // again would put replacement characters in the comment, so the comparison of bytes below
    // would fail. In these literals the letter after the escape must not be a hex digit, or it
    // would become part of the escape.
    const QByteArray before = "; r\xe9glages de l'\xe9quipe\nmemory_limit = 128M\n";
    const QString path = disk.write("php.ini", before);
    auto file = load(disk.container.get(), path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
    EXPECT_EQ(replaceIn(*file, "memory_limit", "1G"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "; r\xe9glages de l'\xe9quipe\nmemory_limit = 1G\n");
}

TEST_F(PhpIniWriting, KeepsLineEndsAndTheAbsenceOfAFinalLineFeed)
{
    const QByteArray crlf = "[PHP]\r\nmemory_limit = 128M\r\npost_max_size = 8M\r\n";
    QString path = disk.write("crlf.ini", crlf);
    auto file = load(disk.container.get(), path);
    EXPECT_EQ(replaceIn(*file, "memory_limit", "256M"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "[PHP]\r\nmemory_limit = 256M\r\npost_max_size = 8M\r\n");

    // The last line has no line feed. It must still be found, and none may be added to it.
    path = disk.write("open.ini", "a = 1\nb = 2");
    file = load(disk.container.get(), path);
    EXPECT_EQ(replaceIn(*file, "b", "3"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "a = 1\nb = 3");

    // Line ends are kept line by line: the changed third line keeps its CRLF although the second
    // ends in a bare LF, and the empty line at the end stays.
    path = disk.write("mixed.ini", "a = 1\r\nb = 2\nc = 3\r\n\n");
    file = load(disk.container.get(), path);
    EXPECT_EQ(replaceIn(*file, "c", "4"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "a = 1\r\nb = 2\nc = 4\r\n\n");
}

TEST_F(PhpIniWriting, EachReplacementStartsFromTheFileOnDisk)
{
    const QString path = disk.write("php.ini", "memory_limit = 128M\npost_max_size = 8M\n");
    auto file = load(disk.container.get(), path);
    auto second = load(disk.container.get(), path); // another model of the same file, read at the same time

    // A change made outside the program after loading.
    disk.write("php.ini", "; added by hand\nmemory_limit = 128M\npost_max_size = 8M\nextra = on\n");
    // The line added by hand moved memory_limit from the first line to the second. A position
    // remembered from loading would now point at the comment, so the key has to be looked up in
    // the text just read.
    EXPECT_EQ(replaceIn(*file, "memory_limit", "256M"), std::nullopt);
    // The other model still holds the old lines; its edit must not undo the first one.
    EXPECT_EQ(replaceIn(*second, "post_max_size", "16M"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "; added by hand\nmemory_limit = 256M\npost_max_size = 16M\nextra = on\n");

    // Both models now show the file as written.
    EXPECT_EQ(file->get("extra")->value, "on");
    // This model never set memory_limit itself; it learned of 256M because its own replacement
    // read the file again.
    EXPECT_EQ(second->get("memory_limit")->value, "256M");
    EXPECT_EQ(file->lines.first(), "; added by hand");

    // A key removed outside the program is missing, whatever the model last saw.
    disk.write("php.ini", "post_max_size = 16M\n");
    // The model still has memory_limit from its last read, but the key is looked up on disk, so
    // the replacement fails and does not add the line again.
    EXPECT_EQ(replaceIn(*file, "memory_limit", "1G"), Errors::missingKey);
    EXPECT_EQ(DiskFixture::read(path), "post_max_size = 16M\n");
}

namespace {

// What the four queued replacements leave behind: the failed ones as "key=value" in the order they
// failed, and the bytes on disk once all have ended.
struct QueuedOutcome
{
    QStringList failures;
    QByteArray written;
};

// Turns a failure into a list entry, so awaiting this task does not throw for a refused
// replacement. The file, key and value are taken by value because the coroutine can be suspended
// after the caller's temporaries are gone. The list is a bare pointer and has to live until the
// task has ended.
QCoro::Task<> recordFailure(std::shared_ptr<PhpConfigurationFile> file, QString key, QString value,
                            QStringList* failures)
{
    try {
        co_await file->replace(key, value);
    } catch (const std::exception&) {
        *failures << key + QLatin1Char('=') + value;
    }
}

QCoro::Task<QueuedOutcome> threeReplacementsAtOnce(std::shared_ptr<PhpConfigurationFile> file, QString path)
{
    // Lives in the frame of this coroutine, so the pointers to its list stay valid while the four
    // tasks are awaited below.
    QueuedOutcome outcome;
    // Started together; none awaits another.
    auto first = recordFailure(file, QStringLiteral("absent"), QStringLiteral("x"), &outcome.failures);
    // A QCoro task starts running when it is called and not when it is awaited, so this call comes
    // while the first may still be at work. This one and the next set the same key to different
    // values, so the final text shows which ran last.
    auto second = recordFailure(file, QStringLiteral("xdebug.mode"), QStringLiteral("debug"), &outcome.failures);
    auto third = recordFailure(file, QStringLiteral("xdebug.mode"), QStringLiteral("debug,develop"), &outcome.failures);
    auto fourth = recordFailure(file, QStringLiteral("memory_limit"), QStringLiteral("2G"), &outcome.failures);
    co_await first;
    co_await second;
    co_await third;
    co_await fourth;
    // Read after all four awaits; earlier, a replacement could still be waiting for its turn.
    outcome.written = DiskFixture::read(path);
    co_return outcome;
}

} // namespace

TEST_F(PhpIniWriting, ReplacementsRunInCallOrderAndAFailureDoesNotStopTheRest)
{
    const QString path = disk.write("php.ini", "xdebug.mode = off\nmemory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    // The recording watcher notes the content of the file at each suspend and resume, so its
    // events show what was on disk before and after each write.
    auto watcher = std::make_shared<phptest::RecordingWatcher>(path);
    phptest::ScopedWatcher scoped(watcher);

    const QueuedOutcome outcome = kwtest::runTask(threeReplacementsAtOnce(file, path));
    // The absent key was queued first. Its failure is the only one, so the three behind it still
    // ran, and the events below show no suspend for it.
    EXPECT_EQ(outcome.failures, QStringList{"absent=x"});
    EXPECT_EQ(outcome.written, "xdebug.mode = debug,develop\nmemory_limit = 2G\n");
    // One muted write per successful replacement, in call order.
    EXPECT_EQ(watcher->events, (QStringList{
                                   "suspend:xdebug.mode = off\nmemory_limit = 128M\n",
                                   "resume:xdebug.mode = debug\nmemory_limit = 128M\n",
                                   "suspend:xdebug.mode = debug\nmemory_limit = 128M\n",
                                   "resume:xdebug.mode = debug,develop\nmemory_limit = 128M\n",
                                   "suspend:xdebug.mode = debug,develop\nmemory_limit = 128M\n",
                                   "resume:xdebug.mode = debug,develop\nmemory_limit = 2G\n",
                               }));
    EXPECT_EQ(file->get("memory_limit")->value, "2G");
    // Still set after all four replacements have ended, so a set pendingReplacement does not mean
    // that one is running.
    EXPECT_TRUE(file->pendingReplacement);
}

// Starts one edit on each of two models before awaiting either. Each model alone knows of a single
// edit, so putting them in order has to work across models.
QCoro::Task<> twoEditsThroughTwoNames(std::shared_ptr<PhpConfigurationFile> viaLink,
                                       std::shared_ptr<PhpConfigurationFile> viaTarget)
{
    auto first = viaLink->replace("memory_limit", "1G");
    auto second = viaTarget->replace("post_max_size", "64M");
    co_await std::move(first);
    co_await std::move(second);
}

TEST_F(PhpIniWriting, EditsOfOneFileReachedThroughALinkAndItsTargetBothStay)
{
    const QString target = disk.write("php.ini", "memory_limit = 128M\npost_max_size = 8M\n");
    const QString link = QFileInfo(target).absolutePath() + "/linked.ini";
    ASSERT_TRUE(QFile::link(target, link));
    kwtest::runTask(twoEditsThroughTwoNames(load(disk.container.get(), link), load(disk.container.get(), target)));
    // Had the second edit used text read before the first was written, memory_limit would be back
    // at 128M. The given paths differ, so queueing by the path as given would not have kept the
    // two apart.
    EXPECT_EQ(DiskFixture::read(target), "memory_limit = 1G\npost_max_size = 64M\n");
}

TEST_F(PhpIniWriting, AnUnchangedValueIsNotWritten)
{
    const QString path = disk.write("php.ini", "memory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    auto watcher = std::make_shared<phptest::RecordingWatcher>(path);
    phptest::ScopedWatcher scoped(watcher);
    EXPECT_EQ(replaceIn(*file, "memory_limit", "128M"), std::nullopt);
    // The call counts as a success, yet the watcher was not even suspended: with the value already
    // 128M the write is left out altogether.
    EXPECT_TRUE(watcher->events.isEmpty());
}

TEST_F(PhpIniWriting, AFailedWriteIsReportedTheWatcherIsResumedAndTheModelKept)
{
    const QString path = disk.write("php.ini", "memory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    // Exchanged after loading, so the model holds good content and the failure comes at the write.
    disk.container->filesystem = std::make_shared<FailingWrites>(disk.container.get());
    auto watcher = std::make_shared<phptest::RecordingWatcher>(path);
    phptest::ScopedWatcher scoped(watcher);

    EXPECT_THROW(kwtest::runTask(file->replace("memory_limit", "256M")), FileSystemError);
    // Both events show the old text. The resume has to come even though the write threw; otherwise
    // the watcher would stay suspended and miss later changes.
    EXPECT_EQ(watcher->events, (QStringList{"suspend:memory_limit = 128M\n", "resume:memory_limit = 128M\n"}));
    // The empty last entry stands for the end of the text after the final line feed. Joined with
    // line feeds, the two entries give the file back exactly.
    EXPECT_EQ(file->lines, (QStringList{"memory_limit = 128M", ""}));
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
    EXPECT_EQ(DiskFixture::read(path), "memory_limit = 128M\n");
}

TEST_F(PhpIniWriting, WithoutAWatcherTheWriteJustHappens)
{
    // A watch manager already set in the shared App would defeat the purpose of this test, so it
    // stops here in that case.
    ASSERT_FALSE(App::shared().configWatchManager);
    const QString path = disk.write("php.ini", "memory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    EXPECT_EQ(replaceIn(*file, "memory_limit", "-1"), std::nullopt);
    EXPECT_EQ(DiskFixture::read(path), "memory_limit = -1\n");
}

TEST_F(PhpIniWriting, TheModelIsRebuiltFromTheWrittenFile)
{
    const QString path = disk.write("php.ini", "[PHP]\nmemory_limit = 128M\nzend_extension=xdebug.so\n");
    auto file = load(disk.container.get(), path);
    ASSERT_EQ(file->extensions.size(), 1);
    auto before = file->extensions.first();
    EXPECT_EQ(replaceIn(*file, "memory_limit", "256M"), std::nullopt);
    EXPECT_EQ(file->lines, (QStringList{"[PHP]", "memory_limit = 256M", "zend_extension=xdebug.so", ""}));
    // The parsed content is looked up by section first and then by key, and the entry holds the
    // value.
    EXPECT_EQ(file->content.value("PHP").value("memory_limit").value, "256M");
    ASSERT_EQ(file->extensions.size(), 1);
    // The extensions are new objects after a replacement, even though the xdebug line did not
    // change. Code that keeps one from before holds an outdated object and has to fetch it again
    // from the file.
    EXPECT_NE(file->extensions.first(), before);
}

TEST_F(PhpIniWriting, ReadingAndReloadingUnreadableFiles)
{
    const QString path = disk.write("php.ini", "memory_limit = 128M\n");
    auto file = load(disk.container.get(), path);
    // The file disappears after it was loaded, so the reload below has a model to keep but nothing
    // to read.
    QFile::remove(path);

    // The log goes to standard output. The capture spans the reload and the failed first read, so
    // one text holds both warnings.
    testing::internal::CaptureStdout();
    kwtest::runTask(file->reload());
    const auto missing = PhpConfigurationFile::fromFilePath(disk.container.get(), disk.path("nope.ini"));
    const std::string log = testing::internal::GetCapturedStdout();

    // A failed reload is a warning and not an exception, and the model keeps what it read last.
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
    EXPECT_NE(log.find("[W] Could not reload PHP configuration file at: `" + path.toStdString() + "`"),
              std::string::npos)
        << log;
    EXPECT_FALSE(missing.has_value());
    EXPECT_NE(log.find("[W] Could not read the PHP configuration file at: `" + disk.path("nope.ini").toStdString()
                       + "`"),
              std::string::npos)
        << log;
}

TEST_F(PhpIniWriting, SnapshotsExpandTheHomeFolderAndSkipUnreadableFiles)
{
    // Takes the place of the home folder, so the "~" in the paths below leads here.
    kwtest::TempHome home;
    QDir(home.path()).mkpath("etc");
    QFile f(home.file("etc/php.ini"));
    f.open(QIODevice::WriteOnly);
    f.write("a = 1\n");
    // Closing flushes the buffered text; without it the snapshot could read an empty file.
    f.close();
    const QString other = disk.write("other.ini", "b = 2\n");

    testing::internal::CaptureStdout();
    const auto snapshots = PhpConfigurationFile::fromFilePaths(
        disk.container.get(), {"~/etc/php.ini", "~/etc/missing.ini", other});
    const std::string log = testing::internal::GetCapturedStdout();

    // Unreadable files are left out and leave no gap, so the positions do not match the list of
    // paths: the third path is the second snapshot. The size is asserted because both entries are
    // accessed next.
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots[0].path, home.path() + "/etc/php.ini");
    EXPECT_EQ(snapshots[0].contents, "a = 1\n");
    EXPECT_EQ(snapshots[1].path, other);
    // The warning names the path as it was given.
    EXPECT_NE(log.find("Could not read the PHP configuration file at: `~/etc/missing.ini`"), std::string::npos) << log;
}

// The same writer against the in-memory file system, where a read-only file can be had although
// the tests run as root.
TEST(PhpIniWritingInMemory, AReadOnlyFileRefusesEveryEditAndNothingChanges)
{
    auto container = std::make_shared<Container>();
    const QString text = QStringLiteral("memory_limit = 128M\nextension=redis.so\n");
    // The final true makes this fake file read-only, so it can be read but each write to it fails.
    auto memory = std::make_shared<TestableFileSystem>(FakeFiles{
        {"/Users/user/.config/php/php.ini", std::make_shared<FakeFile>(FakeFileType::text, text, true)},
    });
    container->filesystem = memory;
    container->paths = std::make_shared<Paths>(container.get());
    App::ScopedContainer scoped(container);
    auto watcher = std::make_shared<phptest::RecordingWatcher>(QString());
    phptest::ScopedWatcher scopedWatcher(watcher);

    auto snapshot = PhpConfigurationFile::fromFilePath(container.get(), "~/.config/php/php.ini");
    ASSERT_TRUE(snapshot);
    // With the in-memory file system "~" becomes its own /Users/user and not the home folder of
    // whoever runs the test.
    EXPECT_EQ(snapshot->path, "/Users/user/.config/php/php.ini");
    auto file = std::make_shared<PhpConfigurationFile>(container.get(), *snapshot);

    EXPECT_THROW(kwtest::runTask(file->replace("memory_limit", "1G")), FileSystemError);
    EXPECT_EQ(watcher->events.size(), 2); // muted and resumed around the failed write
    int alerts = 0;
    // Stands in for the alert window: it counts the requests and answers with the first button, so
    // toggle() can go on without a user.
    KwAlert::setPresenterForTesting([&alerts](const KwAlertRequest&) {
        ++alerts;
        return KwAlert::firstButton;
    });
    testing::internal::CaptureStdout();
    // Unlike replace(), toggle() does not let the failed write out as an exception: it tells the
    // user in one alert and answers false.
    EXPECT_FALSE(kwtest::runTask(file->extensions[0]->toggle()));
    testing::internal::GetCapturedStdout();
    // The presenter refers to the local alerts counter, so it has to be removed before this test
    // ends; a later alert would write to a variable that is gone.
    KwAlert::setPresenterForTesting({});
    EXPECT_EQ(alerts, 1) << "a file that cannot be written is the user's to mend: they are told";
    // The switch must not look flipped when the file was not: the model, the extension and the
    // stored text all still agree.
    EXPECT_TRUE(file->extensions[0]->enabled);
    EXPECT_EQ(memory->getStringFromFile("/Users/user/.config/php/php.ini"), text);
    EXPECT_EQ(file->get("memory_limit")->value, "128M");
}
