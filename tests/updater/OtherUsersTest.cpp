// Other users of the same computer: the hand-over never copies into nor starts from a folder
// another user could change, and a group another account shares is no private group.
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/LaunchControl.h"
#include "UpdateFixtures.h"
#include "app/App.h"
#include "app/update/AppUpdater.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;

namespace {

// Notes what would be started instead of starting it.
struct RecordingWorkspace : KwAppUpdater::ApplicationWorkspace
{
    std::vector<std::shared_ptr<KwAppUpdater::RunningApplication>> runningApplications() override { return {}; }
    QCoro::Task<bool> openApplication(QString bundle) override
    {
        opened << bundle;
        co_return true;
    }
    QStringList opened;
};

constexpr long stranger = 65534;

uid_t ownerOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// Karstwell on this computer's disk with its self-updater in its resources, handing a newer
// release over while other users may have been at its folders.
class HandOverToOthersTest : public kwtest::TempHomeTest
{
protected:
    HandOverToOthersTest()
        : container(std::make_shared<Container>()), guard(container),
          workspace(std::make_shared<RecordingWorkspace>())
    {
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->homebrewPrefixOverride = home.file(QStringLiteral("brew"));
        container->paths = std::make_shared<Paths>(container.get());
        source = home.file(QStringLiteral("Resources/Karstwell Self-Updater.app"));
        makeBundle(source, QStringLiteral("com.orlundt.karstwell.updater"), QStringLiteral("1"), QStringLiteral("1"),
                   QStringLiteral("echo ours"));
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(home.file(QStringLiteral("Resources")));
        KwAppUpdater::LaunchControl::setWorkspaceForTesting(workspace);
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request.title + QStringLiteral(" | ") + request.subtitle;
            return KwAlert::firstButton;
        });
        // Other users may pass through the home (as most homes allow), not write to it.
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        QDir().mkpath(karstwell());
        ::chmod(QFile::encodeName(home.file(QStringLiteral(".config"))).constData(), 0755);
        ::chmod(QFile::encodeName(karstwell()).constData(), 0700);
    }
    ~HandOverToOthersTest() override
    {
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(std::nullopt);
        KwAppUpdater::LaunchControl::setWorkspaceForTesting(nullptr);
        KwAlert::setPresenterForTesting(nullptr);
    }

    QString karstwell() const { return home.file(QStringLiteral(".config/karstwell")); }
    QString updater() const { return karstwell() + QStringLiteral("/updater"); }
    QString copy() const { return updater() + QStringLiteral("/Karstwell Self-Updater.app"); }

    bool handOver()
    {
        alerts.clear();
        workspace->opened.clear();
        AppUpdater updater;
        updater.caskFile = CaskFile::from(QStringLiteral("cask 'karstwell' do\n  version '99.0,1'\n  sha256 '%1'\n"
                                                         "  url 'https://example.org/v99/Karstwell.zip'\n"
                                                         "  name 'Karstwell'\nend\n")
                                              .arg(QString(64, u'a')));
        return kwtest::runTask(updater.installWithSelfUpdater());
    }
    void expectRefusalNaming(const QString& path)
    {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], QStringLiteral("The update was not started | Another user of this computer could change "
                                            "`%1`, so the self-updater was neither copied there nor started. It must "
                                            "belong to you and be writeable only by you.")
                                 .arg(path));
        EXPECT_EQ(workspace->opened, QStringList()) << "nothing was started";
    }

    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    std::shared_ptr<RecordingWorkspace> workspace;
    QString source;
    QStringList alerts;
};

TEST_F(HandOverToOthersTest, AFolderOthersMayWriteToGetsNothingAndStartsNothing)
{
    // The configuration folder left open to everyone, as an old tool or a careless chmod leaves it.
    ::chmod(QFile::encodeName(karstwell()).constData(), 0777);
    EXPECT_FALSE(handOver());
    expectRefusalNaming(karstwell());
    EXPECT_FALSE(QFileInfo::exists(updater())) << "nothing was made in the open folder";

    // Closed again, the same hand-over goes through, into a folder only the user may enter.
    ::chmod(QFile::encodeName(karstwell()).constData(), 0700);
    EXPECT_TRUE(handOver());
    EXPECT_EQ(alerts, QStringList());
    EXPECT_EQ(workspace->opened, QStringList{copy()});
    EXPECT_EQ(QFileInfo(updater()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(copy()).permissions() & 0x0077, 0);
}

TEST_F(HandOverToOthersTest, WhatAnotherUserPlantedIsNeverCopiedIntoNorStarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files need root (setpriv)";
    const QString planted = QStringLiteral("mkdir -p \"$0/Karstwell Self-Updater.app/Contents/MacOS\" && "
                                           "printf '{ \"CFBundleExecutable\": \"Karstwell Self-Updater\" }' > "
                                           "\"$0/Karstwell Self-Updater.app/Contents/Info.json\" && "
                                           "printf '#!/bin/sh\\nid -u > \"%s\"\\n' \"$0/ran\" > "
                                           "\"$0/Karstwell Self-Updater.app/Contents/MacOS/Karstwell Self-Updater\" && "
                                           "chmod 755 \"$0/Karstwell Self-Updater.app/Contents/MacOS/Karstwell Self-Updater\"");

    // The folder was open: another user made the updater folder in it, with a self-updater of his.
    ::chmod(QFile::encodeName(karstwell()).constData(), 0777);
    ASSERT_EQ(runAs(stranger, stranger, QStringLiteral("sh"), {QStringLiteral("-c"), planted, updater()}), 0);
    ASSERT_EQ(ownerOf(updater()), uid_t(stranger));
    // Closing the folder again does not make what is in it the user's.
    ::chmod(QFile::encodeName(karstwell()).constData(), 0700);
    EXPECT_FALSE(handOver());
    expectRefusalNaming(updater());
    EXPECT_FALSE(QFileInfo::exists(updater() + QStringLiteral("/update.json"))) << "no manifest in his folder";
    EXPECT_FALSE(QFileInfo::exists(updater() + QStringLiteral("/ran")));
    EXPECT_EQ(ownerOf(copy()), uid_t(stranger)) << "his bundle was not touched either";

    // In a folder of the user's own, what he left there (a bundle, or a link to one of his
    // folders) goes, and the copy that is started is the user's, in a folder only the user made.
    QDir(updater()).removeRecursively();
    QDir().mkpath(updater());
    ::chmod(QFile::encodeName(updater()).constData(), 0700);
    const QString elsewhere = home.file(QStringLiteral("his"));
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0777);
    ASSERT_EQ(runAs(stranger, stranger, QStringLiteral("sh"), {QStringLiteral("-c"), planted, elsewhere}), 0);
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link to his bundle" : "his bundle");
        QDir(copy()).removeRecursively();
        QFile::remove(copy());
        if (asLink) {
            ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/Karstwell Self-Updater.app"), copy()));
        } else {
            // Left from a time the folders were open.
            ::chmod(QFile::encodeName(karstwell()).constData(), 0755);
            ::chmod(QFile::encodeName(updater()).constData(), 0777);
            ASSERT_EQ(runAs(stranger, stranger, QStringLiteral("sh"), {QStringLiteral("-c"), planted, updater()}), 0);
            ::chmod(QFile::encodeName(updater()).constData(), 0700);
            ::chmod(QFile::encodeName(karstwell()).constData(), 0700);
            ASSERT_EQ(ownerOf(copy()), uid_t(stranger));
        }
        EXPECT_TRUE(handOver());
        EXPECT_EQ(alerts, QStringList());
        ASSERT_EQ(workspace->opened, QStringList{copy()});
        EXPECT_FALSE(QFileInfo(copy()).isSymLink());
        EXPECT_EQ(ownerOf(copy()), ::geteuid());
        EXPECT_EQ(QFileInfo(copy()).permissions() & 0x0077, 0);
        EXPECT_EQ(readFile(copy() + QStringLiteral("/Contents/MacOS/Karstwell Self-Updater")),
                  readFile(source + QStringLiteral("/Contents/MacOS/Karstwell Self-Updater")));
        EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/Karstwell Self-Updater.app/Contents/Info.json")))
            << "his own folder is left as it was";
    }
}

TEST_F(HandOverToOthersTest, ALockFileOfAnotherUserIsNamedAndNotTakenForARunningUpdate)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QDir().mkpath(updater());
    ::chmod(QFile::encodeName(updater()).constData(), 0700);
    const QString lock = updater() + QStringLiteral("/updater.lock");
    writeFile(lock, {});
    ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), stranger, stranger), 0);
    EXPECT_FALSE(handOver());
    expectRefusalNaming(lock);
}

// The self-updater as a user whose primary group is private only while no other account has it:
// with a second account made with that group as its own (useradd -g), a folder writeable by the
// group is writeable by someone else.
TEST(PrivateGroup, IsNoLongerPrivateOnceAnotherAccountHasItAsItsPrimaryGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making accounts needs root";
    QTemporaryDir base;
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    // The program where the throwaway accounts can run it, whatever folders hold the build.
    const QString program = base.filePath(QStringLiteral("Karstwell Self-Updater"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KW_SELF_UPDATER_BINARY), program));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);

    ThrowawayAccounts accounts;
    const QString tag = QString::number(::getpid());
    const QString group = QStringLiteral("kwg") + tag, victim = QStringLiteral("kwv") + tag,
                  other = QStringLiteral("kwo") + tag;
    const long gid = accounts.addGroup(group);
    const long uid = accounts.addUser(victim, group);
    ASSERT_GE(gid, 0);
    ASSERT_GE(uid, 0);

    // The victim's home with an updater folder that its group may write to (a umask of 002).
    const QString home = base.filePath(victim);
    const QString folder = home + QStringLiteral("/.config/karstwell/updater");
    QDir().mkpath(folder);
    QDir().mkpath(home + QStringLiteral("/run"));
    for (const QString& path : {home, home + QStringLiteral("/.config"), home + QStringLiteral("/.config/karstwell"),
                                folder, home + QStringLiteral("/run")}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(uid), gid_t(gid)), 0);
        ::chmod(QFile::encodeName(path).constData(), 0750);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0770);
    ::chmod(QFile::encodeName(home + QStringLiteral("/run")).constData(), 0700);
    const QStringList environment{QStringLiteral("HOME=") + home, QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/run"),
                                  QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("KARSTWELL_TEST_RUN=1"),
                                  QStringLiteral("KARSTWELL_INSTALL_ROOT=") + home + QStringLiteral("/Applications")};
    const QString shared = QStringLiteral("`%1` may be changed by other users").arg(folder);

    // The group is the victim's alone: the folder is the victim's, and the update goes on (to the
    // missing manifest).
    QString alone;
    runAs(uid, gid, program, {}, &alone, environment);
    EXPECT_TRUE(alone.contains(QStringLiteral("The manifest file for a potential update was not found"))) << alone.toStdString();
    EXPECT_FALSE(alone.contains(shared)) << alone.toStdString();

    // Another account with the victim's group as its own primary group, not as a member.
    ASSERT_GE(accounts.addUser(other, group), 0);
    // The run before made the folder the victim's alone; it is group-writeable again.
    ::chmod(QFile::encodeName(folder).constData(), 0770);
    QString output;
    runAs(uid, gid, program, {}, &output, environment);
    EXPECT_TRUE(output.contains(shared)) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("manifest"))) << "nothing in the folder was read";
}

} // namespace
