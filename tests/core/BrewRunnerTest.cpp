#include "app/App.h"
#include "core/process/BrewRunner.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"
#include "support/RunTask.h"
#include "support/SystemShell.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// A bound container whose Homebrew prefix is a temporary folder holding a stand-in brew that
// writes the arguments it got, one a line, next to itself.
class BrewRunner : public ::testing::Test
{
protected:
    BrewRunner() : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))), guard(container)
    {
        // Set before bind, so the services created there can already see the temporary prefix.
        container->homebrewPrefixOverride = prefix.path();
        container->bind(true, false);
        // The shell starts in the prefix folder, so a file made by a stray "touch injected" would
        // land where the tests look. It is assigned after bind because bind puts a RealShell in
        // the same slot.
        shell = std::make_shared<kwtest::SystemShell>(kwtest::SystemShell::Options{.workingDirectory = prefix.path()});
        container->shell = shell;

        QDir().mkpath(prefix.path() + QStringLiteral("/bin"));
        QFile script(prefix.path() + QStringLiteral("/bin/brew"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // "$@" in quotes keeps each argument whole, so "a b" gives one line, not two. The script
        // ends with status 3, so every successful start of it is also a failing brew.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/../args\"\nexit 3\n");
        script.close();
        // A newly written file has no execute permission, and the command line starts brew by its
        // path.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // Reads the arguments back from the file the script left in the prefix folder. Empty lines are
    // dropped, so an empty argument would not show up here, and one holding a line break would
    // count as two.
    QStringList receivedArguments()
    {
        QFile f(prefix.path() + QStringLiteral("/args"));
        // A marker instead of an empty list keeps "never started" apart from "started without
        // arguments".
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<brew did not run>")};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Construction follows this order and destruction reverses it: guard is built from container,
    // so container must come first, and the folder outlives the shell that works in it.
    QTemporaryDir prefix;
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    std::shared_ptr<kwtest::SystemShell> shell;
};

} // namespace

TEST_F(BrewRunner, RunsHomebrewsBrewWithEachArgumentAsOneWord)
{
    const QString brewPath = prefix.path() + QStringLiteral("/bin/brew");
    kwtest::runTask(brew(container.get(), {QStringLiteral("services"), QStringLiteral("restart"), QStringLiteral("php@8.3")}));
    ASSERT_EQ(shell->lines().size(), 1);
    // The path is quoted like any other word, so a prefix with a space in it would still be one
    // word to the shell.
    EXPECT_EQ(shell->lines().first(), QStringLiteral("'") + brewPath + QStringLiteral("' 'services' 'restart' 'php@8.3'"));
    EXPECT_EQ(receivedArguments(), (QStringList{QStringLiteral("services"), QStringLiteral("restart"), QStringLiteral("php@8.3")}));
}

TEST_F(BrewRunner, NoTextInAnArgumentCanChangeWhatTheLineDoes)
{
    // The arguments cover a command separator, both forms of command substitution, a single quote
    // that could end the quoting early, and a plain space.
    const QStringList arguments{QStringLiteral("link"), QStringLiteral("php@8.3; touch injected"), QStringLiteral("$(touch injected2)"),
                                QStringLiteral("it's `touch injected3`"), QStringLiteral("a b")};
    kwtest::runTask(brew(container.get(), arguments));
    EXPECT_EQ(receivedArguments(), arguments);
    // Lists only plain files, so the bin folder does not count. A text that got out of its quotes
    // would have left a second file beside args.
    EXPECT_EQ(QDir(prefix.path()).entryList(QDir::Files), QStringList{QStringLiteral("args")});
}

TEST_F(BrewRunner, SudoComesFirstOnceAndOnlyWhenAsked)
{
    const QStringList arguments{QStringLiteral("services"), QStringLiteral("stop"), QStringLiteral("nginx")};
    const QString plain = brewCommandLine(*container->paths, arguments, false);
    const QString elevated = brewCommandLine(*container->paths, arguments, true);
    EXPECT_FALSE(plain.contains(QStringLiteral("sudo")));
    // Since the plain line holds no "sudo" at all, this equality also proves that the word occurs
    // just once, at the start.
    EXPECT_EQ(elevated, QStringLiteral("sudo ") + plain);

    // The shape on a machine with the usual prefix.
    Container machine(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    // This container is never bound, so the file system is supplied by hand before Paths is built
    // on the container. No prefix override is set, which leaves the architecture to decide: arm64
    // gives /opt/homebrew.
    machine.filesystem = std::make_shared<TestableFileSystem>();
    Paths paths(&machine);
    EXPECT_EQ(brewCommandLine(paths, arguments, true), QStringLiteral("sudo '/opt/homebrew/bin/brew' 'services' 'stop' 'nginx'"));
    // Without arguments the line ends right after the quoted path, with no trailing space.
    EXPECT_EQ(brewCommandLine(paths, {}, false), QStringLiteral("'/opt/homebrew/bin/brew'"));
}

TEST_F(BrewRunner, AFailingOrMissingBrewIsNoFailure)
{
    EXPECT_NO_THROW(kwtest::runTask(brew(container.get(), {QStringLiteral("install"), QStringLiteral("php")})));
    // From here on the shell itself fails to find the program, a different failure from the
    // script's status 3.
    QFile::remove(prefix.path() + QStringLiteral("/bin/brew"));
    EXPECT_NO_THROW(kwtest::runTask(brew(container.get(), {QStringLiteral("install"), QStringLiteral("php")})));
    // Both lines reached the shell, so a missing brew is not filtered out beforehand.
    EXPECT_EQ(shell->lines().size(), 2);

    // A container without a shell is the third case: the task must finish quietly with nothing to
    // run on.
    container->shell.reset();
    EXPECT_NO_THROW(kwtest::runTask(brew(container.get(), {QStringLiteral("update")})));
}

// ---- in-place replacement ----

TEST(LiteralReplacement, EveryOccurrenceOnEveryLineAndNothingElse)
{
    // Each row gives a text, what to find, what to put there and the whole result. "aa aa\naa\n"
    // with "aa" replaced by "b" becomes "b b\nb\n". Signs such as && and \\1 in the replacement
    // are inserted as typed, and a search text containing a line break finds nothing.
    struct Case
    {
        const char* what;
        QString text, original, replacement, expected;
    } cases[] = {
        {"extension line", QStringLiteral("a=1\nextension=xdebug.so\nb=2\n"), QStringLiteral("extension=xdebug.so"),
         QStringLiteral(";extension=xdebug.so"), QStringLiteral("a=1\n;extension=xdebug.so\nb=2\n")},
        {"slash, dot, ampersand, quotes", QStringLiteral("path=/usr/lib/a.so & 'x' \"y\"\npath=/usr/libXa.so\n"),
         QStringLiteral("/usr/lib/a.so & 'x' \"y\""), QStringLiteral("/opt/b.so && \\1 '\""),
         QStringLiteral("path=/opt/b.so && \\1 '\"\npath=/usr/libXa.so\n")},
        {"regular expression characters are plain", QStringLiteral("[a-z]* ^$ .+ \\d\nabc\n"), QStringLiteral("[a-z]* ^$ .+ \\d"),
         QStringLiteral("x"), QStringLiteral("x\nabc\n")},
        {"every occurrence", QStringLiteral("aa aa\naa\n"), QStringLiteral("aa"), QStringLiteral("b"), QStringLiteral("b b\nb\n")},
        {"no final line break kept so", QStringLiteral("x=1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("x=2")},
        {"across lines never matches", QStringLiteral("a\nb\n"), QStringLiteral("a\nb"), QStringLiteral("c"), QStringLiteral("a\nb\n")},
        {"empty text to find changes nothing", QStringLiteral("abc"), QString(), QStringLiteral("x"), QStringLiteral("abc")},
        {"replacement may be empty", QStringLiteral(";extension=a\n"), QStringLiteral(";"), QString(), QStringLiteral("extension=a\n")},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; the loop goes on with the remaining rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replacingLiterally(c.text, c.original, c.replacement), c.expected);
    }
}

class InPlaceReplacement : public kwtest::TempHomeTest
{
protected:
    InPlaceReplacement() : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))), guard(container)
    {
        container->bind(true, false);
        shell = std::make_shared<kwtest::SystemShell>();
        container->shell = shell;
    }

    // The file is closed when f goes out of scope, which flushes it before the caller uses the
    // path. A subfolder in the name must exist already.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = folder.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    std::shared_ptr<kwtest::SystemShell> shell;
};

TEST_F(InPlaceReplacement, ChangesTheFileWithoutAShellOrABackup)
{
    const QString ini = write(QStringLiteral("php.ini"), "memory_limit=128M\nextension=\"/opt/x & y.so\"\nzend_extension=xdebug.so\n");
    kwtest::runTask(sed(container.get(), ini, QStringLiteral("extension=\"/opt/x & y.so\""), QStringLiteral(";extension=\"/opt/x & y.so\"")));
    EXPECT_EQ(read(ini), QByteArray("memory_limit=128M\n;extension=\"/opt/x & y.so\"\nzend_extension=xdebug.so\n"));
    // Hidden entries are listed too, so a backup or a leftover temporary file under a dot name
    // would be noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("php.ini")});
    EXPECT_TRUE(shell->lines().isEmpty());
}

TEST_F(InPlaceReplacement, EditsTheFileALinkPointsToAndKeepsLinkAndMode)
{
    QDir().mkpath(folder.path() + QStringLiteral("/Cellar"));
    const QString target = write(QStringLiteral("Cellar/ext-xdebug.ini"), "zend_extension=xdebug.so\n");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    const QString link = folder.path() + QStringLiteral("/ext-xdebug.ini");
    // The link's target is relative and is resolved from the link's own folder, not from the
    // current one.
    std::filesystem::create_symlink("Cellar/ext-xdebug.ini", QFile::encodeName(link).toStdString());

    kwtest::runTask(sed(container.get(), link, QStringLiteral("zend_extension"), QStringLiteral(";zend_extension")));
    EXPECT_EQ(read(target), QByteArray(";zend_extension=xdebug.so\n"));
    // Writing a new file over the link's path would turn the link into a plain file; the edit has
    // to go through to the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask removes the file type bits. Mode 0640 differs from the usual 0644 of a new file, so
    // a target that was recreated with default permissions would be caught.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(InPlaceReplacement, AFileThatCannotBeReadIsLeftAloneQuietly)
{
    const QString missing = folder.path() + QStringLiteral("/missing.ini");
    EXPECT_NO_THROW(kwtest::runTask(sed(container.get(), missing, QStringLiteral("a"), QStringLiteral("b"))));
    // A failed read must not end in writing a new file.
    EXPECT_FALSE(QFile::exists(missing));

    // Bytes that are not UTF-8 stay as they were around the edit.
    const QString latin1 = write(QStringLiteral("latin1.ini"), "caf\xe9=a\n");
    EXPECT_NO_THROW(kwtest::runTask(sed(container.get(), latin1, QStringLiteral("a"), QStringLiteral("b"))));
    // Both letters "a" change, the one in "caf" and the one after the equals sign, while 0xe9
    // remains a single byte.
    EXPECT_EQ(read(latin1), QByteArray("cbf\xe9=b\n"));

    // "~" stands for the home folder, as everywhere in the file system.
    const QString inHome = home.file(QStringLiteral("conf.ini"));
    QFile f(inHome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x=1\n");
    // Closing flushes the buffered text, so the edit finds it on disk.
    f.close();
    kwtest::runTask(sed(container.get(), QStringLiteral("~/conf.ini"), QStringLiteral("x=1"), QStringLiteral("x=2")));
    EXPECT_EQ(read(inHome), QByteArray("x=2\n"));
}

TEST(InPlaceReplacementInMemory, GoesThroughTheContainersFileSystem)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    App::ScopedContainer guard(container);
    // Both files start with the same text and differ only in the last argument for locked.ini, so
    // the different outcomes below come from that flag.
    auto fs = std::make_shared<TestableFileSystem>(
        FakeFiles{{QStringLiteral("/etc/php.ini"), std::make_shared<FakeFile>(FakeFileType::text, QStringLiteral("extension=a.so\n"))},
                  {QStringLiteral("/etc/locked.ini"), std::make_shared<FakeFile>(FakeFileType::text, QStringLiteral("extension=a.so\n"), true)}});
    container->filesystem = fs;
    // The container is not bound, so Paths is set by hand, after the file system it is to work
    // with.
    container->paths = std::make_shared<Paths>(container.get());

    kwtest::runTask(sed(container.get(), QStringLiteral("/etc/php.ini"), QStringLiteral("extension"), QStringLiteral(";extension")));
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/etc/php.ini")), QStringLiteral(";extension=a.so\n"));
    EXPECT_NO_THROW(kwtest::runTask(sed(container.get(), QStringLiteral("/etc/locked.ini"), QStringLiteral("extension"), QStringLiteral(";extension"))));
    EXPECT_EQ(fs->getStringFromFile(QStringLiteral("/etc/locked.ini")), QStringLiteral("extension=a.so\n"));
}
