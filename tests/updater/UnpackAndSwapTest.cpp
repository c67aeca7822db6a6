#include "KwAppUpdater/ArchiveExtractor.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "UpdateFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KwAppUpdater;
using updatetest::readFile;

namespace {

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
        const QString out = dir.filePath(QStringLiteral("a/b/out"));
        QDir().mkpath(out);
        EXPECT_THROW(ArchiveExtractor::extract(zip, out), ArchiveExtractor::Error);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/x"))));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/x"))));
        EXPECT_FALSE(QFileInfo(out + QStringLiteral("/App.app/Contents/link")).isSymLink());
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kw-absolute-entry")));
}

TEST(ArchiveExtractor, RefusesWhatIsNoArchive)
{
    QTemporaryDir dir;
    updatetest::writeFile(dir.filePath(QStringLiteral("x.zip")), "this is no archive");
    EXPECT_THROW(ArchiveExtractor::extract(dir.filePath(QStringLiteral("x.zip")), dir.path()),
                 ArchiveExtractor::Error);
}

class BundleInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("Applications"));
        updatetest::writeFile(root + QStringLiteral("/Karstwell.app/version"), "old");
        updatetest::writeFile(dir.filePath(QStringLiteral("extracted/New.app/version")), "new");
    }
    void TearDown() override { BundleInstaller::beforeStepForTesting = nullptr; }
    QStringList rootEntries() const
    {
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(BundleInstallerTest, ReplacesTheBundleUnderItsOwnNameAndLeavesNothingBeside)
{
    const QString installed = BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")),
                                                       root, QStringLiteral("Karstwell.app"));
    EXPECT_EQ(installed, root + QStringLiteral("/Karstwell.app"));
    EXPECT_EQ(readFile(installed + QStringLiteral("/version")), "new");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});
}

TEST_F(BundleInstallerTest, AFailureAtAnyStepKeepsTheInstalledBundle)
{
    for (const QString& failing :
         {QStringLiteral("stage"), QStringLiteral("aside"), QStringLiteral("swap")}) {
        SCOPED_TRACE(failing.toStdString());
        BundleInstaller::beforeStepForTesting = [failing](const QString& step) {
            if (step == failing)
                throw BundleInstaller::Error(QStringLiteral("disk full"));
        };
        EXPECT_THROW(BundleInstaller::install(dir.filePath(QStringLiteral("extracted/New.app")), root,
                                              QStringLiteral("Karstwell.app")),
                     BundleInstaller::Error);
        EXPECT_EQ(readFile(root + QStringLiteral("/Karstwell.app/version")), "old");
        EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("Karstwell.app")});
        // The stage step may already have moved the new bundle; make it again for the next case.
        updatetest::writeFile(dir.filePath(QStringLiteral("extracted/New.app/version")), "new");
    }
}

} // namespace
