// What only the in-memory file system has: its map of entries, the refusals it reports by kind,
// read-only entries, the operations the scripted shell uses, and the JSON form of its entries.
// What it shares with the disk is in FileSystemContractTest.

#include "app/App.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using Kind = TestableFileSystemError::Kind;

// Builds a map entry behind the shared pointer that FakeFiles holds. Without a content argument
// the entry has no content at all, which differs from an empty text; the JSON tests below tell the
// two apart.
std::shared_ptr<FakeFile> file(FakeFileType type, std::optional<QString> content = std::nullopt, bool readOnly = false)
{
    return std::make_shared<FakeFile>(type, std::move(content), readOnly);
}

// Takes the list by value, so the caller's own list keeps its order. It serves where the order of
// a folder listing is not part of what is checked.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Runs the operation and gives the kind of the refusal it throws, or nothing when it returns
// normally. Only TestableFileSystemError is caught: any other exception passes through and fails
// the test instead of counting as a refusal.
template <typename F> std::optional<Kind> refusal(F operation)
{
    try {
        operation();
    } catch (const TestableFileSystemError& e) {
        return e.kind;
    }
    return std::nullopt;
}

// An in-memory file system in the application's container, so "~" means its home folder.
class InMemoryFileSystem : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so the container exists before the
    // guard is given it.
    explicit InMemoryFileSystem(FakeFiles files = {})
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))), guard(container)
    {
        fs = std::make_shared<TestableFileSystem>(std::move(files), QStringLiteral("/Users/jane"));
        container->filesystem = fs;
        // Paths gets a plain pointer, which does not keep the container alive; the fixture's
        // shared pointer does that.
        container->paths = std::make_shared<Paths>(container.get());
    }

    // Declared before the guard and therefore destroyed after it, so the guard ends while the
    // fixture still holds the container.
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    // The same object the container holds as its filesystem, kept here with the type that offers
    // storedFiles().
    std::shared_ptr<TestableFileSystem> fs;
};

} // namespace

TEST(TestableFileSystemMap, GivenEntriesGetTheirFoldersAndTheHomeFolder)
{
    // The second path ends in a slash, yet its key below has none. None of the parent folders is
    // given, nor is an entry for the home folder.
    TestableFileSystem fs({{QStringLiteral("/opt/homebrew/bin/php"), file(FakeFileType::binary)},
                           {QStringLiteral("/opt/homebrew/etc/php/8.3/"), file(FakeFileType::directory)}},
                          QStringLiteral("/Users/jane"));
    // The whole list of keys is compared, so a folder too many fails just as one too few does.
    EXPECT_EQ(fs.storedFiles().keys(),
              (QStringList{QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Users/jane"), QStringLiteral("/opt"),
                           QStringLiteral("/opt/homebrew"), QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/bin/php"),
                           QStringLiteral("/opt/homebrew/etc"), QStringLiteral("/opt/homebrew/etc/php"),
                           QStringLiteral("/opt/homebrew/etc/php/8.3")}));
    // A folder made for the sake of what lies below it is a directory entry of its own, not merely
    // the start of a longer path.
    EXPECT_EQ(fs.storedFiles().value(QStringLiteral("/opt/homebrew"))->type, FakeFileType::directory);
    // A folder that holds something is listed, whether or not it was given itself.
    EXPECT_EQ(sorted(fs.getShallowContentsOfDirectory(QStringLiteral("/opt/homebrew"))),
              (QStringList{QStringLiteral("bin"), QStringLiteral("etc")}));
}

TEST(TestableFileSystemMap, ScriptedWritesMakeTheirFolders)
{
    // With the root as home folder, "/" is the one entry that no write below accounts for.
    TestableFileSystem fs({}, QStringLiteral("/"));
    fs.write(QStringLiteral("/a/b/c.ini"), QStringLiteral("x=1"), false);
    const FakeFiles files = fs.storedFiles();
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/c.ini")}));
    // The pointers are dereferenced to compare the entries by value; two separately made pointers
    // would never be equal.
    EXPECT_EQ(*files.value(QStringLiteral("/a/b/c.ini")), FakeFile(FakeFileType::text, QStringLiteral("x=1")));
    EXPECT_TRUE(fs.directoryExists(QStringLiteral("/a")));

    // The last argument says whether an existing file may be replaced. With false the write is
    // refused and x=1 stays; with true the same write puts x=2 in its place.
    EXPECT_EQ(refusal([&] { fs.write(QStringLiteral("/a/b/c.ini"), QStringLiteral("x=2"), false); }), Kind::alreadyExists);
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/a/b/c.ini")), QStringLiteral("x=1"));
    fs.write(QStringLiteral("/a/b/c.ini"), QStringLiteral("x=2"), true);
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/a/b/c.ini")), QStringLiteral("x=2"));

    fs.createIntermediateDirectories(QStringLiteral("/d/e"));
    EXPECT_TRUE(fs.isDirectory(QStringLiteral("/d/e")));
    // The folder /l/m is made along with the link. The destination does not have to exist and is
    // given back as it was written.
    fs.createSymlink(QStringLiteral("/l/m/link"), QStringLiteral("/nowhere"));
    EXPECT_TRUE(fs.isDirectory(QStringLiteral("/l/m")));
    EXPECT_EQ(fs.getDestinationFileFromSymlink(QStringLiteral("/l/m/link")), QStringLiteral("/nowhere"));
}

// Entries below the replaced folder have to go with it. Otherwise /opt/php/bin/php would stay in
// the map beneath something that is no longer a folder.
TEST(TestableFileSystemMap, ALinkReplacesAFolderWithEverythingBelowIt)
{
    // /opt/phpx begins with the same letters as /opt/php but does not lie below it. It would be
    // lost if the removal compared only the start of the path and left out the slash.
    TestableFileSystem fs({{QStringLiteral("/opt/php/bin/php"), file(FakeFileType::binary)},
                           {QStringLiteral("/opt/phpx"), file(FakeFileType::text)}},
                          QStringLiteral("/"));
    fs.createSymlink(QStringLiteral("/opt/php"), QStringLiteral("/Cellar/php/8.3"));
    const FakeFiles files = fs.storedFiles();
    EXPECT_FALSE(files.contains(QStringLiteral("/opt/php/bin")));
    EXPECT_FALSE(files.contains(QStringLiteral("/opt/php/bin/php")));
    EXPECT_TRUE(files.contains(QStringLiteral("/opt/phpx")));
    EXPECT_TRUE(fs.isSymlink(QStringLiteral("/opt/php")));
}

TEST(TestableFileSystemMap, LinksAreFollowedThroughEveryFolderOnTheWay)
{
    TestableFileSystem fs({{QStringLiteral("/opt/homebrew/Cellar/php/8.3.1/bin/php"), file(FakeFileType::binary)},
                           {QStringLiteral("/opt/homebrew/Cellar/php/8.3.1/etc/php.ini"), file(FakeFileType::text, QStringLiteral("a=1"))}},
                          QStringLiteral("/"));
    // A relative destination counts from the folder that holds the link: from /opt/homebrew/opt,
    // "../Cellar/php/8.3.1" is /opt/homebrew/Cellar/php/8.3.1.
    fs.createSymlink(QStringLiteral("/opt/homebrew/opt/php"), QStringLiteral("../Cellar/php/8.3.1"));
    // This link runs through the one before. /opt/homebrew/bin/php leads to
    // /opt/homebrew/opt/php/bin/php, where opt/php is a link again, and so ends at
    // /opt/homebrew/Cellar/php/8.3.1/bin/php.
    fs.createSymlink(QStringLiteral("/opt/homebrew/bin/php"), QStringLiteral("../opt/php/bin/php"));
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/opt/homebrew/bin/php")));
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/opt/homebrew/opt/php/bin/php")));
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/opt/homebrew/opt/php/etc/php.ini")), QStringLiteral("a=1"));
    // A write through a linked folder must change the file the link leads to. An entry stored
    // under the path as written would be a second copy, and the real file would keep a=1.
    fs.writeAtomicallyToFile(QStringLiteral("/opt/homebrew/opt/php/etc/php.ini"), QStringLiteral("a=2"));
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/opt/homebrew/Cellar/php/8.3.1/etc/php.ini")), QStringLiteral("a=2"));
    EXPECT_FALSE(fs.storedFiles().contains(QStringLiteral("/opt/homebrew/opt/php/etc/php.ini")));

    // Links that lead round in a circle, or nowhere at all, reach nothing.
    fs.createSymlink(QStringLiteral("/loop/a"), QStringLiteral("b"));
    fs.createSymlink(QStringLiteral("/loop/b"), QStringLiteral("a"));
    EXPECT_FALSE(fs.anyExists(QStringLiteral("/loop/a")));
    // isSymlink asks about the entry itself and not about what it leads to, so a link in a circle
    // is still a link.
    EXPECT_TRUE(fs.isSymlink(QStringLiteral("/loop/a")));
    // Reading has to end with the same refusal as for a file that is not there, rather than follow
    // the circle forever.
    EXPECT_EQ(refusal([&] { fs.getStringFromFile(QStringLiteral("/loop/a")); }), Kind::fileMissing);
}

// canonicalPath is asked first against a fixed set of links and then again after links were
// removed, replaced and moved. The second half fails if an answer, or a link once followed, is
// remembered past the change.
TEST(TestableFileSystemMap, WhereAPathLeadsFollowsTheLinksAsTheyAreNow)
{
    TestableFileSystem fs({}, QStringLiteral("/"));
    fs.createSymlink(QStringLiteral("/top"), QStringLiteral("/"));
    // Two links in a row: /x leads to /y and /y to /z/w, so /x/f ends at /z/w/f.
    fs.createSymlink(QStringLiteral("/x"), QStringLiteral("/y"));
    fs.createSymlink(QStringLiteral("/y"), QStringLiteral("/z/w"));
    fs.createSymlink(QStringLiteral("/opt/homebrew/opt/php"), QStringLiteral("../Cellar/php/8.3.1"));
    // For /a/l/f the steps are: /a/l gives /b/m/n/f, then /b/m gives /c/n/f, and /c/n, whose "k"
    // counts from /c, gives /c/k/f.
    fs.createSymlink(QStringLiteral("/b/m"), QStringLiteral("/c"));
    fs.createSymlink(QStringLiteral("/a/l"), QStringLiteral("/b/m/n"));
    fs.createSymlink(QStringLiteral("/c/n"), QStringLiteral("k"));
    fs.createSymlink(QStringLiteral("/loop/a"), QStringLiteral("b"));
    fs.createSymlink(QStringLiteral("/loop/b"), QStringLiteral("a"));
    // This link grows instead of circling: /self/f becomes /self/inner/f, then
    // /self/inner/inner/f, and so on. No path comes up twice, so looking out for repeated paths
    // would not be enough to stop.
    fs.createSymlink(QStringLiteral("/self"), QStringLiteral("/self/inner"));
    // An ordinary file on the way is no obstacle: /etc/empty/f comes back as it is, since
    // canonicalPath follows links and does not ask whether the result could exist.
    fs.write(QStringLiteral("/etc/empty"), QString(), true);

    // No value in reached means the links never come to an end. A path without links is its own
    // answer, also when nothing is stored there; /xy/f makes sure that the link /x is not applied
    // to a name that merely starts like it.
    const struct {
        const char* path;
        std::optional<QString> reached;
    } cases[] = {
        {"/top/a/b", QStringLiteral("/a/b")},
        {"/top", QStringLiteral("/")},
        {"/x/f", QStringLiteral("/z/w/f")},
        {"/x", QStringLiteral("/z/w")},
        {"//x//f/", QStringLiteral("/z/w/f")},
        {"/opt/homebrew/opt/php/bin/php", QStringLiteral("/opt/homebrew/Cellar/php/8.3.1/bin/php")},
        // A destination that runs through a link of its own, and a relative one past that.
        {"/a/l/f", QStringLiteral("/c/k/f")},
        {"/loop/a/f", std::nullopt},
        {"/self/f", std::nullopt},
        {"/etc/empty/f", QStringLiteral("/etc/empty/f")},
        {"/xy/f", QStringLiteral("/xy/f")},
        {"/", QStringLiteral("/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.canonicalPath(QString::fromLatin1(c.path)), c.reached) << c.path;

    // A link that is gone, replaced or moved leads where it does now.
    fs.remove(QStringLiteral("/x"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/x/f")), QStringLiteral("/x/f"));
    fs.createSymlink(QStringLiteral("/x"), QStringLiteral("/q"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/x/f")), QStringLiteral("/q/f"));
    // The link moves with its folder. Afterwards /d/link is a path like any other and leads to
    // itself, while /e/link still leads to /r.
    fs.createDirectory(QStringLiteral("/d"), false);
    fs.createSymlink(QStringLiteral("/d/link"), QStringLiteral("/r"));
    fs.move(QStringLiteral("/d"), QStringLiteral("/e"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/d/link/f")), QStringLiteral("/d/link/f"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/e/link/f")), QStringLiteral("/r/f"));
    fs.createSymlink(QStringLiteral("/dangling"), QStringLiteral("/nowhere"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/dangling/f")), QStringLiteral("/nowhere/f"));
    // Making folders at a dangling link puts an end to the link: the path that led to /nowhere/f a
    // moment ago is now its own answer.
    fs.createIntermediateDirectories(QStringLiteral("/dangling"));
    EXPECT_EQ(fs.canonicalPath(QStringLiteral("/dangling/f")), QStringLiteral("/dangling/f"));
}

TEST(TestableFileSystemMap, EveryRefusalNamesItsKindAndChangesNothing)
{
    // The entries are the obstacles the cases run into: a read-only file, a folder, a link without
    // a destination and a plain writable file.
    TestableFileSystem fs({{QStringLiteral("/etc/php.ini"), file(FakeFileType::text, QStringLiteral("locked"), true)},
                           {QStringLiteral("/etc/conf.d"), file(FakeFileType::directory)},
                           {QStringLiteral("/etc/empty-link"), file(FakeFileType::symlink)},
                           {QStringLiteral("/etc/plain"), file(FakeFileType::text, QStringLiteral("p"))}},
                          QStringLiteral("/"));
    // Taken once and compared after every case, so a refusal that had already changed something
    // shows up at the case that caused it.
    const FakeFiles before = fs.storedFiles();
    // The label names the case in a failure. The operations are only stored here and run in the
    // loop below; they hold fs by reference, which is fine as long as it outlives them.
    struct Case
    {
        const char* what;
        std::function<void()> operation;
        Kind kind;
    } cases[] = {
        {"read missing", [&] { fs.getStringFromFile(QStringLiteral("/nothing")); }, Kind::fileMissing},
        {"read folder", [&] { fs.getStringFromFile(QStringLiteral("/etc/conf.d")); }, Kind::isDirectory},
        {"write folder", [&] { fs.writeAtomicallyToFile(QStringLiteral("/etc/conf.d"), {}); }, Kind::isDirectory},
        {"write read-only", [&] { fs.writeAtomicallyToFile(QStringLiteral("/etc/php.ini"), {}); }, Kind::notWritable},
        {"scripted write read-only", [&] { fs.write(QStringLiteral("/etc/php.ini"), {}, true); }, Kind::notWritable},
        {"write without folder", [&] { fs.writeAtomicallyToFile(QStringLiteral("/no/file"), {}); }, Kind::fileMissing},
        {"write below file", [&] { fs.writeAtomicallyToFile(QStringLiteral("/etc/plain/x"), {}); }, Kind::notDirectory},
        {"folder exists", [&] { fs.createDirectory(QStringLiteral("/etc/conf.d"), false); }, Kind::alreadyExists},
        {"file in the way", [&] { fs.createDirectory(QStringLiteral("/etc/plain"), true); }, Kind::alreadyExists},
        {"folder below file", [&] { fs.createDirectory(QStringLiteral("/etc/plain/x/y"), true); }, Kind::notDirectory},
        {"folders below file", [&] { fs.createIntermediateDirectories(QStringLiteral("/etc/plain/x/y")); }, Kind::notDirectory},
        {"no parent", [&] { fs.createDirectory(QStringLiteral("/no/folder"), false); }, Kind::fileMissing},
        {"list missing", [&] { fs.getShallowContentsOfDirectory(QStringLiteral("/nothing")); }, Kind::fileMissing},
        {"list file", [&] { fs.getShallowContentsOfDirectory(QStringLiteral("/etc/plain")); }, Kind::notDirectory},
        {"link missing", [&] { fs.getDestinationFileFromSymlink(QStringLiteral("/nothing")); }, Kind::fileMissing},
        {"not a link", [&] { fs.getDestinationFileFromSymlink(QStringLiteral("/etc/plain")); }, Kind::notSymlink},
        {"link without destination", [&] { fs.getDestinationFileFromSymlink(QStringLiteral("/etc/empty-link")); }, Kind::invalidSymlink},
        {"move missing", [&] { fs.move(QStringLiteral("/nothing"), QStringLiteral("/x")); }, Kind::fileMissing},
        {"move onto entry", [&] { fs.move(QStringLiteral("/etc/plain"), QStringLiteral("/etc/php.ini")); }, Kind::alreadyExists},
        {"move into itself", [&] { fs.move(QStringLiteral("/etc"), QStringLiteral("/etc/conf.d/etc")); }, Kind::invalidMove},
        {"move without folder", [&] { fs.move(QStringLiteral("/etc/plain"), QStringLiteral("/no/plain")); }, Kind::fileMissing},
        {"remove missing", [&] { fs.remove(QStringLiteral("/nothing")); }, Kind::fileMissing},
    };
    // Each operation runs twice, once for its kind and once for its message. The second run can
    // expect the same refusal because the first one left the map as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.operation), c.kind);
        EXPECT_TRUE(FakeFileMaps::equal(fs.storedFiles(), before));
        // The message reaches users (an alert's details): it says why in words, never by the
        // kind's own name.
        try {
            // If nothing were thrown here the message checks would be skipped, but then the
            // comparison of kinds above has normally failed already.
            c.operation();
        } catch (const TestableFileSystemError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_FALSE(text.contains(TestableFileSystemError::name(error.kind))) << qPrintable(text);
            // The expected form is a part in backquotes at the very start, followed by a colon and
            // the reason.
            EXPECT_TRUE(text.startsWith(QLatin1Char('`')) && text.contains(QStringLiteral("`: "))) << qPrintable(text);
        }
    }
    // Asking is not refused the way an operation is: a read-only file and a missing path both
    // simply answer false.
    EXPECT_FALSE(fs.isWriteableFile(QStringLiteral("/etc/php.ini")));
    EXPECT_TRUE(fs.isWriteableFile(QStringLiteral("/etc/plain")));
    EXPECT_FALSE(fs.isWriteableFile(QStringLiteral("/nothing")));
}

// Only the type changes, from text to binary. The read-only mark does not stop this, although it
// stops a write.
TEST(TestableFileSystemMap, MakingExecutableKeepsContentAndReadOnly)
{
    TestableFileSystem fs({{QStringLiteral("/bin/ks"), file(FakeFileType::text, QStringLiteral("#!/bin/sh"), true)}}, QStringLiteral("/"));
    // Keeps hold of the entry from before the change. The last check fails if makeExecutable
    // alters an entry that a caller already has instead of storing a new one.
    const auto before = fs.storedFiles().value(QStringLiteral("/bin/ks"));
    fs.makeExecutable(QStringLiteral("/bin/ks"));
    EXPECT_EQ(*fs.storedFiles().value(QStringLiteral("/bin/ks")), FakeFile(FakeFileType::binary, QStringLiteral("#!/bin/sh"), true));
    EXPECT_TRUE(fs.isExecutableFile(QStringLiteral("/bin/ks")));
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/bin/ks")), QStringLiteral("#!/bin/sh"));
    // A map taken earlier still shows the entry as it was then.
    EXPECT_EQ(before->type, FakeFileType::text);
}

// Eight threads make 50 folders each, 400 in all, with a file in every one. Their folders are
// separate, so what they compete for is /out and the map itself.
TEST(TestableFileSystemMap, ManyThreadsAtOnceLoseNothing)
{
    TestableFileSystem fs({{QStringLiteral("/out"), file(FakeFileType::directory)}}, QStringLiteral("/"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The file
        // system is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&fs, t] {
            for (int i = 0; i < 50; ++i) {
                const QString folder = QStringLiteral("/out/%1/%2").arg(t).arg(i);
                // With true the missing parents are made as well: the first round of thread 3
                // makes /out/3 together with /out/3/0.
                fs.createDirectory(folder, true);
                fs.writeAtomicallyToFile(folder + QStringLiteral("/f"), QString::number(i));
                // The listing is thrown away; it is here to read the map while other threads are
                // changing it.
                fs.getShallowContentsOfDirectory(QStringLiteral("/out"));
            }
        });
    }
    // The counts need finished writes, and a std::thread destroyed before it is joined ends the
    // whole program.
    for (auto& thread : threads)
        thread.join();
    // A listing holds direct children only, so /out shows its 8 folders and not the 400 below
    // them.
    EXPECT_EQ(fs.getShallowContentsOfDirectory(QStringLiteral("/out")).size(), 8);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(fs.getShallowContentsOfDirectory(QStringLiteral("/out/%1").arg(t)).size(), 50);
    EXPECT_EQ(fs.getStringFromFile(QStringLiteral("/out/7/49/f")), QStringLiteral("49"));
}

TEST_F(InMemoryFileSystem, TildeIsItsOwnHomeFolder)
{
    // Paths reports the home folder that the fixture gave to the file system.
    EXPECT_EQ(container->paths->homePath(), QStringLiteral("/Users/jane"));
    fs->createDirectory(QStringLiteral("~/.config/karstwell"), true);
    fs->writeAtomicallyToFile(QStringLiteral("~/.config/karstwell/config.json"), QStringLiteral("{}"));
    // The map is keyed by the full path: "~" is replaced before anything is stored.
    EXPECT_TRUE(fs->storedFiles().contains(QStringLiteral("/Users/jane/.config/karstwell/config.json")));
    EXPECT_TRUE(fs->isDirectory(QStringLiteral("~/.config")));
    // Just the first "~" stands for the home folder. The one inside a~b and the one that is the
    // file's whole name are kept as characters.
    fs->write(QStringLiteral("~/Sites/a~b/~"), QStringLiteral("x"), false);
    EXPECT_TRUE(fs->storedFiles().contains(QStringLiteral("/Users/jane/Sites/a~b/~")));
}

// This container is given neither a file system nor paths, so nothing tells what "~" stands for.
// The home folder passed to fs itself is not used in its place.
TEST(TestableFileSystemOutsideAContainer, TildeStaysAsItIs)
{
    App::ScopedContainer guard(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh")));
    TestableFileSystem fs({}, QStringLiteral("/Users/jane"));
    fs.write(QStringLiteral("~/x"), QStringLiteral("y"), false);
    // The text becomes the key unchanged, even without a slash at its start.
    EXPECT_TRUE(fs.storedFiles().contains(QStringLiteral("~/x")));
    EXPECT_FALSE(fs.anyExists(QStringLiteral("/Users/jane/x")));
}

// ---- JSON ----

TEST(FakeFileJson, KindsAreOneKeyObjects)
{
    // A type is written as an object with its name as the only key and an empty object as the
    // value, such as {"text":{}}, and must read back as the same type.
    for (FakeFileType type : {FakeFileType::binary, FakeFileType::text, FakeFileType::directory, FakeFileType::symlink}) {
        const QJsonValue json = FakeFileTypes::toJson(type);
        EXPECT_EQ(json.toObject().keys(), QStringList{FakeFileTypes::name(type)});
        EXPECT_TRUE(json.toObject().value(FakeFileTypes::name(type)).toObject().isEmpty());
        EXPECT_EQ(FakeFileTypes::fromJson(json), type);
    }
    // Keys that name no type are not counted, so "other" does no harm beside "text", and whatever
    // stands inside the type's own object is ignored.
    EXPECT_EQ(FakeFileTypes::fromJson(QJsonDocument::fromJson(R"({"text": {"ignored": 1}, "other": 2})").object()),
              FakeFileType::text);

    // A null message means that the refusal matters but not its wording.
    struct Case
    {
        const char* json;
        const char* message;
    } bad[] = {
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"other": {}})", "Invalid number of keys found, expected one."},
        {R"({"text": {}, "binary": {}})", "Invalid number of keys found, expected one."},
        {R"({"text": 1})", nullptr},
        {R"({"text": []})", nullptr},
    };
    // The first two texts hold no known key and the third holds two, hence one message for them
    // all. In the last two the key is right but its value is not an object.
    for (const Case& c : bad) {
        SCOPED_TRACE(c.json);
        try {
            FakeFileTypes::fromJson(QJsonDocument::fromJson(c.json).object());
            // Reached only when decoding threw nothing, which is the failure here.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodingError& e) {
            if (c.message) {
                EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            }
        }
    }
    // The bare name of a type is no substitute for the one-key object.
    EXPECT_THROW(FakeFileTypes::fromJson(QJsonValue(QStringLiteral("text"))), JsonDecodingError);
}

TEST(FakeFileJson, EntriesAndMapsRoundTrip)
{
    // QJsonObject keeps its keys sorted, so the compact text is always the same and can be
    // compared byte for byte.
    const FakeFile link(FakeFileType::symlink, QStringLiteral("../Cellar/php/8.3.1"), false);
    EXPECT_EQ(QJsonDocument(link.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"content":"../Cellar/php/8.3.1","readOnly":false,"type":{"symlink":{}}})"));
    const FakeFile folder(FakeFileType::directory, std::nullopt, true);
    // Absent content leaves the key out altogether; it is not written as null.
    EXPECT_FALSE(folder.toJson().contains(QStringLiteral("content")));

    // The three entries cover the three states of content: a text, none at all and an empty text.
    const FakeFiles files{{QStringLiteral("/opt/homebrew/opt/php"), std::make_shared<FakeFile>(link)},
                          {QStringLiteral("/opt/homebrew/etc"), std::make_shared<FakeFile>(folder)},
                          {QStringLiteral("/opt/homebrew/etc/php.ini"), file(FakeFileType::text, QString())}};
    // The map goes through actual JSON text, so writing and parsing are covered as well as the
    // conversion to objects.
    const QByteArray text = QJsonDocument(FakeFileMaps::toJson(files)).toJson();
    const FakeFiles back = FakeFileMaps::fromJson(QJsonDocument::fromJson(text).object());
    // The maps hold different pointers, so equal has to compare the entries behind them.
    EXPECT_TRUE(FakeFileMaps::equal(back, files));
    EXPECT_EQ(back.value(QStringLiteral("/opt/homebrew/etc/php.ini"))->content, QString()); // empty, not absent
}

// Both type and readOnly must be there and of the right form. Content may be missing or null,
// which mean the same, and unknown keys are passed over.
TEST(FakeFileJson, ReadingIsStrict)
{
    EXPECT_EQ(*FakeFile::fromJson(QJsonDocument::fromJson(R"({"type": {"text": {}}, "readOnly": true, "extra": 1})").object()),
              FakeFile(FakeFileType::text, std::nullopt, true));
    EXPECT_EQ(*FakeFile::fromJson(QJsonDocument::fromJson(R"({"type": {"text": {}}, "content": null, "readOnly": false})").object()),
              FakeFile(FakeFileType::text));
    // In order: readOnly is missing, type is missing, readOnly is not a boolean, content is
    // neither a text nor null, and type is not an object.
    const char* bad[] = {
        R"({"type": {"text": {}}})",
        R"({"readOnly": false})",
        R"({"type": {"text": {}}, "readOnly": "no"})",
        R"({"type": {"text": {}}, "readOnly": false, "content": 5})",
        R"({"type": "text", "readOnly": false})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_THROW(FakeFile::fromJson(QJsonDocument::fromJson(json).object()), JsonDecodingError);
    }
    EXPECT_THROW(FakeFile::fromJson(QJsonValue(1)), JsonDecodingError);
    // One bad entry spoils the whole map: /a lacks readOnly, and reading is refused instead of
    // leaving that entry out.
    EXPECT_THROW(FakeFileMaps::fromJson(QJsonDocument::fromJson(R"({"/a": {"type": {"text": {}}}})").object()), JsonDecodingError);
    // An array is refused even when it is empty; it does not pass for an empty map.
    EXPECT_THROW(FakeFileMaps::fromJson(QJsonValue(QJsonArray())), JsonDecodingError);
}
