/*
 * Checks how Paths derives the Homebrew prefix and the locations below it, which shell it settles
 * on, where it finds Composer and whose home it reports. Most tests describe a computer as a
 * Machine, an in-memory file system plus architecture and shell, and ask its Paths; the tests of
 * the prefix override and of the real home bind a real Container instead. Where log lines matter,
 * a CapturedLog is started before the step that writes them, and reading its lines ends the
 * capture and resets the shared logger.
 */
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ProcessRunners.h"
#include "core/process/RealShell.h"
#include "core/testing/TestableFileSystem.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Everything the logger writes to standard output while it lives.
class CapturedLog
{
public:
    // Raises or lowers the level of the shared logger as well as redirecting the output; both are
    // undone together in restore(). The flush keeps text buffered earlier out of the captured
    // file.
    explicit CapturedLog(Log::Verbosity verbosity = Log::Verbosity::info)
    {
        Log::shared().setVerbosity(verbosity);
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~CapturedLog() { restore(); }

    // Ends the capture first, so anything logged afterwards is not seen and the logger is back in
    // its reset state. The file is read through a second QFile, which has its own position and
    // starts at the beginning. Empty lines are skipped, and a file that cannot be opened gives an
    // empty list.
    QStringList lines()
    {
        restore();
        QFile in(m_file.fileName());
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        // A negative m_saved means the output has already been put back, so the destructor is
        // harmless after lines().
        if (m_saved < 0)
            return;
        // Flushed while descriptor 1 still leads to the temporary file; a later flush would send
        // the captured text to the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
        Log::shared().resetForTesting();
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

std::shared_ptr<FakeFile> folder()
{
    return std::make_shared<FakeFile>(FakeFileType::directory);
}

std::shared_ptr<FakeFile> binary()
{
    return std::make_shared<FakeFile>(FakeFileType::binary);
}

// A container on the in-memory file system with the given entries, and its Paths.
struct Machine
{
    Machine(const QString& architecture, FakeFiles files, const QString& shell = QStringLiteral("/bin/sh"))
        : container(std::make_shared<Container>(architecture, shell))
    {
        // The file system is set before Paths is built, so it is in force for whatever Paths looks
        // up while being built. Paths gets a plain pointer, which adds no owner to the container
        // that holds it.
        fs = std::make_shared<TestableFileSystem>(std::move(files), QStringLiteral("/Users/jane"));
        container->filesystem = fs;
        container->paths = std::make_shared<Paths>(container.get());
    }
    Paths& paths() { return *container->paths; }

    std::shared_ptr<Container> container;
    // The same object as the container's file system, kept under its concrete type so that a test
    // can add a link or remove entries after the machine is built.
    std::shared_ptr<TestableFileSystem> fs;
};

const QString warning = QStringLiteral("[W] Using /usr/local/homebrew as base directory!");

} // namespace

// Only x86_64 looks at the folders. It gets /usr/local/homebrew when that is a directory and
// /usr/local/Cellar is not, and /usr/local otherwise. Entries of another kind count as absent: a
// homebrew folder beside a Cellar that is a plain file still gives usr_hb, with the warning.
TEST(Paths, PrefixFollowsArchitectureAndIntelFolderLayout)
{
    const QString hb = QStringLiteral("/usr/local/homebrew");
    const QString cellar = QStringLiteral("/usr/local/Cellar");
    struct Case
    {
        const char* what;
        QString architecture;
        FakeFiles files;
        Paths::HomebrewDir expected;
        bool warns;
    } cases[] = {
        {"arm64 with nothing", QStringLiteral("arm64"), {}, Paths::HomebrewDir::opt, false},
        {"arm64 never looks at the Intel folders", QStringLiteral("arm64"), {{hb, folder()}}, Paths::HomebrewDir::opt, false},
        {"an unknown architecture is not Intel", QStringLiteral("i386"), {{hb, folder()}}, Paths::HomebrewDir::opt, false},
        {"x86_64 with neither folder", QStringLiteral("x86_64"), {}, Paths::HomebrewDir::usr, false},
        {"x86_64 with both folders", QStringLiteral("x86_64"), {{hb, folder()}, {cellar, folder()}}, Paths::HomebrewDir::usr, false},
        {"x86_64 with only a Cellar", QStringLiteral("x86_64"), {{cellar, folder()}}, Paths::HomebrewDir::usr, false},
        {"x86_64 with only the homebrew folder", QStringLiteral("x86_64"), {{hb, folder()}}, Paths::HomebrewDir::usr_hb, true},
        {"x86_64 with a file, not a folder", QStringLiteral("x86_64"), {{hb, binary()}}, Paths::HomebrewDir::usr, false},
        {"x86_64 with a Cellar file only", QStringLiteral("x86_64"), {{hb, folder()}, {cellar, binary()}}, Paths::HomebrewDir::usr_hb, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before the machine is built, so the warning is caught whether it comes from
        // building Paths or from asking for the prefix.
        CapturedLog log(Log::Verbosity::warning);
        Machine machine(c.architecture, c.files);
        EXPECT_EQ(machine.paths().baseDir(), c.expected);
        EXPECT_EQ(machine.paths().prefix(), Paths::rawValue(c.expected));
        // Compares in both directions: the warning must appear in the rows that expect it and stay
        // away in the others.
        EXPECT_EQ(log.lines().contains(warning), c.warns);
    }
}

TEST(Paths, LocationsBelowEachPrefix)
{
    struct Case
    {
        QString architecture;
        FakeFiles files;
        QString prefix;
        // Listed apart from the prefix because it does not always lie below it: for x86_64 with
        // prefix /usr/local the taps are still in /usr/local/homebrew/Library/Taps.
        QString taps;
    } cases[] = {
        {QStringLiteral("arm64"), {}, QStringLiteral("/opt/homebrew"), QStringLiteral("/opt/homebrew/Library/Taps")},
        {QStringLiteral("x86_64"), {}, QStringLiteral("/usr/local"), QStringLiteral("/usr/local/homebrew/Library/Taps")},
        {QStringLiteral("x86_64"),
         {{QStringLiteral("/usr/local/homebrew"), folder()}},
         QStringLiteral("/usr/local/homebrew"),
         QStringLiteral("/usr/local/homebrew/Library/Taps")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        Machine machine(c.architecture, c.files);
        const Paths& p = machine.paths();
        EXPECT_EQ(p.binPath(), c.prefix + QStringLiteral("/bin"));
        EXPECT_EQ(p.optPath(), c.prefix + QStringLiteral("/opt"));
        EXPECT_EQ(p.etcPath(), c.prefix + QStringLiteral("/etc"));
        EXPECT_EQ(p.cellarPath(), c.prefix + QStringLiteral("/Cellar"));
        // The one location here with a further folder after the Homebrew one, since it names this
        // program's own entry in the Caskroom.
        EXPECT_EQ(p.caskroomPath(), c.prefix + QStringLiteral("/Caskroom/karstwell"));
        EXPECT_EQ(p.brew(), c.prefix + QStringLiteral("/bin/brew"));
        EXPECT_EQ(p.php(), c.prefix + QStringLiteral("/bin/php"));
        EXPECT_EQ(p.phpConfig(), c.prefix + QStringLiteral("/bin/php-config"));
        EXPECT_EQ(p.valet(), c.prefix + QStringLiteral("/bin/valet"));
        EXPECT_EQ(p.tapPath(), c.taps);
    }
}

TEST(Paths, RawValuesNameThePrefixes)
{
    for (auto dir : {Paths::HomebrewDir::opt, Paths::HomebrewDir::usr, Paths::HomebrewDir::usr_hb})
        EXPECT_EQ(Paths::fromRawValue(Paths::rawValue(dir)), dir);
    // Only the exact text names a prefix: a trailing slash is not trimmed, and a null string gives
    // no value instead of a default.
    EXPECT_EQ(Paths::fromRawValue(QStringLiteral("/usr/local/")), std::nullopt);
    EXPECT_EQ(Paths::fromRawValue(QString()), std::nullopt);
}

TEST(Paths, ATestPrefixMovesEveryLocationAndTheShellsBinFolder)
{
    kwtest::TempHome home;
    Container c(QStringLiteral("x86_64"), QStringLiteral("/bin/sh"));
    // Must be set before bind(), which creates the paths and the shell from it. The override also
    // moves the taps to Library/Taps directly below it, although x86_64 would otherwise place them
    // in /usr/local/homebrew.
    c.homebrewPrefixOverride = home.path();
    c.bind(true, false);
    EXPECT_EQ(c.paths->binPath(), home.path() + QStringLiteral("/bin"));
    EXPECT_EQ(c.paths->brew(), home.path() + QStringLiteral("/bin/brew"));
    EXPECT_EQ(c.paths->tapPath(), home.path() + QStringLiteral("/Library/Taps"));
    EXPECT_EQ(std::dynamic_pointer_cast<RealShell>(c.shell)->binPath, home.path() + QStringLiteral("/bin"));
}

// Each block has its own capture, so the logger is reset and the output restored before the second
// machine is built. An inaccessible shell is replaced by /bin/zsh for use, while configuredShell()
// goes on reporting what was asked for.
TEST(Paths, LogsTheUserAndTheShellInUse)
{
    {
        CapturedLog log;
        Machine machine(QStringLiteral("arm64"), {}, QStringLiteral("/bin/sh"));
        EXPECT_EQ(machine.paths().userName(), currentUserName());
        EXPECT_TRUE(machine.paths().usesConfiguredShell());
        const QStringList lines = log.lines();
        EXPECT_TRUE(lines.contains(QStringLiteral("The current username is `") + currentUserName() + QStringLiteral("`.")));
        EXPECT_TRUE(lines.contains(QStringLiteral("The user's shell is `/bin/sh`. Using `/bin/sh`.")));
    }
    {
        CapturedLog log;
        Machine machine(QStringLiteral("arm64"), {}, QStringLiteral("/nowhere/fish"));
        EXPECT_EQ(machine.paths().shell(), QStringLiteral("/bin/zsh"));
        EXPECT_EQ(machine.paths().configuredShell(), QStringLiteral("/nowhere/fish"));
        EXPECT_FALSE(machine.paths().usesConfiguredShell());
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Using `/bin/zsh` as the shell, since `/nowhere/fish` isn't accessible.")));
    }
}

// The order is /usr/local/bin, /opt/homebrew/bin, /usr/local/homebrew/bin, whatever the
// architecture or prefix. A directory of that name is passed over: with a folder at the first
// place and nothing at the second, the third is taken. Text files count as well as binaries.
TEST(Paths, ComposerIsLookedForInAFixedOrder)
{
    const QString usrBin = QStringLiteral("/usr/local/bin/composer");
    const QString opt = QStringLiteral("/opt/homebrew/bin/composer");
    const QString usrHb = QStringLiteral("/usr/local/homebrew/bin/composer");
    struct Case
    {
        const char* what;
        QString architecture;
        FakeFiles files;
        // An empty value means nothing is found, and in those rows the test also expects the
        // warning that Composer is missing.
        std::optional<QString> expected;
    } cases[] = {
        {"none", QStringLiteral("arm64"), {}, std::nullopt},
        {"only the last", QStringLiteral("arm64"), {{usrHb, binary()}}, usrHb},
        {"the first wins on arm64", QStringLiteral("arm64"), {{usrBin, binary()}, {opt, binary()}}, usrBin},
        {"the first wins on Intel", QStringLiteral("x86_64"), {{usrBin, binary()}, {opt, binary()}}, usrBin},
        {"not tied to the prefix", QStringLiteral("x86_64"), {{opt, binary()}, {usrHb, binary()}}, opt},
        {"a folder does not count", QStringLiteral("arm64"), {{usrBin, folder()}, {usrHb, binary()}}, usrHb},
        {"only folders", QStringLiteral("arm64"), {{usrBin, folder()}, {opt, folder()}, {usrHb, folder()}}, std::nullopt},
        {"a text file counts", QStringLiteral("arm64"), {{opt, std::make_shared<FakeFile>(FakeFileType::text)}}, opt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine(c.architecture, c.files);
        // Building Paths does not search for Composer; the value stays empty until
        // detectComposerBinary() is called.
        EXPECT_EQ(machine.paths().composer(), std::nullopt);
        CapturedLog log(Log::Verbosity::warning);
        machine.paths().detectComposerBinary();
        EXPECT_EQ(machine.paths().composer(), c.expected);
        EXPECT_EQ(log.lines().contains(QStringLiteral("[W] Composer was not found.")), !c.expected.has_value());
    }
}

TEST(Paths, AComposerLinkCountsAndADetectionForgetsWhatIsGone)
{
    Machine machine(QStringLiteral("arm64"), {{QStringLiteral("/opt/homebrew/Cellar/composer/2.7/bin/composer"), binary()}});
    machine.fs->createSymlink(QStringLiteral("/usr/local/bin/composer"), QStringLiteral("/opt/homebrew/Cellar/composer/2.7/bin/composer"));
    machine.paths().detectComposerBinary();
    // The result is the path of the link, not of the file it points to.
    EXPECT_EQ(machine.paths().composer(), QStringLiteral("/usr/local/bin/composer"));

    // The link itself remains but now leads nowhere. The new detection must clear the earlier
    // result instead of keeping it.
    machine.fs->remove(QStringLiteral("/opt/homebrew/Cellar/composer"));
    machine.paths().detectComposerBinary();
    EXPECT_EQ(machine.paths().composer(), std::nullopt);

    // An explicit choice is taken as given: this path does not exist in the machine's files.
    machine.paths().setComposer(QStringLiteral("/elsewhere/composer"));
    EXPECT_EQ(machine.paths().composer(), QStringLiteral("/elsewhere/composer"));
}

// The real file system answers with the temporary home that TempHome puts in force, the in-memory
// one with the home it was built with.
TEST(Paths, HomeIsTheHomeOfTheFileSystemInUse)
{
    kwtest::TempHome home;
    Container real(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    real.bind(true, false);
    EXPECT_EQ(real.paths->homePath(), home.path());

    Machine machine(QStringLiteral("arm64"), {});
    EXPECT_EQ(machine.paths().homePath(), QStringLiteral("/Users/jane"));
}

namespace {
// Fills in the interface with empty answers. It matters only for its type, which is neither the
// real nor the in-memory file system, so homePath() has no home to take from it.
class NeitherFileSystem : public FileSystemProtocol
{
public:
    void createDirectory(const QString&, bool) override {}
    void writeAtomicallyToFile(const QString&, const QString&) override {}
    QString getStringFromFile(const QString&) override { return {}; }
    QStringList getShallowContentsOfDirectory(const QString&) override { return {}; }
    QString getDestinationFileFromSymlink(const QString&) override { return {}; }
    void move(const QString&, const QString&) override {}
    void remove(const QString&) override {}
    void makeExecutable(const QString&) override {}
    bool isExecutableFile(const QString&) override { return false; }
    bool isWriteableFile(const QString&) override { return false; }
    bool anyExists(const QString&) override { return false; }
    bool fileExists(const QString&) override { return false; }
    bool directoryExists(const QString&) override { return false; }
    bool isSymlink(const QString&) override { return false; }
    bool isDirectory(const QString&) override { return false; }
};
} // namespace

TEST(PathsDeathTest, HomeOfAnyOtherFileSystemStopsTheProgram)
{
    // In this style the child process runs the test program anew up to the death statement instead
    // of carrying on from a bare fork, which matters where threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Container c(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
            c.filesystem = std::make_shared<NeitherFileSystem>();
            Paths paths(&c);
            paths.homePath();
        },
        "A valid FileSystem must be allowed to return the home path");
    // A container that was never bound has no file system at all, and ends with the same message
    // as one of an unknown type.
    EXPECT_DEATH(
        {
            Container c(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
            Paths paths(&c);
            paths.homePath();
        },
        "A valid FileSystem must be allowed to return the home path");
}
