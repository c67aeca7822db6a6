// One table of behaviour that the disk file system and the in-memory one both have to show, so
// that code tested against the in-memory one behaves the same on a real machine. Where the two
// differ on purpose, the case says so and checks each side.

#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/testing/TestableFileSystem.h"
#include "support/SystemShell.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The disk, below a temporary folder; HOME points at a folder inside it.
struct OnDisk
{
    // Tests read this through TypeParam where the two sides differ on purpose, and KindNames picks
    // the suite's name by it.
    static constexpr bool inMemory = false;

    // Members are built in the order they are declared: dir, then home from its path, then homeEnv
    // from home. Declaring them in another order would read a member that is not built yet.
    OnDisk() : home(dir.path() + QStringLiteral("/home")), homeEnv("HOME", QFile::encodeName(home))
    {
        // The folder has to exist before a test writes below "~". It also shows up as the entry
        // "home" in each listing of the root, which the disk-only tests count.
        QDir().mkpath(home);
    }
    std::shared_ptr<FileSystemProtocol> make(Container* container) { return std::make_shared<RealFileSystem>(container); }
    QString root() const { return dir.path(); }
    void link(FileSystemProtocol&, const QString& path, const QString& target)
    {
        // Made directly on the disk, not through the protocol. The target is stored as given and
        // need not exist, so relative, dangling and looping links are all possible.
        std::filesystem::create_symlink(QFile::encodeName(target).toStdString(), QFile::encodeName(path).toStdString());
    }

    QTemporaryDir dir;
    QString home;
    kwtest::ScopedEnv homeEnv;
};

// The in-memory file system, with its own root and home folder.
struct InMemory
{
    static constexpr bool inMemory = true;

    // Starts with no files of its own. The home folder is handed over here, where the disk side
    // gets it from HOME.
    std::shared_ptr<FileSystemProtocol> make(Container*) { return std::make_shared<TestableFileSystem>(FakeFiles{}, home); }
    QString root() const { return QStringLiteral("/test/root"); }
    void link(FileSystemProtocol& fs, const QString& path, const QString& target)
    {
        // The cast is to a reference, so a file system of another type ends in std::bad_cast
        // instead of a null pointer.
        dynamic_cast<TestableFileSystem&>(fs).createSymlink(path, target);
    }

    QString home = QStringLiteral("/test/root/home");
};

// GoogleTest builds a new fixture for each test, so no file carries over from one test to the
// next. A test goes through at, write, read, mkdir and link with names relative to the root, and
// the same body runs against both kinds.
template <typename Kind> class FileSystemContract : public ::testing::Test
{
protected:
    FileSystemContract()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))),
          guard(container)
    {
        // The guard is built from the container while that is still empty; the parts are filled in
        // here. The shell is also kept under its own type, since tests read and clear the lines it
        // ran.
        shell = std::make_shared<kwtest::SystemShell>();
        container->filesystem = kind.make(container.get());
        container->shell = shell;
        container->paths = std::make_shared<Paths>(container.get());
        fs = container->filesystem.get();
        root = kind.root();
    }

    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }
    // Only the link's own name is put below the root. The target is passed on untouched, so a test
    // chooses between a relative and an absolute one by wrapping it in at() or not.
    void link(const QString& relative, const QString& target) { kind.link(*fs, at(relative), target); }
    void write(const QString& relative, const QString& content) { fs->writeAtomicallyToFile(at(relative), content); }
    void mkdir(const QString& relative) { fs->createDirectory(at(relative), true); }
    QString read(const QString& relative) { return fs->getStringFromFile(at(relative)); }

    Kind kind;
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    std::shared_ptr<kwtest::SystemShell> shell;
    // Not an owner: container->filesystem keeps the object alive, so replacing that member would
    // leave this pointer dangling.
    FileSystemProtocol* fs = nullptr;
    QString root;
};

using Kinds = ::testing::Types<OnDisk, InMemory>;
// GoogleTest puts this name where it would otherwise put the type's index, giving
// FileSystemContract/InMemory rather than FileSystemContract/1.
class KindNames
{
public:
    template <typename T> static std::string GetName(int)
    {
        return T::inMemory ? "InMemory" : "OnDisk";
    }
};
TYPED_TEST_SUITE(FileSystemContract, Kinds, KindNames);

// The order of a listing is not part of the contract, so lists with several entries are sorted
// before they are compared.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TYPED_TEST(FileSystemContract, CreatingFolders)
{
    // The base class depends on the template parameter, so inherited names are found only through
    // this->. The local pointer shortens the many calls.
    auto* fs = this->fs;
    fs->createDirectory(this->at(QStringLiteral("a/b/c")), true);
    EXPECT_TRUE(fs->directoryExists(this->at(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(fs->directoryExists(this->at(QStringLiteral("a/b"))));

    // With the flag an existing folder is fine; without it, it is in the way.
    EXPECT_NO_THROW(fs->createDirectory(this->at(QStringLiteral("a/b")), true));
    EXPECT_THROW(fs->createDirectory(this->at(QStringLiteral("a/b")), false), FileSystemError);

    // Without the flag the parent has to exist.
    EXPECT_THROW(fs->createDirectory(this->at(QStringLiteral("x/y")), false), FileSystemError);
    // The failed call must not leave the parent behind either. If it did, creating "x" without the
    // flag on the next line would throw.
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("x"))));
    EXPECT_NO_THROW(fs->createDirectory(this->at(QStringLiteral("x")), false));
    EXPECT_TRUE(fs->directoryExists(this->at(QStringLiteral("x"))));

    // A file in the way fails with or without the flag, and stays a file.
    this->write(QStringLiteral("f"), QStringLiteral("text"));
    EXPECT_THROW(fs->createDirectory(this->at(QStringLiteral("f")), true), FileSystemError);
    EXPECT_THROW(fs->createDirectory(this->at(QStringLiteral("f")), false), FileSystemError);
    // Here the file stands where a parent folder is needed. The flag makes missing parents but
    // must not replace a file with one.
    EXPECT_THROW(fs->createDirectory(this->at(QStringLiteral("f/sub")), true), FileSystemError);
    EXPECT_EQ(this->read(QStringLiteral("f")), QStringLiteral("text"));
}

TYPED_TEST(FileSystemContract, WritingAndReadingText)
{
    auto* fs = this->fs;
    // The text mixes characters of one, two and three bytes in UTF-8 ("m", "ï", "✓"), so a write
    // and a read that disagree on the encoding cannot pass.
    const QString text = QStringLiteral("memory_limit = 128M\nnaïve – ünïcode ✓\n");
    this->write(QStringLiteral("php.ini"), text);
    EXPECT_EQ(this->read(QStringLiteral("php.ini")), text);
    EXPECT_TRUE(fs->fileExists(this->at(QStringLiteral("php.ini"))));

    this->write(QStringLiteral("php.ini"), QString());
    EXPECT_EQ(this->read(QStringLiteral("php.ini")), QString());

    // Parent folders are not made by a write.
    EXPECT_THROW(this->write(QStringLiteral("missing/php.ini"), text), FileSystemError);
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("missing"))));

    // A folder is not replaced by a file.
    this->mkdir(QStringLiteral("conf.d"));
    EXPECT_THROW(this->write(QStringLiteral("conf.d"), text), FileSystemError);
    EXPECT_TRUE(fs->directoryExists(this->at(QStringLiteral("conf.d"))));

    // A missing file and a folder fail alike: the caller gets an error, never empty text that
    // could pass for an empty file.
    EXPECT_THROW(this->read(QStringLiteral("nothing")), FileSystemError);
    EXPECT_THROW(this->read(QStringLiteral("conf.d")), FileSystemError);
}

TYPED_TEST(FileSystemContract, WritingThroughALinkKeepsTheLink)
{
    auto* fs = this->fs;
    this->mkdir(QStringLiteral("etc"));
    this->write(QStringLiteral("etc/php.ini"), QStringLiteral("old"));
    this->link(QStringLiteral("php.ini"), QStringLiteral("etc/php.ini")); // relative to the link's folder
    this->write(QStringLiteral("php.ini"), QStringLiteral("new"));
    EXPECT_TRUE(fs->isSymlink(this->at(QStringLiteral("php.ini"))));
    // The link still holds its relative text. A write that replaced the link, or made it anew with
    // the resolved path, would fail here.
    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("php.ini"))), QStringLiteral("etc/php.ini"));
    EXPECT_EQ(this->read(QStringLiteral("etc/php.ini")), QStringLiteral("new"));
    EXPECT_EQ(this->read(QStringLiteral("php.ini")), QStringLiteral("new"));

    // A link whose file is not there yet: the write makes that file.
    this->link(QStringLiteral("later"), this->at(QStringLiteral("etc/later.ini")));
    // The link resolves to etc/later.ini, whose folder exists already. The write makes the file
    // only, not folders, as in WritingAndReadingText.
    this->write(QStringLiteral("later"), QStringLiteral("made"));
    EXPECT_TRUE(fs->isSymlink(this->at(QStringLiteral("later"))));
    EXPECT_EQ(this->read(QStringLiteral("etc/later.ini")), QStringLiteral("made"));
}

TYPED_TEST(FileSystemContract, WritingKeepsAnExecutableExecutable)
{
    auto* fs = this->fs;
    this->write(QStringLiteral("ks83"), QStringLiteral("#!/bin/sh\necho old\n"));
    EXPECT_FALSE(fs->isExecutableFile(this->at(QStringLiteral("ks83"))));
    // On the disk this goes through the container's shell, which is why the fixture sets one up
    // for both kinds.
    fs->makeExecutable(this->at(QStringLiteral("ks83")));
    EXPECT_TRUE(fs->isExecutableFile(this->at(QStringLiteral("ks83"))));
    EXPECT_EQ(this->read(QStringLiteral("ks83")), QStringLiteral("#!/bin/sh\necho old\n"));

    // A write that puts a new file in place of the old one loses the execute bit unless it carries
    // the mode over.
    this->write(QStringLiteral("ks83"), QStringLiteral("#!/bin/sh\necho new\n"));
    EXPECT_TRUE(fs->isExecutableFile(this->at(QStringLiteral("ks83"))));
    EXPECT_EQ(this->read(QStringLiteral("ks83")), QStringLiteral("#!/bin/sh\necho new\n"));

    // Nothing there: nothing happens and nothing fails.
    EXPECT_NO_THROW(fs->makeExecutable(this->at(QStringLiteral("nothing"))));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("nothing"))));
}

TYPED_TEST(FileSystemContract, ListingAFolder)
{
    auto* fs = this->fs;
    // "bin" lies one level deeper and must not appear in the listing of "opt".
    this->mkdir(QStringLiteral("opt/php@8.3/bin"));
    this->write(QStringLiteral("opt/.hidden"), QString());
    // "optional" begins with the same letters as "opt". A listing that compared paths as text,
    // without the slash after the folder's name, would pick it up too.
    this->mkdir(QStringLiteral("optional"));
    this->link(QStringLiteral("opt/php"), QStringLiteral("php@8.3"));
    EXPECT_EQ(sorted(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("opt")))),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("php"), QStringLiteral("php@8.3")}));
    // A slash at the end changes nothing: the same three entries, none lost or doubled.
    EXPECT_EQ(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("opt/"))).size(), 3);

    // Through a link to a folder: the folder's entries.
    this->link(QStringLiteral("current"), this->at(QStringLiteral("opt/php@8.3")));
    EXPECT_EQ(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("current"))), QStringList{QStringLiteral("bin")});
    EXPECT_TRUE(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("optional"))).isEmpty());

    // A file and a missing path both throw, so an empty list means an existing folder with nothing
    // in it, like "optional" above.
    EXPECT_THROW(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("opt/.hidden"))), FileSystemError);
    EXPECT_THROW(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("nothing"))), FileSystemError);
}

TYPED_TEST(FileSystemContract, ReadingLinks)
{
    auto* fs = this->fs;
    this->mkdir(QStringLiteral("Cellar/php/8.3.1"));
    this->link(QStringLiteral("relative"), QStringLiteral("Cellar/php/8.3.1"));
    this->link(QStringLiteral("absolute"), this->at(QStringLiteral("Cellar/php/8.3.1")));
    // This target leads out of the root and is not there. Reading a link returns its text and does
    // not look the target up.
    this->link(QStringLiteral("dangling"), QStringLiteral("../Cellar/php@7.4/7.4.33"));
    this->link(QStringLiteral("chain"), QStringLiteral("relative"));
    this->write(QStringLiteral("plain"), QStringLiteral("x"));

    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("relative"))), QStringLiteral("Cellar/php/8.3.1"));
    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("absolute"))), this->at(QStringLiteral("Cellar/php/8.3.1")));
    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("dangling"))), QStringLiteral("../Cellar/php@7.4/7.4.33"));
    // One step only: a link to a link gives the first link's name.
    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("chain"))), QStringLiteral("relative"));
    // directoryExists follows the links to the end, from "chain" over "relative" to
    // Cellar/php/8.3.1, while reading a link stops after the first step.
    EXPECT_TRUE(fs->directoryExists(this->at(QStringLiteral("chain"))));
    EXPECT_THROW(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("plain"))), FileSystemError);
    EXPECT_THROW(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("nothing"))), FileSystemError);
}

TYPED_TEST(FileSystemContract, MovingFilesAndFolders)
{
    auto* fs = this->fs;
    this->mkdir(QStringLiteral("a/sub"));
    this->write(QStringLiteral("a/x"), QStringLiteral("x"));
    this->write(QStringLiteral("a/sub/y"), QStringLiteral("y"));
    // "ab" shares its first letter with the folder "a". Moving everything whose path merely starts
    // with "a" would take this file along.
    this->write(QStringLiteral("ab"), QStringLiteral("sibling"));

    // "b" does not exist yet, so the folder takes that name and its whole tree comes along:
    // a/sub/y becomes b/sub/y.
    fs->move(this->at(QStringLiteral("a")), this->at(QStringLiteral("b")));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("a"))));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("a/x"))));
    EXPECT_EQ(this->read(QStringLiteral("b/x")), QStringLiteral("x"));
    EXPECT_EQ(this->read(QStringLiteral("b/sub/y")), QStringLiteral("y"));
    EXPECT_EQ(this->read(QStringLiteral("ab")), QStringLiteral("sibling"));

    fs->move(this->at(QStringLiteral("b/x")), this->at(QStringLiteral("x.moved")));
    EXPECT_EQ(this->read(QStringLiteral("x.moved")), QStringLiteral("x"));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("b/x"))));

    // A link moves as a link.
    this->link(QStringLiteral("l"), QStringLiteral("b/sub"));
    this->mkdir(QStringLiteral("links"));
    // The link's text is kept, not adjusted to the new place. From inside "links" the target b/sub
    // no longer leads to a folder, yet the link still counts as one.
    fs->move(this->at(QStringLiteral("l")), this->at(QStringLiteral("links/l")));
    EXPECT_TRUE(fs->isSymlink(this->at(QStringLiteral("links/l"))));
    EXPECT_EQ(fs->getDestinationFileFromSymlink(this->at(QStringLiteral("links/l"))), QStringLiteral("b/sub"));

    // Failures leave both sides as they were.
    EXPECT_THROW(fs->move(this->at(QStringLiteral("nothing")), this->at(QStringLiteral("z"))), FileSystemError);
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("z"))));
    // Moving onto an existing file is refused. A plain POSIX rename would silently replace it, so
    // the disk side cannot rely on rename alone to fail here.
    EXPECT_THROW(fs->move(this->at(QStringLiteral("x.moved")), this->at(QStringLiteral("ab"))), FileSystemError);
    EXPECT_EQ(this->read(QStringLiteral("ab")), QStringLiteral("sibling"));
    EXPECT_EQ(this->read(QStringLiteral("x.moved")), QStringLiteral("x"));
    // As with a write, the missing parent folder is not made.
    EXPECT_THROW(fs->move(this->at(QStringLiteral("x.moved")), this->at(QStringLiteral("no/where"))), FileSystemError);
    EXPECT_EQ(this->read(QStringLiteral("x.moved")), QStringLiteral("x"));
}

TYPED_TEST(FileSystemContract, RemovingFilesFoldersAndLinks)
{
    auto* fs = this->fs;
    this->mkdir(QStringLiteral("a/sub"));
    this->write(QStringLiteral("a/sub/y"), QStringLiteral("y"));
    this->write(QStringLiteral("ab"), QStringLiteral("sibling"));
    this->mkdir(QStringLiteral("target"));
    this->write(QStringLiteral("target/keep"), QStringLiteral("kept"));
    // The link points at a folder that holds a file, so a removal that went through the link would
    // show as a lost target/keep.
    this->link(QStringLiteral("l"), QStringLiteral("target"));

    // A folder goes with everything below it; it need not be emptied first. The sibling "ab" again
    // guards against matching by the start of the name.
    fs->remove(this->at(QStringLiteral("a")));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("a"))));
    EXPECT_FALSE(fs->anyExists(this->at(QStringLiteral("a/sub/y"))));
    EXPECT_TRUE(fs->fileExists(this->at(QStringLiteral("ab"))));

    // Removing a link removes the link, never what it points at.
    fs->remove(this->at(QStringLiteral("l")));
    EXPECT_FALSE(fs->isSymlink(this->at(QStringLiteral("l"))));
    EXPECT_EQ(this->read(QStringLiteral("target/keep")), QStringLiteral("kept"));

    // Removing what is not there is an error, unlike makeExecutable, which lets a missing file
    // pass.
    EXPECT_THROW(fs->remove(this->at(QStringLiteral("nothing"))), FileSystemError);
}

TYPED_TEST(FileSystemContract, WhatEachCheckSeesOfEachKindOfItem)
{
    auto* fs = this->fs;
    this->mkdir(QStringLiteral("folder"));
    this->write(QStringLiteral("file"), QStringLiteral("x"));
    this->write(QStringLiteral("tool"), QStringLiteral("#!/bin/sh\n"));
    fs->makeExecutable(this->at(QStringLiteral("tool")));
    this->link(QStringLiteral("toFolder"), QStringLiteral("folder"));
    this->link(QStringLiteral("toFile"), QStringLiteral("file"));
    this->link(QStringLiteral("toTool"), QStringLiteral("tool"));
    this->link(QStringLiteral("dangling"), QStringLiteral("nothing"));

    // What the rows fix: any, file, directory, executable and writeable look at what a link leads
    // to, so "dangling" is false for them. symlink and isDirectory look at the item itself, so
    // "toFolder" is a directory to directoryExists but not to isDirectory. Code that has to tell a
    // real folder from a link to one needs isDirectory.
    struct Case
    {
        const char* item;
        // These follow the order of the values in each row and of the checks in the loop. All are
        // bool, so a swapped column would still compile.
        bool any, file, directory, symlink, isDirectory, executable, writeable;
    } cases[] = {
        {"folder", true, false, true, false, true, false, true},
        {"file", true, true, false, false, false, false, true},
        {"tool", true, true, false, false, false, true, true},
        {"toFolder", true, false, true, true, false, false, true},
        {"toFile", true, true, false, true, false, false, true},
        {"toTool", true, true, false, true, false, true, true},
        {"dangling", false, false, false, true, false, false, false},
        {"nothing", false, false, false, false, false, false, false},
        {"folder/", true, false, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        const QString path = this->at(QString::fromLatin1(c.item));
        // Adds the item's name to any failure below; without it a failed check would not say which
        // row it came from.
        SCOPED_TRACE(c.item);
        EXPECT_EQ(fs->anyExists(path), c.any);
        EXPECT_EQ(fs->fileExists(path), c.file);
        EXPECT_EQ(fs->directoryExists(path), c.directory);
        EXPECT_EQ(fs->isSymlink(path), c.symlink);
        EXPECT_EQ(fs->isDirectory(path), c.isDirectory);
        EXPECT_EQ(fs->isExecutableFile(path), c.executable);
        EXPECT_EQ(fs->isWriteableFile(path), c.writeable);
    }
}

TYPED_TEST(FileSystemContract, TildeStandsForTheHomeFolderOnlyAtTheStart)
{
    auto* fs = this->fs;
    // On the disk HOME points into the temporary folder, so these writes stay out of the home
    // folder of whoever runs the tests.
    fs->createDirectory(QStringLiteral("~/.config/karstwell"), true);
    fs->writeAtomicallyToFile(QStringLiteral("~/.config/karstwell/config.json"), QStringLiteral("{}"));
    // The expected place comes from Paths, not from the file system, so the two have to agree on
    // where home is.
    const QString home = this->container->paths->homePath();
    EXPECT_EQ(fs->getStringFromFile(home + QStringLiteral("/.config/karstwell/config.json")), QStringLiteral("{}"));
    EXPECT_TRUE(fs->directoryExists(QStringLiteral("~/.config")));
    EXPECT_TRUE(fs->fileExists(QStringLiteral("~/.config/karstwell/config.json")));
    EXPECT_EQ(fs->getShallowContentsOfDirectory(QStringLiteral("~/.config")), QStringList{QStringLiteral("karstwell")});

    // Inside a name "~" is just a character.
    this->mkdir(QStringLiteral("a~b"));
    // Here "~" even starts a name, but not the path, so it is still not expanded.
    this->write(QStringLiteral("a~b/~f"), QStringLiteral("tilde"));
    EXPECT_EQ(this->read(QStringLiteral("a~b/~f")), QStringLiteral("tilde"));
    EXPECT_EQ(fs->getShallowContentsOfDirectory(this->at(QStringLiteral("a~b"))), QStringList{QStringLiteral("~f")});

    // On purpose: the disk's item checks read "~" literally (a relative name), the in-memory ones
    // expand it like every other operation.
    EXPECT_EQ(fs->isDirectory(QStringLiteral("~/.config")), TypeParam::inMemory);
    fs->writeAtomicallyToFile(QStringLiteral("~/real"), QStringLiteral("x"));
    this->kind.link(*fs, home + QStringLiteral("/link"), home + QStringLiteral("/real"));
    // To the disk "~/link" is a link inside a folder literally called "~" in the working folder,
    // so it finds none. Callers that use these two checks have to pass a full path, as the next
    // line does.
    EXPECT_EQ(fs->isSymlink(QStringLiteral("~/link")), TypeParam::inMemory);
    EXPECT_TRUE(fs->isSymlink(home + QStringLiteral("/link")));
}

// The disk only: what the in-memory file system cannot hold or cannot fail at.

class OnDiskFileSystem : public FileSystemContract<OnDisk>
{
};

TEST_F(OnDiskFileSystem, MakeExecutableRunsOneQuotedChmodLine)
{
    // The name holds a single quote, which would end a quoted argument early, and a command
    // substitution, which a shell would run if it stood outside single quotes.
    const QString path = at(QStringLiteral("it's a $(touch pwned) file"));
    write(QStringLiteral("it's a $(touch pwned) file"), QStringLiteral("#!/bin/sh\n"));
    fs->makeExecutable(path);
    // ASSERT, not EXPECT: first() on an empty list is not allowed, so the test has to stop here if
    // nothing was run.
    ASSERT_EQ(shell->lines().size(), 1);
    // Inside single quotes a shell takes everything literally except the quote itself. That one is
    // written as '\'': close the quotes, add an escaped quote, open them again. So it's becomes
    // it'\''s, and $(touch pwned) stays plain text.
    EXPECT_EQ(shell->lines().first(), QStringLiteral("chmod +x '") + root + QStringLiteral("/it'\\''s a $(touch pwned) file'"));
    EXPECT_TRUE(fs->isExecutableFile(path));
    // Had the substitution run, the new file would lie in the shell's working folder, so both the
    // root and the test's own working folder are checked.
    EXPECT_FALSE(fs->anyExists(at(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));

    shell->clearLines();
    // "~" has to be expanded before quoting, since a shell leaves it alone inside single quotes.
    // The file does not exist: the chmod line is run all the same and its failure is not raised.
    fs->makeExecutable(QStringLiteral("~/bin/ks"));
    EXPECT_EQ(shell->lines(), QStringList{QStringLiteral("chmod +x ") + QStringLiteral("'") + kind.home + QStringLiteral("/bin/ks'")});
}

TEST_F(OnDiskFileSystem, MakeExecutableWithoutAShellDoesNothing)
{
    write(QStringLiteral("tool"), QStringLiteral("#!/bin/sh\n"));
    // Only the container's pointer is dropped; the fixture still holds the shell. The file system
    // has to look the shell up at each call, not keep one from its construction.
    container->shell.reset();
    fs->makeExecutable(at(QStringLiteral("tool")));
    EXPECT_FALSE(fs->isExecutableFile(at(QStringLiteral("tool"))));
    // A file system without a container is allowed too. The forked writer in
    // AKilledWriterLeavesNothingAfterTheNextWrite relies on that.
    RealFileSystem alone(nullptr);
    alone.makeExecutable(at(QStringLiteral("tool")));
    EXPECT_FALSE(fs->isExecutableFile(at(QStringLiteral("tool"))));
}

TEST_F(OnDiskFileSystem, WritingKeepsTheModeAndANewFileIsNotPrivate)
{
    write(QStringLiteral("conf"), QStringLiteral("a"));
    const QString path = at(QStringLiteral("conf"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // umask can be read only by setting it, so it is set to 0 for a moment and put back on the
    // next line. It belongs to the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this expects 0666 & ~022 = 0644. A temporary file made with mode 0600
    // and moved into place as it is would fail. The & 0777 drops the bits for the file's type.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    write(QStringLiteral("conf"), QStringLiteral("b"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The second write keeps the 0640 set by hand and does not go back to the mode of a new file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OnDiskFileSystem, AFailedWriteLeavesTheOldContentAndNoLeftovers)
{
    write(QStringLiteral("php.ini"), QStringLiteral("old content"));
    // Writing past the process's file-size limit fails half-way, the way a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns the error EFBIG; by default the signal
    // would end the test process.
    rlimit previous;
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Four bytes, while the new content has 23. Only the soft limit is lowered: an ordinary
    // process may raise it again up to the hard limit, but could not raise a lowered hard limit.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // EXPECT_THROW records a failure and goes on, so the limit is put back on the next line
    // whatever the write does. Until then it holds for every file this process writes.
    EXPECT_THROW(write(QStringLiteral("php.ini"), QStringLiteral("much longer new content")), FileSystemError);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(read(QStringLiteral("php.ini")), QStringLiteral("old content"));
    // filter keeps each name that contains "php.ini", so a leftover such as .php.ini.kw-1a2b3c
    // would appear as a second entry.
    EXPECT_EQ(fs->getShallowContentsOfDirectory(root).filter(QStringLiteral("php.ini")), QStringList{QStringLiteral("php.ini")});
}

TEST_F(OnDiskFileSystem, BytesThatAreNotUtf8SurviveReadingAndWritingBack)
{
    // A Latin-1 comment among UTF-8 text: the file is read, and the bytes the edit does not touch
    // are written back exactly as they were.
    QFile f(at(QStringLiteral("latin1.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written with QFile because the file system's own write takes text, not bytes. \xe9 before a
    // space, \xff and \xfe are not valid UTF-8, while \xc3\xaf is a valid "ï".
    f.write("; caf\xe9 \xff\xfe\n; na\xc3\xafve\nmemory_limit = 128M\n");
    f.close();
    const QString text = read(QStringLiteral("latin1.ini"));
    EXPECT_TRUE(text.contains(QStringLiteral("memory_limit = 128M")));
    // The valid part still has to be decoded as UTF-8. Reading the whole file as Latin-1 would
    // keep the bytes but turn this word into "naÃ¯ve".
    EXPECT_TRUE(text.contains(QStringLiteral("na\u00efve")));
    write(QStringLiteral("latin1.ini"), QString(text).replace(QStringLiteral("128M"), QStringLiteral("512M")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only 128M became 512M. A decoder that puts a replacement character in place of each bad byte
    // would lose the first line's bytes here.
    EXPECT_EQ(f.readAll(), QByteArray("; caf\xe9 \xff\xfe\n; na\xc3\xafve\nmemory_limit = 512M\n"));
}

TEST_F(OnDiskFileSystem, WritingThroughALoopOfLinksFailsAndChangesNothing)
{
    link(QStringLiteral("a"), at(QStringLiteral("b")));
    link(QStringLiteral("b"), at(QStringLiteral("a")));
    // try and catch instead of EXPECT_THROW, because the message is checked as well: it has to
    // contain the system's own text for ELOOP, which strerror gives in the same language.
    try {
        write(QStringLiteral("a"), QStringLiteral("text"));
        ADD_FAILURE() << "the write went through";
    } catch (const FileSystemError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromLocal8Bit(std::strerror(ELOOP))))
            << error.what();
    }
    EXPECT_TRUE(fs->isSymlink(at(QStringLiteral("a"))));
    EXPECT_TRUE(fs->isSymlink(at(QStringLiteral("b"))));
    // A fourth entry would be a temporary file left by the failed write.
    EXPECT_EQ(fs->getShallowContentsOfDirectory(root).size(), 3); // a, b and home
}

TYPED_TEST(FileSystemContract, WritingThroughALoopOfLinksFailsAndKeepsTheLinks)
{
    this->link(QStringLiteral("a"), this->at(QStringLiteral("b")));
    this->link(QStringLiteral("b"), this->at(QStringLiteral("a")));
    // The contract asks both kinds for the error only, not for the system's wording. Following a
    // to b to a without a limit would never return.
    EXPECT_THROW(this->write(QStringLiteral("a"), QStringLiteral("text")), FileSystemError);
    EXPECT_TRUE(this->fs->isSymlink(this->at(QStringLiteral("a"))));
    EXPECT_TRUE(this->fs->isSymlink(this->at(QStringLiteral("b"))));
}

TEST_F(OnDiskFileSystem, ATemporaryFileOfAKilledWriteGoesAtTheNextWrite)
{
    write(QStringLiteral("php.ini"), QStringLiteral("old"));
    // What a write killed half-way leaves beside the file; another file's leftover stays.
    for (const char* name : {".php.ini.kw-1a2b3c", ".other.ini.kw-4d5e6f"}) {
        QFile leftover(at(QLatin1String(name)));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        // The leftovers have content, as a write stopped in the middle would leave them, so
        // clearing up must not depend on an empty file.
        leftover.write(QByteArray(4096, 'x'));
    }
    // The part before ".kw-" says which file a leftover belongs to. This write clears those of
    // php.ini and has to leave the one of other.ini alone.
    write(QStringLiteral("php.ini"), QStringLiteral("new"));
    EXPECT_EQ(sorted(fs->getShallowContentsOfDirectory(root)),
              sorted({QStringLiteral("home"), QStringLiteral("php.ini"), QStringLiteral(".other.ini.kw-4d5e6f")}));
}

TEST_F(OnDiskFileSystem, AKilledWriterLeavesNothingAfterTheNextWrite)
{
    // A real writer, killed while it writes a large file.
    const QString path = at(QStringLiteral("big.ini"));
    write(QStringLiteral("big.ini"), QStringLiteral("small"));
    const pid_t child = ::fork();
    // The child shares the temporary folder with the parent. It ends with _exit, which runs no
    // destructors, so it neither removes that folder nor goes on with the remaining tests.
    if (child == 0) {
        RealFileSystem own(nullptr);
        // 400 MiB of text keeps the write busy long enough for the parent to see the temporary
        // file and kill the child.
        own.writeAtomicallyToFile(path, QString(400 * 1024 * 1024, QLatin1Char('x')));
        ::_exit(0);
    }
    // Wait until its temporary file is there and growing, then kill it.
    for (int i = 0; i < 6000 && fs->getShallowContentsOfDirectory(root).size() < 3; ++i)
        ::usleep(10'000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The loop waits up to 6000 times 10 ms, about a minute, for a third entry beside home and
    // big.ini. Three entries after the kill show that the write was cut off: a finished one would
    // have left two. SIGKILL cannot be caught, so the child had no chance to clear up, and after
    // waitpid it no longer writes.
    ASSERT_EQ(fs->getShallowContentsOfDirectory(root).size(), 3);
    write(QStringLiteral("big.ini"), QStringLiteral("next"));
    EXPECT_EQ(sorted(fs->getShallowContentsOfDirectory(root)), sorted({QStringLiteral("home"), QStringLiteral("big.ini")}));
    EXPECT_EQ(read(QStringLiteral("big.ini")), QStringLiteral("next"));
}

TEST_F(OnDiskFileSystem, AByteOrderMarkSurvivesReadingAndWritingBack)
{
    QFile f(at(QStringLiteral("bom.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The three bytes at the start are the UTF-8 byte order mark. Qt's UTF-8 decoding drops it by
    // default, so reading has to keep it in the text or the write could not put it back.
    f.write("\xef\xbb\xbfmemory_limit = 128M\n");
    f.close();
    write(QStringLiteral("bom.ini"), read(QStringLiteral("bom.ini")).replace(QStringLiteral("128M"), QStringLiteral("512M")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exactly one mark: neither lost by the read nor added a second time by the write.
    EXPECT_EQ(f.readAll(), QByteArray("\xef\xbb\xbfmemory_limit = 512M\n"));
}
