/*
 * Exercises the path an update takes on disk: a zip is unpacked into a folder, the unpacked bundle
 * takes the place of the installed one, and helpers remove trees, read files, check owners and
 * take locks. The tests call these classes directly on temporary folders and then look at what is
 * left on the disk as well as at the result. Faults come from crafted zips, a simulated full disk
 * and a hook the installer calls at its steps, which may throw. That hook and the switch between
 * one exchange and two renames are static, so they outlive a test and must be set back.
 */
#include "KwAppUpdater/ArchiveExtractor.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/SafeFiles.h"
#include "UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KwAppUpdater;
using updatetest::readFile;

namespace {

// The archive has an entry for App.app/ but none for Contents or MacOS, so the extractor has to
// create missing parent folders itself. The program must come out executable, since a bundle
// without that bit could not be started.
TEST(ArchiveExtractor, UnpacksFilesAndFoldersKeepingPrograms)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("ok.zip"));
    updatetest::makeZip(zip, {{QStringLiteral("App.app/"), ""},
                              {QStringLiteral("App.app/Contents/MacOS/App"), "#!/bin/sh\n"}});
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    ArchiveExtractor::extract(zip, out);
    const QFileInfo program(out + QStringLiteral("/App.app/Contents/MacOS/App"));
    EXPECT_TRUE(program.isFile());
    EXPECT_TRUE(program.isExecutable());
}

// One bad entry must refuse the archive even when a good one comes before it, as in the first
// case, where App.app/ok precedes ../x. The last case is a symbolic link entry, which is refused
// for its type and not for its name.
TEST(ArchiveExtractor, RefusesEntriesThatLeaveTheFolderOrAreNotPlainFiles)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> entries;
    } cases[] = {
        {"parent folder", {{QStringLiteral("App.app/ok"), "x"}, {QStringLiteral("../x"), "escaped"}}},
        {"nested parent", {{QStringLiteral("App.app/../../x"), "escaped"}}},
        {"absolute", {{QStringLiteral("/tmp/kw-absolute-entry"), "escaped"}}},
        {"link", {{QStringLiteral("link:App.app/Contents/link"), "/etc/passwd"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("bad.zip"));
        updatetest::makeZip(zip, c.entries);
        // The output folder lies three levels deep so that an entry that climbs out still lands
        // inside the temporary folder, where the checks can see it. From a/b/out, both ../x and
        // App.app/../../x resolve to a/b/x; a/x covers a climb of one more level.
        const QString out = dir.filePath(QStringLiteral("a/b/out"));
        QDir().mkpath(out);
        EXPECT_THROW(ArchiveExtractor::extract(zip, out), ArchiveExtractor::Error);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/x"))));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/x"))));
        // isSymLink looks at the entry itself, while exists would follow the link and answer for
        // its target.
        EXPECT_FALSE(QFileInfo(out + QStringLiteral("/App.app/Contents/link")).isSymLink());
    }
    // The absolute entry would land outside every temporary folder, so it is looked for once at
    // its own path after the loop.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kw-absolute-entry")));
}

// A small bundle's entries, with a stored resource whose bytes are easy to find.
std::vector<std::pair<QString, QByteArray>> bundleEntries()
{
    return {{QStringLiteral("App.app/"), ""},
            {QStringLiteral("App.app/Contents/MacOS/App"), "#!/bin/sh\n"},
            {QStringLiteral("App.app/Contents/Resources/data"), QByteArray(4096, 'D') + "MARKER-MARKER" + QByteArray(64, 'E')}};
}

// Each case starts from the same good bundle and adds one fault, so the kind of the error can be
// put down to that fault alone. The two duplicates that are spelt differently matter because they
// reach the same file: contents and Contents are one folder on a disk that ignores case, and ./
// adds nothing to a path. Without the check a later entry could overwrite a program unpacked
// earlier.
TEST(ArchiveExtractor, EveryFaultRefusesTheWholeArchiveAndLeavesTheFolderEmpty)
{
    using Kind = ArchiveExtractor::Error::Kind;
    const struct
    {
        const char* what;
        // Appended after the good entries, so a duplicate name is met only once its first holder
        // has already been seen.
        std::vector<std::pair<QString, QByteArray>> extra;
        bool corruptData;
        bool fullDisk;
        Kind kind;
    } cases[] = {
        {"bad CRC", {}, true, false, Kind::damaged},
        {"bomb", {{QStringLiteral("zeros:App.app/Contents/Resources/bomb"), "60000000"}}, false, false,
         Kind::tooLarge},
        {"duplicate name", {{QStringLiteral("App.app/Contents/MacOS/App"), "#!/bin/sh\nevil\n"}}, false, false,
         Kind::unsafe},
        {"duplicate in another case", {{QStringLiteral("App.app/contents/MacOS/App"), "evil"}}, false, false,
         Kind::unsafe},
        {"duplicate spelt with ./", {{QStringLiteral("App.app/./Contents/MacOS/App"), "evil"}}, false, false,
         Kind::unsafe},
        {"full disk", {}, false, true, Kind::diskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a working interposer the write would succeed and the case would fail for the
        // wrong reason. It is reported as a failure and not skipped, so a build that cannot test a
        // full disk is noticed.
        if (c.fullDisk && !updatetest::FullDiskBelow::works()) {
            ADD_FAILURE() << "write(2) cannot be interposed in this build";
            continue;
        }
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("bad.zip"));
        auto entries = bundleEntries();
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        updatetest::makeZip(zip, entries);
        if (c.corruptData)
            updatetest::corrupt(zip, "MARKER-MARKER");
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        // Set only after the archive is written and the output folder made. It covers just the
        // output folder, so reading the zip beside it is not disturbed.
        std::optional<updatetest::FullDiskBelow> full;
        if (c.fullDisk)
            full.emplace(out);
        try {
            // The limits come from the size of the zip itself, so the bomb is measured against its
            // small compressed size and not against the number of bytes it unpacks to.
            ArchiveExtractor::extract(zip, out, ArchiveExtractor::limitsFor(QFileInfo(zip).size()));
            ADD_FAILURE() << "the archive was accepted";
        } catch (const ArchiveExtractor::Error& error) {
            EXPECT_EQ(int(error.kind), int(c.kind)) << error.message.toStdString();
        }
        // The simulated full disk ends before the folder is listed. The listing includes hidden
        // entries, so a temporary file with a leading dot would count as a leftover too.
        full.reset();
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    // The same archive unharmed unpacks.
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("good.zip"));
    updatetest::makeZip(zip, bundleEntries());
    ArchiveExtractor::extract(zip, dir.path(), ArchiveExtractor::limitsFor(QFileInfo(zip).size()));
    // 4096 bytes of D, 13 of MARKER-MARKER and 64 of E make 4173. This control run shows that the
    // refusals above come from the added faults and not from the base archive.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("App.app/Contents/Resources/data"))).size(), 4096 + 13 + 64);
}

// The total allowed is eight times the archive size, so 100 MiB may unpack to 800 MiB. A second
// argument takes the place of that estimate, and absoluteCap bounds both.
TEST(ArchiveExtractor, LimitsFollowTheArchiveSizeUnderAnAbsoluteCap)
{
    EXPECT_EQ(ArchiveExtractor::limitsFor(100 << 20).maxTotalBytes, qint64(800) << 20);
    // The given 300 MiB wins over the 800 MiB that the archive size would allow.
    EXPECT_EQ(ArchiveExtractor::limitsFor(100 << 20, qint64(300) << 20).maxTotalBytes, qint64(300) << 20);
    // Eight times 2 GiB would be 16 GiB, so the cap decides here.
    EXPECT_EQ(ArchiveExtractor::limitsFor(qint64(2) << 30).maxTotalBytes, ArchiveExtractor::absoluteCap);
    // One byte would allow only 8 bytes by the factor, yet the result is the cap: the second
    // argument can raise the limit above the estimate, but not past absoluteCap.
    EXPECT_EQ(ArchiveExtractor::limitsFor(1, qint64(64) << 30).maxTotalBytes, ArchiveExtractor::absoluteCap);
    // One entry far denser than any program or resource is refused even under the total.
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("dense.zip"));
    updatetest::makeZip(zip, {{QStringLiteral("zeros:App.app/dense"), "30000000"}});
    ArchiveExtractor::Limits limits;
    // A total of 1 TiB is far out of reach for this archive, which leaves the ratio of 10 to
    // refuse it. Long runs of zeros compress far better than ten to one.
    limits.maxTotalBytes = qint64(1) << 40;
    limits.maxEntryRatio = 10;
    try {
        ArchiveExtractor::extract(zip, dir.path(), limits);
        ADD_FAILURE() << "the archive was accepted";
    } catch (const ArchiveExtractor::Error& error) {
        EXPECT_EQ(int(error.kind), int(ArchiveExtractor::Error::Kind::tooLarge));
        // Both size limits report tooLarge, so the wording is checked to tell that the ratio was
        // the one that refused.
        EXPECT_TRUE(error.message.contains(QStringLiteral("far more"))) << error.message.toStdString();
    }
}

TEST(ArchiveExtractor, RefusesWhatIsNoArchive)
{
    QTemporaryDir dir;
    updatetest::writeFile(dir.filePath(QStringLiteral("x.zip")), "this is no archive");
    EXPECT_THROW(ArchiveExtractor::extract(dir.filePath(QStringLiteral("x.zip")), dir.path()),
                 ArchiveExtractor::Error);
}

// Gives each test an installed Karstwell.app with version "old" and an unpacked New.app with
// version "new", both in one temporary folder. They share a file system, which a rename between
// them needs. The one-word version file is enough to tell which bundle ended up under which name.
class BundleInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("Applications"));
        updatetest::writeFile(root + QStringLiteral("/Karstwell.app/version"), "old");
        updatetest::writeFile(dir.filePath(QStringLiteral("extracted/New.app/version")), "new");
    }
    void TearDown() override
    {
        // The hooks set by the tests capture local variables by reference. Left in place, the next
        // install would call into a test that has already returned.
        BundleInstaller::beforeStepForTesting = nullptr;
        BundleInstaller::atomicExchangeAllowed = true;
    }
    // Hidden entries are listed on purpose: the installer's own working names,
    // .Karstwell.app.incoming and .Karstwell.app.previous, begin with a dot and would otherwise go
    // unseen.
    QStringList rootEntries() const
    {
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(BundleInstallerTest, ReplacesTheBundleUnderItsOwnNameAndLeavesNothingBeside)
{
    // The source is called New.app but the result must be called Karstwell.app: the installed name
    // comes from the argument and not from the unpacked folder.
    const QString installed = BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")),
                                                       root, QStringLiteral("Karstwell.app"));
    EXPECT_EQ(installed, root + QStringLiteral("/Karstwell.app"));
    EXPECT_EQ(readFile(installed + QStringLiteral("/version")), "new");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});
}

// Throws from the hook at one step after another, in both ways of swapping. The failure at "swap"
// is the hardest case: the old bundle has then already been moved aside and must be renamed back
// before the error leaves install.
TEST_F(BundleInstallerTest, AFailureAtAnyStepKeepsTheInstalledBundle)
{
    const struct
    {
        bool atomic;
        QString failing;
    } cases[] = {
        {true, QStringLiteral("recover")}, {true, QStringLiteral("stage")},  {true, QStringLiteral("exchange")},
        {false, QStringLiteral("stage")},  {false, QStringLiteral("aside")}, {false, QStringLiteral("swap")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.atomic ? "exchange " : "two renames ") + c.failing.toStdString());
        BundleInstaller::atomicExchangeAllowed = c.atomic;
        QStringList steps;
        // The step is recorded before the throw, so the list ends with the failing step itself.
        BundleInstaller::beforeStepForTesting = [&steps, failing = c.failing](const QString& step) {
            steps << step;
            if (step == failing)
                throw BundleInstaller::Error(QStringLiteral("disk full"));
        };
        EXPECT_THROW(BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")), root,
                                              QStringLiteral("Karstwell.app")),
                     BundleInstaller::Error);
        // Shows that the step was really reached and that no further step was announced after it.
        // A misspelt step name would otherwise let the case run without its fault.
        EXPECT_EQ(steps.last(), c.failing);
        EXPECT_EQ(readFile(root + QStringLiteral("/Karstwell.app/version")), "old");
        // Neither the staged new bundle nor the old one set aside may remain once the error is
        // out.
        EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});
        // The stage step may already have moved the new bundle; make it again for the next case.
        updatetest::writeFile(dir.filePath(QStringLiteral("extracted/New.app/version")), "new");
    }
    BundleInstaller::atomicExchangeAllowed = true;
}

// Leaves atomicExchangeAllowed at its default and compares the full list of steps. "exchange" in
// place of "aside" and "swap" is the proof that the single rename was used; on a file system
// without it this test would fail.
TEST_F(BundleInstallerTest, TheExchangeIsOneStepWhereTheFileSystemAllowsIt)
{
    QStringList steps;
    BundleInstaller::beforeStepForTesting = [&steps](const QString& step) { steps << step; };
    BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")), root,
                             QStringLiteral("Karstwell.app"));
    // This disk (ext4, tmpfs, btrfs, xfs, APFS) exchanges in one rename: no moment without a bundle.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("recover"), QStringLiteral("stage"), QStringLiteral("exchange"),
                                  QStringLiteral("cleanup"), QStringLiteral("done")}));
    EXPECT_EQ(readFile(root + QStringLiteral("/Karstwell.app/version")), "new");
}

// What becomes the program is on the disk before its name is: every file and folder of the new
// bundle is synced before the swap, and the folder that names it after.
TEST_F(BundleInstallerTest, EveryFileAndFolderOfTheNewBundleIsSyncedBeforeTheSwap)
{
    for (const bool atomic : {true, false}) {
        SCOPED_TRACE(atomic ? "exchange" : "two renames");
        // Each round rebuilds both bundles, since the previous install replaced the installed one
        // and consumed or changed the unpacked one.
        QDir(root).removeRecursively();
        updatetest::writeFile(root + QStringLiteral("/Karstwell.app/version"), "old");
        const QString fresh = dir.filePath(QStringLiteral("extracted/New.app"));
        QDir(fresh).removeRecursively();
        updatetest::writeFile(fresh + QStringLiteral("/Contents/Info.json"), "{}");
        updatetest::writeFile(fresh + QStringLiteral("/Contents/MacOS/Karstwell"), "#!/bin/sh\n");
        updatetest::writeFile(fresh + QStringLiteral("/Contents/Resources/deep/er/data"), "data");
        // The empty first entry stands for the bundle folder itself: appended to the staged path
        // it gives that path unchanged, so the top folder is checked like the rest.
        QStringList inside{QString()};
        QDirIterator it(fresh, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            inside << u'/' + QDir(fresh).relativeFilePath(it.next());
        // Nine are the bundle itself, Contents, Info.json, MacOS, the program in it, Resources,
        // deep, er and data. The count guards against a listing that missed something, which would
        // make the loop below check too little.
        ASSERT_EQ(inside.size(), 9);

        BundleInstaller::atomicExchangeAllowed = atomic;
        // Steps go into the same record as the syncs, so the position in one list gives the order
        // of the two.
        BundleInstaller::beforeStepForTesting = [](const QString& step) {
            updatetest::SyncRecorder::note(QStringLiteral("step ") + step);
        };
        updatetest::SyncRecorder recorder(dir.path());
        BundleInstaller::install(fresh, root, QStringLiteral("Karstwell.app"));
        const QStringList lines = recorder.lines();
        // With two renames the swap begins at "aside", because from then on the old bundle is no
        // longer under its name.
        const qsizetype swap = lines.indexOf(atomic ? QStringLiteral("step exchange") : QStringLiteral("step aside"));
        ASSERT_GE(swap, 0) << lines.join(u'\n').toStdString();
        // The canonical path is used because the temporary folder may itself be reached through a
        // link, while the record is matched by exact text.
        const QString staged = QFileInfo(root).canonicalFilePath() + QStringLiteral("/.Karstwell.app.incoming");
        for (const QString& path : inside) {
            const qsizetype synced = lines.indexOf(QStringLiteral("sync ") + staged + path);
            // This check is needed beside the next one: a path that was not synced has index -1,
            // which is less than any swap position and would pass there.
            EXPECT_GE(synced, 0) << "never synced: " << path.toStdString();
            EXPECT_LT(synced, swap) << "synced after the swap: " << path.toStdString();
        }
        const qsizetype cleanup = lines.indexOf(QStringLiteral("step cleanup"));
        ASSERT_GT(cleanup, swap);
        // A rename is lasting only once the folder that holds the name is synced. That must come
        // before "cleanup", or a power cut could leave the old bundle deleted and the new name not
        // yet on the disk.
        EXPECT_EQ(lines.at(cleanup - 1), QStringLiteral("sync ") + QFileInfo(root).canonicalFilePath())
            << "the install folder is synced right after the swap\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(readFile(root + QStringLiteral("/Karstwell.app/Contents/Resources/deep/er/data")), "data");
    }
}

// Walks through the two states recover must tell apart, and then through install, which runs the
// same recovery first. The previous copy is worth keeping only while the target is missing.
TEST_F(BundleInstallerTest, RecoveryPutsThePreviousBundleBackOnlyWhenTheBundleIsMissing)
{
    const QString target = root + QStringLiteral("/Karstwell.app");
    const QString previous = root + QStringLiteral("/.Karstwell.app.previous");
    const QString incoming = root + QStringLiteral("/.Karstwell.app.incoming");
    // Cut short between the two renames: the old bundle aside, the new one staged.
    QDir().rename(target, previous);
    updatetest::writeFile(incoming + QStringLiteral("/version"), "new");
    // The staged bundle is dropped and not finished, since nothing on the disk tells whether
    // staging was complete. The old bundle is the one known to have been whole.
    BundleInstaller::recover(root, QStringLiteral("Karstwell.app"));
    EXPECT_EQ(readFile(target + QStringLiteral("/version")), "old");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});

    // With the bundle in place a leftover copy is stale and goes; the bundle stays.
    updatetest::writeFile(previous + QStringLiteral("/version"), "older");
    BundleInstaller::recover(root, QStringLiteral("Karstwell.app"));
    EXPECT_EQ(readFile(target + QStringLiteral("/version")), "old");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});

    // An install that finds the bundle missing restores it before it goes on, never deleting it.
    QDir().rename(target, previous);
    BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")), root,
                             QStringLiteral("Karstwell.app"));
    EXPECT_EQ(readFile(target + QStringLiteral("/version")), "new");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});
}

// Covers a link met while walking a tree and a link given as the path itself. Both point to a
// folder with a file in it, so following either of them would delete that file.
TEST(SafeFiles, RemovesALinkAsALinkAndNeverWhatItPointsTo)
{
    QTemporaryDir dir;
    updatetest::writeFile(dir.filePath(QStringLiteral("victim/keep")), "precious");
    QDir().mkpath(dir.filePath(QStringLiteral("tree/sub")));
    QFile::link(dir.filePath(QStringLiteral("victim")), dir.filePath(QStringLiteral("tree/sub/link")));
    QFile::link(dir.filePath(QStringLiteral("victim")), dir.filePath(QStringLiteral("top-link")));
    updatetest::writeFile(dir.filePath(QStringLiteral("tree/sub/file")), "x");
    EXPECT_TRUE(SafeFiles::removeTree(dir.filePath(QStringLiteral("tree"))));
    EXPECT_TRUE(SafeFiles::removeTree(dir.filePath(QStringLiteral("top-link"))));
    EXPECT_FALSE(SafeFiles::exists(dir.filePath(QStringLiteral("tree"))));
    EXPECT_FALSE(SafeFiles::exists(dir.filePath(QStringLiteral("top-link"))));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("victim/keep"))), "precious");
}

// The limit is inclusive: 65536 bytes are read and 65537 are tooLarge. Opening a pipe that has no
// writer would normally block, and /dev/zero never ends, so a reader that did not look at the type
// would hang the test here. The link points to a good file and is still notRegular, so links are
// not followed.
TEST(SafeFiles, ReadsOnlyBoundedRegularFilesAndNeverBlocks)
{
    QTemporaryDir dir;
    updatetest::writeFile(dir.filePath(QStringLiteral("ok")), "{}");
    updatetest::writeFile(dir.filePath(QStringLiteral("big")), QByteArray(64 * 1024 + 1, 'x'));
    updatetest::writeFile(dir.filePath(QStringLiteral("exact")), QByteArray(64 * 1024, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    QFile::link(dir.filePath(QStringLiteral("ok")), dir.filePath(QStringLiteral("link")));
    using Status = SafeFiles::ReadResult::Status;
    const struct
    {
        QString path;
        Status status;
    } cases[] = {
        {dir.filePath(QStringLiteral("ok")), Status::ok},
        {dir.filePath(QStringLiteral("exact")), Status::ok},
        {dir.filePath(QStringLiteral("big")), Status::tooLarge},
        {dir.filePath(QStringLiteral("fifo")), Status::notRegular},
        {QStringLiteral("/dev/zero"), Status::notRegular},
        {dir.path(), Status::notRegular},
        {dir.filePath(QStringLiteral("link")), Status::notRegular},
        {dir.filePath(QStringLiteral("missing")), Status::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(int(SafeFiles::readRegularFile(c.path, 64 * 1024).status), int(c.status));
    }
    EXPECT_EQ(SafeFiles::readRegularFile(dir.filePath(QStringLiteral("ok")), 64).bytes, "{}");
}

// Changes one permission or owner at a time and sets it back, so each answer has a single cause.
// An empty result means that no such path was found; otherwise the offending folder or file itself
// is named.
TEST(SafeFiles, NamesThePathAnotherUserCouldChange)
{
    QTemporaryDir dir;
    const QString top = dir.filePath(QStringLiteral("home"));
    const QString file = top + QStringLiteral("/.config/karstwell/updater/update.json");
    updatetest::writeFile(file, "{}");
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), QString());

    const QByteArray folder = QFile::encodeName(top + QStringLiteral("/.config/karstwell"));
    ::chmod(folder.constData(), 0757);
    EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), top + QStringLiteral("/.config/karstwell"));
    // Writeable by the user's own private group (the user's primary group, no other member) is
    // writeable by the user alone.
    ::chmod(folder.constData(), 0775);
    const passwd* user = getpwuid(geteuid());
    const group* primary = user ? getgrgid(user->pw_gid) : nullptr;
    // gr_mem lists the members named in the group entry. The check runs only if it is empty, since
    // on a machine where the primary group is shared the folder would rightly be reported.
    if (primary && (!primary->gr_mem || !primary->gr_mem[0])) {
        EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), QString());
    }
    // The folder still has mode 0775, so changing only its group turns the accepted case above
    // into a refused one.
    if (geteuid() == 0) {
        // Writeable by a group with others in it.
        ASSERT_EQ(::chown(folder.constData(), 0, 4242), 0);
        EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), top + QStringLiteral("/.config/karstwell"));
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
    }
    ::chmod(folder.constData(), 0755);
    ::chmod(QFile::encodeName(file).constData(), 0646);
    // The folder is back at 0755, so the write bit for others on the file (mode 0646) is the only
    // thing left to report.
    EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), file);
    ::chmod(QFile::encodeName(file).constData(), 0600);
    if (geteuid() == 0) {
        // Root may give the folder to another user: then it is another user's folder.
        ASSERT_EQ(::chown(folder.constData(), 4242, 4242), 0);
        // With mode 0755 no one but the owner can write, so the folder is reported for its owner
        // alone.
        EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), top + QStringLiteral("/.config/karstwell"));
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
    }
    // Nothing above the top is looked at.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    EXPECT_EQ(SafeFiles::firstUntrustedPath(file, top), QString());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

TEST(SafeFiles, ALockFileOfAnotherUserIsNeverTakenNorWaitedOn)
{
    // Only root may change a file's owner, so the state this test needs cannot be made otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("updater.lock"));
    updatetest::writeFile(path, {});
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
    const SafeFiles::LockAttempt attempt = SafeFiles::takeLock(path);
    EXPECT_EQ(int(attempt.state), int(SafeFiles::LockAttempt::State::notOwned));
    // A negative descriptor tells the caller that there is nothing to unlock or close.
    EXPECT_LT(attempt.descriptor, 0);
    QFile::remove(path);
    QDir().mkpath(path);
    // A folder at the lock's path is a plain failure, kept apart from notOwned so that a caller
    // can tell the two causes.
    EXPECT_EQ(int(SafeFiles::takeLock(path).state), int(SafeFiles::LockAttempt::State::failed));
}

TEST(SafeFiles, OneLockHolderAtATime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("updater.lock"));
    bool busy = false;
    const int first = SafeFiles::tryLock(path, &busy);
    ASSERT_GE(first, 0);
    // Both attempts come from one process and the second is still refused. Classic fcntl record
    // locks would not do this, as they do not conflict within a process.
    EXPECT_LT(SafeFiles::tryLock(path, &busy), 0);
    EXPECT_TRUE(busy);
    SafeFiles::unlock(first);
    // Taking the lock again shows that unlock really released it and that the file left behind
    // does not count as held.
    const int again = SafeFiles::tryLock(path, &busy);
    EXPECT_GE(again, 0);
    SafeFiles::unlock(again);
}

} // namespace
