#include "WatchTestSupport.h"

#include "platform/FileSystemObjectSource.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::FileSystemEvent;
using platform::FileSystemEvents;
using platform::FileSystemObjectSource;
using watchtest::spinUntil;

namespace {

// Records every batch a source reports.
struct Recorder
{
    QList<FileSystemEvents> batches;
    FileSystemEvents all() const
    {
        FileSystemEvents sum;
        for (auto b : batches)
            sum |= b;
        return sum;
    }
    FileSystemObjectSource::Handler handler()
    {
        return [this](FileSystemEvents events) { batches.append(events); };
    }
    // Waits for a new batch after `seen` batches; answers whether one came.
    bool waitBeyond(qsizetype seen, int timeoutMs = 10000)
    {
        return spinUntil([&] { return batches.size() > seen; }, timeoutMs);
    }
};

// A temporary folder for the watched items.
struct Folder
{
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }
    // Writes php.ini with the given text and answers its path.
    QString phpIni(const QByteArray& text = "a=1\n") const
    {
        const QString path = file(QStringLiteral("php.ini"));
        watchtest::writeFile(path, text);
        return path;
    }
};

class SourceTest : public ::testing::TestWithParam<FileSystemObjectSource::Kind>, protected Folder
{
protected:
    bool native() const { return GetParam() == FileSystemObjectSource::Kind::native; }
};

class NativeSource : public ::testing::Test, protected Folder
{
};

TEST_P(SourceTest, ReportsEditsInPlace)
{
    const QString path = phpIni("memory_limit = 128M\n");
    Recorder recorder;
    auto source =
        FileSystemObjectSource::open(path, platform::allFileSystemEvents, recorder.handler(), GetParam());
    ASSERT_TRUE(source);
    EXPECT_GE(source->descriptor(), 0);

    watchtest::appendTo(path, "post_max_size = 8M\n");
    ASSERT_TRUE(recorder.waitBeyond(0));
    EXPECT_TRUE(recorder.all() & FileSystemEvent::write);
    if (native()) {
        EXPECT_TRUE(recorder.all() & FileSystemEvent::extend);
    }
}

// Editors, Homebrew and our own writer replace the file: the watch must follow the path, again
// and again, and keep seeing edits made in place afterwards.
TEST_P(SourceTest, FollowsThePathAcrossReplacements)
{
    const QString path = phpIni();
    Recorder recorder;
    auto source = FileSystemObjectSource::open(path, FileSystemEvent::write, recorder.handler(), GetParam());
    ASSERT_TRUE(source);

    for (int round = 0; round < 3; ++round) {
        const auto seen = recorder.batches.size();
        if (round == 1)
            watchtest::saveAtomically(path, "a=3\n");
        else
            watchtest::saveByRename(path, "a=2\n");
        ASSERT_TRUE(recorder.waitBeyond(seen)) << "replacement " << round << " went unseen";
        spinUntil([] { return false; }, 100); // let the batch of the replacement end
    }
    const auto seen = recorder.batches.size();
    watchtest::appendTo(path, "b=1\n");
    ASSERT_TRUE(recorder.waitBeyond(seen)) << "an edit after the replacements went unseen";
    EXPECT_EQ(recorder.batches.last(), FileSystemEvents(FileSystemEvent::write));
}

// Some editors move the original away and write a new file a moment later.
TEST_P(SourceTest, WaitsForADeletedItemToComeBack)
{
    const QString path = phpIni();
    Recorder recorder;
    auto source =
        FileSystemObjectSource::open(path, platform::allFileSystemEvents, recorder.handler(), GetParam());
    ASSERT_TRUE(source);

    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral("~")));
    ASSERT_TRUE(recorder.waitBeyond(0));
    EXPECT_TRUE(recorder.all() & (FileSystemEvent::rename | FileSystemEvent::deleted));
    spinUntil([] { return false; }, 100);

    auto seen = recorder.batches.size();
    watchtest::writeFile(path, "a=2\n");
    ASSERT_TRUE(recorder.waitBeyond(seen)) << "the new file went unseen";
    EXPECT_TRUE(recorder.batches.last() & FileSystemEvent::write);
    spinUntil([] { return false; }, 100);

    seen = recorder.batches.size();
    watchtest::appendTo(path, "b=1\n");
    ASSERT_TRUE(recorder.waitBeyond(seen));
    EXPECT_GE(source->descriptor(), 0);
}

TEST_P(SourceTest, FolderReportsItsEntries)
{
    const QString folder = file(QStringLiteral("conf.d"));
    ASSERT_TRUE(QDir().mkpath(folder));
    watchtest::writeFile(folder + QStringLiteral("/ext-a.ini"), "x\n");
    Recorder recorder;
    auto source =
        FileSystemObjectSource::open(folder, platform::allFileSystemEvents, recorder.handler(), GetParam());
    ASSERT_TRUE(source);

    watchtest::writeFile(folder + QStringLiteral("/ext-b.ini"), "y\n");
    ASSERT_TRUE(recorder.waitBeyond(0));
    EXPECT_TRUE(recorder.all() & FileSystemEvent::write);

    if (native()) {
        // Editing a file inside the folder is the file's event, not the folder's.
        spinUntil([] { return false; }, 100);
        const auto seen = recorder.batches.size();
        watchtest::appendTo(folder + QStringLiteral("/ext-a.ini"), "z\n");
        EXPECT_FALSE(recorder.waitBeyond(seen, 300));
    }
}

TEST_P(SourceTest, MissingPathCannotBeOpened)
{
    Recorder recorder;
    EXPECT_FALSE(FileSystemObjectSource::open(file(QStringLiteral("nothing/here")),
                                              platform::allFileSystemEvents, recorder.handler(), GetParam()));
}

TEST_P(SourceTest, CancelClosesAndSilences)
{
    const QString path = phpIni();
    Recorder recorder;
    auto source =
        FileSystemObjectSource::open(path, platform::allFileSystemEvents, recorder.handler(), GetParam());
    ASSERT_TRUE(source);
    source->cancel();
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    EXPECT_EQ(source->descriptor(), -1);
    watchtest::appendTo(path, "b=1\n");
    watchtest::saveByRename(path, "c=1\n");
    EXPECT_FALSE(recorder.waitBeyond(0, 300));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SourceTest,
                         ::testing::Values(FileSystemObjectSource::Kind::native,
                                           FileSystemObjectSource::Kind::qt),
                         [](const auto& info) {
                             return info.param == FileSystemObjectSource::Kind::native ? "native" : "qt";
                         });

// The kernel interface tells the kinds of change apart and honours the mask.
TEST_F(NativeSource, TellsKindsApartAndHonoursTheMask)
{
    const QString path = phpIni();

    Recorder attribs;
    auto attribOnly = FileSystemObjectSource::open(path, FileSystemEvent::attrib, attribs.handler());
    ASSERT_TRUE(attribOnly);
    watchtest::appendTo(path, "b=1\n");
    EXPECT_FALSE(attribs.waitBeyond(0, 300)) << "a write passed a mask of attribute changes";
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(attribs.waitBeyond(0));
    EXPECT_EQ(attribs.batches.last(), FileSystemEvents(FileSystemEvent::attrib));

    Recorder all;
    auto source = FileSystemObjectSource::open(path, platform::allFileSystemEvents, all.handler());
    ASSERT_TRUE(source);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(all.waitBeyond(0));
    EXPECT_TRUE(all.all() & FileSystemEvent::deleted);
    EXPECT_TRUE(all.all() & FileSystemEvent::link);
    EXPECT_EQ(source->descriptor(), -1) << "nothing is at the path while it waits";
    EXPECT_FALSE(source->isCancelled());
}

// What the kernel queued is taken in at once when asked, not at the next turn of the loop.
TEST_F(NativeSource, DrainTakesInQueuedEventsAtOnce)
{
    const QString path = phpIni();
    Recorder recorder;
    auto source = FileSystemObjectSource::open(path, platform::allFileSystemEvents, recorder.handler());
    ASSERT_TRUE(source);
    watchtest::saveAtomically(path, "a=2\n");
    source->drain();
    ASSERT_EQ(recorder.batches.size(), 1);
    EXPECT_TRUE(recorder.batches.first() & FileSystemEvent::write);
    source->drain();
    EXPECT_EQ(recorder.batches.size(), 1);
}

} // namespace

namespace {

// The sources of a thread share one kernel instance, and so the watch of an item that two of them
// watch; each must go on hearing what it asked for when the other stops or moves on.
TEST_F(NativeSource, SourcesSharingAnItemStayIndependent)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("conf.d"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/ext-a.ini");
    watchtest::writeFile(file, "a=1\n");

    Recorder first, second, folderEvents;
    auto one = FileSystemObjectSource::open(file, platform::allFileSystemEvents, first.handler());
    auto two = FileSystemObjectSource::open(file, FileSystemEvent::write, second.handler());
    auto whole = FileSystemObjectSource::open(folder, platform::allFileSystemEvents, folderEvents.handler());
    ASSERT_TRUE(one && two && whole);

    watchtest::appendTo(file, "b=1\n");
    ASSERT_TRUE(first.waitBeyond(0));
    ASSERT_TRUE(second.waitBeyond(0));
    EXPECT_TRUE(folderEvents.batches.isEmpty());

    one->cancel();
    watchtest::appendTo(file, "c=1\n");
    ASSERT_TRUE(second.waitBeyond(1)) << "cancelling one source silenced the other";
    EXPECT_EQ(first.batches.size(), 1);

    // The file's source now waits in the folder that the folder's source watches as its item.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(folderEvents.waitBeyond(0));
    spinUntil([] { return false; }, 100);
    auto seen = second.batches.size();
    watchtest::writeFile(file, "d=1\n");
    ASSERT_TRUE(second.waitBeyond(seen)) << "the file's return went unseen";
    spinUntil([] { return false; }, 100);

    two->cancel();
    seen = folderEvents.batches.size();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(folderEvents.waitBeyond(seen))
        << "the folder's own watch was narrowed or went with the file's";
}

} // namespace
