// What the update check offers is what the self-updater installs: one table of installed and
// offered releases, each row put to the main program's check and to the self-updater.
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/Alert.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/ReleaseSignature.h"
#include "KwAppUpdater/SelfUpdater.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "app/App.h"
#include "app/update/AppUpdater.h"
#include "core/Container.h"
#include "core/Durations.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KwAppUpdater;
using namespace updatetest;

namespace {

// Reports that nothing is running and claims success for every open request without starting
// anything, so the self-updater neither finds a running copy nor launches one.
struct NoApplications : ApplicationWorkspace
{
    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override { return {}; }
    QCoro::Task<bool> openApplication(QString) override { co_return true; }
};

// Sets up both programs in one process. The main program reads its cask from the described file
// system, while the self-updater uses real files in the temporary home and a local HTTPS server.
// Each helper puts one release to one program and turns the alerts it raises into a yes or no.
class ReleaseOrderTest : public kwtest::TempHomeTest
{
protected:
    ReleaseOrderTest()
        : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"))), guard(container)
    {
        // The main program reads the cask from its (described) disk.
        fs = std::make_shared<TestableFileSystem>();
        // Replaces only the container's file system. The self-updater does not go through it,
        // which is why its files below are written to the real disk.
        container->filesystem = fs;
        container->paths = std::make_shared<Paths>(container.get());
        AppUpdater::setCaskUrlForTesting(QUrl::fromLocalFile(caskPath));
        // Records the alert as "title | description" and answers at once, so no dialog waits for a
        // person. Both programs raise their alerts here, so each helper clears the list before its
        // run.
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request.title + QStringLiteral(" | ") + request.description;
            return KwAlert::thirdButton;
        });

        // The self-updater works on this computer's disk, in the temporary home.
        trustCertificatesForTesting(server.certificatePath());
        Executable::setInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
                             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                             {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
        LaunchControl::setWorkspaceForTesting(std::make_shared<NoApplications>());
        Log::output = [](const QString&) {};
        Alert::quitAction = [] {};
        key = SigningKey::make(home.path());
        updaterDir = home.file(QStringLiteral(".config/karstwell/updater"));
        QDir().mkpath(updaterDir);
        ::chmod(QFile::encodeName(updaterDir).constData(), 0700);
        // The updater made below is not handed a key directly. It finds the public half in this
        // settings file, and the manifests signed with the private half then verify.
        writeFile(ReleaseSignature::settingsPath(), ("[General]\nreleasePublicKey=" + key.publicKeyBase64 + "\n").toUtf8());
        ::chmod(QFile::encodeName(ReleaseSignature::settingsPath()).constData(), 0600);
        // No archive: a release the self-updater takes for newer ends at its download.
        server.route(QStringLiteral("/dl/Karstwell.zip"), {404, "gone", {}, -1});
    }
    // These hooks are static and outlive the fixture, and the presenter holds a pointer to it.
    // Left in place, they would be called by later tests in the same process after the fixture is
    // gone.
    ~ReleaseOrderTest() override
    {
        AppUpdater::setCaskUrlForTesting(std::nullopt);
        AppUpdater::setRunningVersionForTesting(std::nullopt);
        KwAlert::setPresenterForTesting(nullptr);
        Executable::setInfo({});
        LaunchControl::setWorkspaceForTesting(nullptr);
        Log::output = Log::standardOutput();
        Alert::quitAction = previousQuit;
    }

    // Whether the main program, running `running` (version and build), offers the release.
    bool checkOffers(const QString& running, const QString& version, const QString& build)
    {
        // Expects version and build joined by an underscore, as in 1.0.0_1, whereas the cask below
        // joins them with a comma.
        AppUpdater::setRunningVersionForTesting(running);
        fs->writeAtomicallyToFile(caskPath, QStringLiteral("cask 'karstwell' do\n  version '%1,%2'\n  sha256 '%3'\n"
                                                           "  url 'https://example.org/v/Karstwell.zip'\n"
                                                           "  name 'Karstwell'\nend\n")
                                                .arg(version, build, QString(64, u'a')));
        alerts.clear();
        auto updater = std::make_shared<AppUpdater>();
        // The check itself succeeds whether or not there is something newer. The answer lies in
        // the alert, not in this result.
        EXPECT_EQ(kwtest::runTask(updater->checkForUpdates(false)), UpdateCheckResult::success);
        // Runs the event loop for another 20 ms, so an alert raised just after the task ends is
        // still counted.
        kwtest::spinFor(20);
        // Requires exactly one alert that names the offered version and build. An alert saying
        // something else counts as no offer.
        return alerts.size() == 1 && alerts[0].startsWith(QStringLiteral("Karstwell %1 (%2) is available").arg(version, build));
    }

    // Whether the self-updater, with `version` (`build`) installed, goes on to fetch the release;
    // its alert says why it stopped.
    bool selfUpdaterInstalls(const QString& installedVersion, const QString& installedBuild, const QString& version,
                             const QString& build)
    {
        const QString root = home.file(QStringLiteral("Applications"));
        // Clears away the bundle of the row before, so the installed version read by the updater
        // is the one meant for this row.
        QDir(root).removeRecursively();
        makeBundle(root + QStringLiteral("/Karstwell.app"), identifier, installedVersion, installedBuild,
                   QStringLiteral("exit 0"));
        // Any 64 digits will do: the server has no archive, so no download gets as far as a digest
        // check. The signature still has to cover this same value.
        const QString sha(64, u'b');
        writeFile(updaterDir + QStringLiteral("/update.json"),
                  ReleaseManifest{server.url(QStringLiteral("/dl/Karstwell.zip")).toString(), sha,
                                  sign(key, identifier, version, build, sha), identifier, version, build}
                      .toJson()
                      .toUtf8());
        ::chmod(QFile::encodeName(updaterDir + QStringLiteral("/update.json")).constData(), 0600);
        alerts.clear();
        // A delay of 60 seconds keeps the progress window out of these runs, which end long before
        // it.
        SelfUpdater updater(QStringLiteral("Karstwell"), {identifier}, QStringLiteral("~/.config/karstwell/updater"),
                            std::nullopt, SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(60s),
                            std::nullopt);
        // Points the updater at the temporary home, so it looks for the installed bundle there.
        updater.installRoot = root;
        Alert::appName = updater.appName;
        // False for both answers: a newer release ends at the 404 and an older one is refused. The
        // alert tells them apart.
        EXPECT_FALSE(kwtest::runTask(updater.performUpdate()));
        const bool fetched = alerts.size() == 1 && alerts[0].contains(QStringLiteral("(status 404)"));
        const bool refused = alerts.size() == 1 && alerts[0].contains(QStringLiteral("is not newer than the installed version"));
        // Exactly one of the two must hold. If both are false the updater stopped for an unrelated
        // reason, such as a bad signature, which must not pass for a refusal; the alerts are
        // printed to show it.
        EXPECT_NE(fetched, refused) << alerts.join(u'\n').toStdString();
        return fetched;
    }

    const QString caskPath = QStringLiteral("/Users/user/karstwell.rb");
    // The process number keeps this identifier apart from that of another run of the tests at the
    // same time.
    const QString identifier = QStringLiteral("com.orlundt.karstwell.order%1").arg(::getpid());
    std::shared_ptr<Container> container;
    // Declared after the container, as it is built from it, and so it is released before the
    // fixture's own pointer to the container.
    App::ScopedContainer guard;
    std::shared_ptr<TestableFileSystem> fs;
    LocalHttpsServer server;
    SigningKey key;
    QString updaterDir;
    QStringList alerts;
    // Initialised before the constructor's body runs, so it holds the action that was in place
    // before the body replaces it.
    std::function<void()> previousQuit = Alert::quitAction;
};

TEST_F(ReleaseOrderTest, BothProgramsOrderEveryPairOfReleasesAlike)
{
    const struct
    {
        const char* installed;
        const char* installedBuild;
        const char* offered;
        const char* offeredBuild;
        bool later;
    } rows[] = {
        // A version written shorter is the same version: its build decides.
        {"1.0.0", "1", "1.0", "5", true},
        {"1.0", "5", "1.0.0", "1", false},
        {"7.2", "5", "7.2.0", "5", false},
        {"7.2.0", "1490", "7.2", "1500", true},
        // Every number counts, the fourth too.
        {"1.2.3.4", "1", "1.2.3.5", "1", true},
        {"1.2.3.5", "1", "1.2.3.4", "9", false},
        {"1.2.3", "9", "1.2.3.1", "1", true},
        {"1.2.3.1", "1", "1.2.3", "9", false},
        // Numbers by their value; a later version whatever its build.
        {"1.9.9", "1", "1.10.0", "1", true},
        {"1.10.0", "1", "1.9.9", "99", false},
        {"2.0", "1", "1.0", "5", false},
        {"1.0", "5", "2.0", "1", true},
        {"1.0.0", "1", "1.0.0", "1", false},
    };
    for (const auto& row : rows) {
        const QString installed = QString::fromLatin1(row.installed), installedBuild = QString::fromLatin1(row.installedBuild);
        const QString offered = QString::fromLatin1(row.offered), offeredBuild = QString::fromLatin1(row.offeredBuild);
        // Both helpers run inside the loop, so the trace is what tells which pair of releases a
        // failure belongs to.
        SCOPED_TRACE(QStringLiteral("%1 (%2) installed, %3 (%4) offered")
                         .arg(installed, installedBuild, offered, offeredBuild)
                         .toStdString());
        EXPECT_EQ(checkOffers(installed + u'_' + installedBuild, offered, offeredBuild), row.later)
            << "the update check";
        EXPECT_EQ(selfUpdaterInstalls(installed, installedBuild, offered, offeredBuild), row.later)
            << "the self-updater";
    }
}

} // namespace
