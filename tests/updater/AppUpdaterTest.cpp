/*
 * Checks the update path from reading a cask file to handing the new release to the self-updater.
 * One fixture runs on an in-memory file system with recorded alerts, opened addresses and
 * notifications, mainly for the version check and the clean-up after an update. The other works on
 * real files in a temporary home, since bundle copies, locks and special files need a disk. Both
 * put their own container in the application's place and set process-wide hooks, which have to be
 * taken back before the next test runs.
 */
#include "app/update/AppUpdater.h"
#include "app/update/Updates.h"
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/SafeFiles.h"
#include "UpdateFixtures.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/testing/TestableFileSystem.h"
#include "platform/Browser.h"
#include "platform/Notifications.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

// Collects the log's lines with info lines switched on.
struct InfoLines : Log::Capture
{
    InfoLines() : previous(Log::shared().verbosity()) { Log::shared().setVerbosity(Log::Verbosity::info); }
    ~InfoLines() { Log::shared().setVerbosity(previous); }
    Log::Verbosity previous;
};

const QString caskPath = QStringLiteral("/Users/user/karstwell.rb");

// Only the version varies. The address stays at v9.0.0 whatever is passed, so a test can tell
// whether a value came from the version line or from the address.
QString cask(const QString& version)
{
    return QStringLiteral("cask 'karstwell' do\n  version '%1'\n  sha256 '%2'\n"
                          "  url 'https://example.org/releases/download/v9.0.0/Karstwell-9.0.0.zip'\n"
                          "  name 'Karstwell'\nend\n")
        .arg(version, QString(64, u'a'));
}

class AppUpdaterTest : public ::testing::Test
{
protected:
    AppUpdaterTest()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))),
          guard(container)
    {
        fs = std::make_shared<TestableFileSystem>();
        container->filesystem = fs;
        container->paths = std::make_shared<Paths>(container.get());
        AppUpdater::setCaskUrlForTesting(QUrl::fromLocalFile(caskPath));
        // Records the request and presses the button in answer, which is read at the time of the
        // alert, so a test may set it after construction.
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        platform::setBrowserForTesting([this](const QUrl& url) { opened.append(url); });
        platform::setNotificationCenterForTesting(notices);
    }
    // The hooks are process-wide and two of them hold a pointer to this fixture, so they must not
    // outlive it. The bundle identifier is put back because one test switches it to the
    // early-access one.
    ~AppUpdaterTest() override
    {
        AppUpdater::setCaskUrlForTesting(std::nullopt);
        platform::setNotificationCenterForTesting(nullptr);
        KwAlert::setPresenterForTesting(nullptr);
        platform::setBrowserForTesting(nullptr);
        App::shared().bundleIdentifier = QStringLiteral("com.orlundt.karstwell");
    }

    // Runs one whole check, then spins the event loop briefly, so that an alert or opened page
    // that follows the result is recorded before the test looks. A caller that passes keep
    // receives the updater and can question it afterwards.
    UpdateCheckResult check(bool interactive, std::shared_ptr<AppUpdater>* keep = nullptr)
    {
        auto updater = std::make_shared<AppUpdater>();
        const auto result = kwtest::runTask(updater->checkForUpdates(interactive));
        kwtest::spinFor(20);
        if (keep)
            *keep = updater;
        return result;
    }

    std::shared_ptr<platform::RecordingNotificationCenter> notices =
        std::make_shared<platform::RecordingNotificationCenter>();
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    std::shared_ptr<TestableFileSystem> fs;
    QList<KwAlertRequest> alerts;
    QList<QUrl> opened;
    // Not the second button, which opens the release notes, so an alert opens no page unless a
    // test asks for it.
    int answer = KwAlert::thirdButton;
};

TEST_F(AppUpdaterTest, ReportsEachOutcomeAsTheCheckAsked)
{
    // Version and build joined by an underscore, where other cases use a comma. A program at 2.1
    // with build 40 would read 2.1_40, and the check has to see that as its own version.
    const QString running = App::shortVersion() + u'_' + App::bundleVersion();
    // A background check speaks up only for a newer version; an interactive one also reports
    // failures and being up to date. Versions are compared before builds: 0.1.0 with build 999999
    // counts as older, while the running version with build 999 counts as newer.
    const struct
    {
        const char* what;
        std::optional<QString> caskText;
        bool interactive;
        UpdateCheckResult result;
        QString alertTitle; // empty: no alert
    } cases[] = {
        {"newer, background", cask(QStringLiteral("99.0.0,1")), false, UpdateCheckResult::success,
         QStringLiteral("Karstwell 99.0.0 (1) is available")},
        {"higher build, same version", cask(App::shortVersion() + QStringLiteral(",999")), false,
         UpdateCheckResult::success,
         QStringLiteral("Karstwell %1 (999) is available").arg(App::shortVersion())},
        {"same, interactive", cask(running), true, UpdateCheckResult::success,
         QStringLiteral("Karstwell is up to date")},
        {"same, background", cask(running), false, UpdateCheckResult::success, QString()},
        {"older version with a higher build", cask(QStringLiteral("0.1.0,999999")), false,
         UpdateCheckResult::success, QString()},
        {"no cask, interactive", std::nullopt, true, UpdateCheckResult::networkError,
         QStringLiteral("Could not check for updates")},
        {"no cask, background", std::nullopt, false, UpdateCheckResult::networkError, QString()},
        {"not a cask", QStringLiteral("<html>"), false, UpdateCheckResult::networkError, QString()},
        {"version without digits", cask(QStringLiteral("latest")), true, UpdateCheckResult::parseError,
         QStringLiteral("Could not check for updates")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        // The file system lives through the loop, so a case without a cask must delete the one
        // left by the case before.
        if (c.caskText)
            fs->writeAtomicallyToFile(caskPath, *c.caskText);
        else if (fs->anyExists(caskPath))
            fs->remove(caskPath);
        EXPECT_EQ(check(c.interactive), c.result);
        if (c.alertTitle.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].title, c.alertTitle);
        }
    }
}

TEST_F(AppUpdaterTest, NewerVersionAlertOffersReleaseNotesAndNamesHomebrew)
{
    fs->writeAtomicallyToFile(caskPath, cask(QStringLiteral("99.0.0")));
    // The Caskroom folder marks the program as installed by Homebrew, which is what makes the
    // alert name the brew command.
    fs->createDirectory(container->paths->caskroomPath(), true);
    answer = KwAlert::secondButton;
    std::shared_ptr<AppUpdater> updater;
    check(false, &updater);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].urgency, KwAlertUrgency::urgentRequestAttention);
    EXPECT_TRUE(alerts[0].description.contains(QStringLiteral("brew upgrade karstwell")));
    ASSERT_EQ(opened.size(), 1);
    // The tag comes from the cask's address, not from its version 99.0.0.
    EXPECT_EQ(opened[0].toString(),
              QStringLiteral("https://github.com/orlundt/karstwell/releases/tag/v9.0.0"));

    // The address is worked out at each call from the current bundle identifier, so the same
    // updater now points to the early-access page.
    App::shared().bundleIdentifier = QStringLiteral("com.orlundt.karstwell.eap");
    EXPECT_EQ(updater->releaseNotesUrl().path(), QStringLiteral("/early-access/release-notes"));
}

TEST_F(AppUpdaterTest, AfterAnUpdateCleansUpOnceAndPostsOneNotice)
{
    const QString dir = AppUpdater::updaterDirectory(container.get());
    fs->createDirectory(dir + QStringLiteral("/Karstwell Self-Updater.app"), true);
    fs->writeAtomicallyToFile(dir + QStringLiteral("/upgrade.success"), QString());
    fs->createDirectory(container->paths->caskroomPath(), true);
    InfoLines capture;
    AppUpdater::checkIfUpdateWasPerformed();
    kwtest::spinUntil([&] { return !notices->posted.empty(); });
    const QStringList lines = capture.lines();
    const auto marker =
        lines.indexOf(QRegularExpression(QStringLiteral(".*`upgrade.success` file was found.*")));
    const auto remnant = lines.indexOf(QRegularExpression(QStringLiteral(".*remnant of the self-updater.*")));
    EXPECT_GE(marker, 0);
    // indexOf gives -1 for a missing line, so an index above the marker's proves both that the
    // clean-up was logged and that it came second.
    EXPECT_GT(remnant, marker);
    EXPECT_FALSE(fs->anyExists(dir + QStringLiteral("/upgrade.success")));
    EXPECT_FALSE(fs->anyExists(dir + QStringLiteral("/Karstwell Self-Updater.app")));
    // Homebrew's record goes only now that the update is confirmed.
    EXPECT_FALSE(fs->anyExists(container->paths->caskroomPath()));
    ASSERT_EQ(notices->posted.size(), 1u);
    EXPECT_EQ(notices->posted[0].title, QStringLiteral("Karstwell was updated"));
    EXPECT_TRUE(notices->posted[0].body.contains(App::shortVersion()));

    // With the marker gone, a second start has nothing to announce. The short spin gives a wrong
    // extra notice time to arrive.
    AppUpdater::checkIfUpdateWasPerformed();
    kwtest::spinFor(20);
    EXPECT_EQ(notices->posted.size(), 1u);
}

// Hands releases over on the real disk, with the Homebrew prefix and the resources redirected into
// the temporary home, so the machine that runs the tests keeps its own files.
class HandOverTest : public kwtest::TempHomeTest
{
protected:
    HandOverTest() : container(std::make_shared<Container>()), guard(container)
    {
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->homebrewPrefixOverride = home.file(QStringLiteral("brew"));
        container->paths = std::make_shared<Paths>(container.get());
        source = home.file(QStringLiteral("Resources/Karstwell Self-Updater.app"));
        updatetest::makeBundle(source, QStringLiteral("com.orlundt.karstwell.updater"), QStringLiteral("1"),
                               QStringLiteral("1"), QStringLiteral("exit 0"));
    }
    // Offers a newer release for installation through the self-updater, with the program's
    // resources in the temporary home; answers whether it started and the alerts it showed.
    std::pair<bool, QList<KwAlertRequest>> installNewerRelease()
    {
        // The cask is set directly, so no check has to run first. The resources override points at
        // the folder where the constructor built the self-updater's bundle.
        AppUpdater updater;
        updater.caskFile = CaskFile::from(cask(QStringLiteral("99.0")));
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(home.file(QStringLiteral("Resources")));
        QList<KwAlertRequest> alerts;
        KwAlert::setPresenterForTesting([&](const KwAlertRequest& r) {
            alerts.append(r);
            return KwAlert::firstButton;
        });
        const bool started = kwtest::runTask(updater.installWithSelfUpdater());
        // The presenter holds a reference to the local list, so it must go before the function
        // returns.
        KwAlert::setPresenterForTesting(nullptr);
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(std::nullopt);
        return {started, alerts};
    }

    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    QString source;
};

TEST_F(HandOverTest, ReplacesAnEarlierManifestAndCopiesTheUpdater)
{
    const QString dir = AppUpdater::updaterDirectory(container.get());
    updatetest::writeFile(dir + QStringLiteral("/update.json"),
                          R"({ "url": "https://old", "sha256": "old" })");
    const KwAppUpdater::ReleaseManifest manifest{
        QStringLiteral("https://example.org/new.zip"), QString(64, u'b'), {}};
    AppUpdater updater;
    EXPECT_TRUE(kwtest::runTask(updater.prepareSelfUpdater(container.get(), source, manifest.toJson())));
    EXPECT_EQ(
        KwAppUpdater::ReleaseManifest::fromJson(updatetest::readFile(dir + QStringLiteral("/update.json")))
            ->url,
        manifest.url);
    // The copy has to keep the executable bit, or the self-updater could not be started.
    EXPECT_TRUE(
        QFileInfo(dir + QStringLiteral("/Karstwell Self-Updater.app/Contents/MacOS/Karstwell Self-Updater"))
            .isExecutable());
}

TEST_F(HandOverTest, AFolderThatCannotBeMadeStartsNothing)
{
    // A file where the updater folder belongs.
    updatetest::writeFile(home.file(QStringLiteral(".config/karstwell/updater")), "in the way");
    // A directory cannot be created at a path that a file occupies, so the preparation fails and
    // the user gets an alert instead of a launch.
    const auto [started, alerts] = installNewerRelease();
    EXPECT_FALSE(started);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The update could not be started"));
}

TEST_F(AppUpdaterTest, TheDescribedMachineSaysPlainlyThatItInstallsNoUpdates)
{
    AppUpdater updater;
    updater.caskFile = CaskFile::from(cask(QStringLiteral("99.0")));
    // The same button that the real hand-over tests press, so the refusal comes from the in-memory
    // machine and not from the answer.
    answer = KwAlert::firstButton;
    EXPECT_FALSE(kwtest::runTask(updater.installWithSelfUpdater()));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The demo machine installs no updates"));
    // Nothing was handed over, neither in the described machine nor on the disk.
    const QString dir = AppUpdater::updaterDirectory(container.get());
    EXPECT_FALSE(fs->anyExists(dir + QStringLiteral("/update.json")));
    // Asks the real disk as well, since a write that bypassed the container's file system would
    // not show in the line above.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/update.json")));
}

TEST_F(HandOverTest, ASecondInstallWhileTheSelfUpdaterWorksTouchesNothing)
{
    const QString dir = AppUpdater::updaterDirectory(container.get());
    updatetest::writeFile(dir + QStringLiteral("/update.json"), R"({ "url": "https://first", "sha256": "a" })");
    const int lock = KwAppUpdater::SafeFiles::tryLock(dir + QStringLiteral("/updater.lock"), nullptr);
    ASSERT_GE(lock, 0);
    const auto [started, alerts] = installNewerRelease();
    EXPECT_FALSE(started);
    // Released before the assertion that can leave the test early, so the lock is not left held.
    KwAppUpdater::SafeFiles::unlock(lock);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("An update is already being installed"));
    // The manifest of the install in progress must stay as it was, or the running self-updater
    // could read another release's address and checksum.
    EXPECT_EQ(updatetest::readFile(dir + QStringLiteral("/update.json")), R"({ "url": "https://first", "sha256": "a" })");
}

TEST_F(HandOverTest, KarstwellsStartPutsBackTheBundleUnlessASelfUpdaterIsAtWork)
{
    kwtest::ScopedEnv root("KARSTWELL_INSTALL_ROOT", home.file(QStringLiteral("Applications")).toUtf8());
    const QString previous = home.file(QStringLiteral("Applications/.Karstwell.app.previous"));
    // The old bundle under its set-aside name with no Karstwell.app beside it, as when an install
    // stops between its two renames.
    updatetest::writeFile(previous + QStringLiteral("/Contents/Info.json"), "{}");
    const QString dir = AppUpdater::updaterDirectory(container.get());
    QDir().mkpath(dir);
    const int lock = KwAppUpdater::SafeFiles::tryLock(dir + QStringLiteral("/updater.lock"), nullptr);
    ASSERT_GE(lock, 0);
    Updates::restoreInterruptedInstall();
    EXPECT_TRUE(QFileInfo::exists(previous)) << "a self-updater between its renames is left alone";
    KwAppUpdater::SafeFiles::unlock(lock);
    // The lock is free now, so no self-updater is left to finish the swap, and the set-aside
    // bundle goes back to its proper name.
    Updates::restoreInterruptedInstall();
    EXPECT_FALSE(QFileInfo::exists(previous));
    EXPECT_EQ(updatetest::readFile(home.file(QStringLiteral("Applications/Karstwell.app/Contents/Info.json"))), "{}");
}

TEST_F(HandOverTest, TheManifestCarriesWhatTheSignatureVouchesFor)
{
    const QString text = QStringLiteral("cask 'karstwell' do\n  version '9.1.0,77'\n  sha256 '%1'\n"
                                        "  identifier 'com.orlundt.karstwell'\n  signature 'c2ln'\n"
                                        "  url 'https://example.org/Karstwell-9.1.0.zip'\n  name 'Karstwell'\nend\n")
                             .arg(QString(64, u'c'));
    const auto parsed = CaskFile::from(text);
    ASSERT_TRUE(parsed);
    const auto manifest = KwAppUpdater::ReleaseManifest::fromCask(parsed->url(), parsed->sha256(), parsed->signature(),
                                                                  parsed->identifier(), parsed->version());
    const auto back = KwAppUpdater::ReleaseManifest::fromJson(manifest.toJson().toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier, QStringLiteral("com.orlundt.karstwell"));
    EXPECT_EQ(back->version, QStringLiteral("9.1.0"));
    EXPECT_EQ(back->build, QStringLiteral("77"));
    EXPECT_EQ(back->signature, QStringLiteral("c2ln"));
    EXPECT_EQ(back->sha256, QString(64, u'c'));
}

TEST_F(HandOverTest, ACaskFileThatIsNoRegularFileOrTooLargeIsNotRead)
{
    const QString big = home.file(QStringLiteral("big.rb"));
    // Two mebibytes of spaces plus 25 bytes of text, 2097177 in all, which puts the file over the
    // size limit although it begins like a cask.
    updatetest::writeFile(big, "cask 'karstwell' do\n" + QByteArray(2 * 1024 * 1024, ' ') + "\nend\n");
    const QString fifo = home.file(QStringLiteral("fifo.rb"));
    // A plain open of a FIFO for reading blocks until a writer appears, and none does here, so the
    // file type has to be looked at first or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/zero has no end and reports no useful size, so a look at the size alone would not stop
    // it.
    for (const QString& path : {big, fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(kwtest::runTask(CaskFile::from(QUrl::fromLocalFile(path), container.get())), CaskFileError);
    }
}

} // namespace
