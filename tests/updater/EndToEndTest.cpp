#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/ReleaseSignature.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "app/App.h"
#include "app/update/AppUpdater.h"
#include "app/update/Updates.h"
#include "KwAppUpdater/SafeFiles.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/web/RealWebApi.h"
#include "platform/Notifications.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <optional>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

using namespace updatetest;

namespace {

// A machine with Karstwell 1.0.0 installed in a temporary install root, a signed release 9.0.0
// of it served by a local https server, and the real self-updater program in its resources.
class EndToEndTest : public kwtest::TempHomeTest
{
protected:
    EndToEndTest()
        : identifier(QStringLiteral("com.orlundt.karstwell.e2e%1").arg(QCoreApplication::applicationPid())),
          testMode("KARSTWELL_TEST_RUN", "1"),
          installRootEnv("KARSTWELL_INSTALL_ROOT", home.file("Applications").toUtf8()),
          caEnv("KW_TEST_CA_CERTIFICATES", server.certificatePath().toUtf8()),
          idEnv("KW_TEST_BUNDLE_IDENTIFIER", identifier.toUtf8()), container(std::make_shared<Container>()),
          guard(container)
    {
        KwAppUpdater::trustCertificatesForTesting(server.certificatePath());
        key = SigningKey::make(home.path());
        QSettings settings(KwAppUpdater::ReleaseSignature::settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("releasePublicKey"), key.publicKeyBase64);
        settings.sync();

        installed = home.file(QStringLiteral("Applications/Karstwell.app"));
        makeBundle(installed, identifier, QStringLiteral("1.0.0"), QStringLiteral("1"), QString(),
                   QStringLiteral("/bin/sleep"));
        makeBundle(home.file(QStringLiteral("new/Karstwell.app")), identifier, QStringLiteral("9.0.0"),
                   QStringLiteral("1"), QStringLiteral("echo relaunched > '%1'").arg(relaunchedMark()));
        release = makeRelease(home.file(QStringLiteral("new/Karstwell.app")), key, QStringLiteral("9.0.0"),
                              QStringLiteral("1"), server.url(QStringLiteral("/download/v9.0.0")).toString(),
                              home.file(QStringLiteral("dist")), identifier);
        server.route(QStringLiteral("/api/v1/update-check"), {200, release.caskText.toUtf8(), {}, -1});
        server.route(archivePath, {200, {}, release.archivePath, -1});

        makeBundle(home.file(QStringLiteral("Resources/Karstwell Self-Updater.app")),
                   QStringLiteral("com.orlundt.karstwell.updater"), QStringLiteral("1.0"),
                   QStringLiteral("1"), QString(), QStringLiteral(KW_SELF_UPDATER_BINARY));
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(home.file(QStringLiteral("Resources")));
        AppUpdater::setCaskUrlForTesting(server.url(QStringLiteral("/api/v1/update-check")));

        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->homebrewPrefixOverride = home.file(QStringLiteral("brew"));
        container->paths = std::make_shared<Paths>(container.get());
        container->webApi = std::make_shared<RealWebApi>(container.get());
        updaterDir = AppUpdater::updaterDirectory(container.get());
    }

    ~EndToEndTest() override
    {
        for (auto* program : {&oldProgram, &stubbornProgram}) {
            program->kill();
            program->waitForFinished();
        }
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(std::nullopt);
        AppUpdater::setCaskUrlForTesting(std::nullopt);
        KwAlert::setPresenterForTesting(nullptr);
    }

    QString relaunchedMark() const { return home.file(QStringLiteral("relaunched")); }
    QString installedVersion() const
    {
        return QJsonDocument::fromJson(readFile(installed + QStringLiteral("/Contents/Info.json")))
            .object()
            .value(QStringLiteral("CFBundleShortVersionString"))
            .toString();
    }

    // Spins the event loop (the server lives in it) until the condition holds or time runs out.
    template <typename F> bool waitUntil(F condition, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < timeoutMs)
            kwtest::spinFor(50);
        return condition();
    }

    void writeManifest(const QString& url, const QString& sha256, const QString& signature,
                       const QString& version = QStringLiteral("9.0.0"), const QString& build = QStringLiteral("1"))
    {
        writeFile(updaterDir + QStringLiteral("/update.json"),
                  KwAppUpdater::ReleaseManifest{url, sha256, signature, identifier, version, build}
                      .toJson()
                      .toUtf8());
    }
    QString signRelease(const SigningKey& with, const QString& sha, const QString& version = QStringLiteral("9.0.0"),
                        const QString& build = QStringLiteral("1"))
    {
        return sign(with, identifier, version, build, sha);
    }
    QString archiveUrl() const { return server.url(archivePath).toString(); }
    QString releaseSha() const
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(readFile(release.archivePath), QCryptographicHash::Sha256).toHex());
    }

    // Runs the self-updater as the hand-over would and returns what it logged.
    QString runSelfUpdater()
    {
        QProcess updater;
        updater.setProcessChannelMode(QProcess::MergedChannels);
        updater.start(QStringLiteral(KW_SELF_UPDATER_BINARY));
        EXPECT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }));
        lastExitCode = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
        return QString::fromUtf8(updater.readAll());
    }

    void expectOldBundleUntouched()
    {
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0"));
        EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
        EXPECT_FALSE(QFileInfo::exists(relaunchedMark()));
        EXPECT_EQ(QDir(home.file(QStringLiteral("Applications")))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Karstwell.app")});
    }

    const QString archivePath = QStringLiteral("/download/v9.0.0/Karstwell-9.0.0.zip");
    LocalHttpsServer server;
    QString identifier;
    kwtest::ScopedEnv testMode, installRootEnv, caEnv, idEnv;
    std::shared_ptr<Container> container;
    App::ScopedContainer guard;
    SigningKey key;
    Release release;
    QString installed;
    QString updaterDir;
    QProcess oldProgram, stubbornProgram;
    int lastExitCode = -1;
};

TEST_F(EndToEndTest, AKillAtAnyStepOfTheSwapLeavesOneWholeBundleAtTheInstallPath)
{
    const QMap<QString, QByteArray> oldBundle = snapshot(installed);
    const QMap<QString, QByteArray> newBundle = snapshot(home.file(QStringLiteral("new/Karstwell.app")));
    ASSERT_NE(oldBundle, newBundle);
    const struct
    {
        bool twoRenames;
        const char* step;
        bool newInstalled;
    } cases[] = {
        {false, "recover", false}, {false, "stage", false}, {false, "exchange", false},
        {false, "cleanup", true},  {false, "done", true},   {true, "stage", false},
        {true, "aside", false},    {true, "swap", false},   {true, "cleanup", true},
        {true, "done", true},
    };
    const QString applications = home.file(QStringLiteral("Applications"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.twoRenames ? "two renames, " : "exchange, ") + "killed before " + c.step);
        QDir(applications).removeRecursively();
        makeBundle(installed, identifier, QStringLiteral("1.0.0"), QStringLiteral("1"), QString(),
                   QStringLiteral("/bin/sleep"));
        ASSERT_EQ(snapshot(installed), oldBundle);
        writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
        kwtest::ScopedEnv exitAt("KW_TEST_EXIT_BEFORE_STEP", c.step);
        std::optional<kwtest::ScopedEnv> form;
        if (c.twoRenames)
            form.emplace("KW_TEST_TWO_RENAMES", "1");
        const QString log = runSelfUpdater();
        EXPECT_EQ(lastExitCode, 70) << "the updater was ended at that step\n" << log.toStdString();
        // The next start of either program puts things right first.
        Updates::restoreInterruptedInstall();
        EXPECT_EQ(snapshot(installed), c.newInstalled ? newBundle : oldBundle);
        EXPECT_EQ(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Karstwell.app")});
    }
}

TEST_F(EndToEndTest, TwoUpdatersAtOnceLeaveTheSecondStoppingWithAClearMessage)
{
    writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
    const int lock =
        KwAppUpdater::SafeFiles::tryLock(updaterDir + QStringLiteral("/updater.lock"), nullptr);
    ASSERT_GE(lock, 0);
    const QString log = runSelfUpdater();
    KwAppUpdater::SafeFiles::unlock(lock);
    EXPECT_TRUE(log.contains(QStringLiteral("Another update is already being installed."))) << log.toStdString();
    expectOldBundleUntouched();
    EXPECT_FALSE(server.requests().contains(archivePath));
}

// The README's release command, word for word, in a folder whose "build" is this build.
TEST_F(EndToEndTest, TheReleaseTheReadmeCommandMakesIsInstalled)
{
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(KW_SOURCE_DIR "/README.md")));
    const int start = readme.indexOf(QStringLiteral("\n    scripts/make-release.sh "));
    ASSERT_GE(start, 0) << "the README shows the release command";
    QString command;
    for (const QString& line : readme.mid(start + 1).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("    ")))
            break;
        command += line.trimmed() + u'\n';
    }
    ASSERT_TRUE(command.contains(QStringLiteral("--build-dir build")));

    const QString work = home.file(QStringLiteral("release-work"));
    QDir().mkpath(work);
    // This build: the folder above the self-updater's own folder.
    const QString buildDir = QFileInfo(QStringLiteral(KW_SELF_UPDATER_BINARY)).absoluteDir().absoluteFilePath(QStringLiteral(".."));
    QFile::link(QStringLiteral(KW_SOURCE_DIR "/scripts"), work + QStringLiteral("/scripts"));
    QFile::link(QDir::cleanPath(buildDir), work + QStringLiteral("/build"));
    QFile::copy(key.pemPath, work + QStringLiteral("/release-key.pem"));
    kwtest::ScopedEnv releaseIdentifier("KARSTWELL_RELEASE_IDENTIFIER", identifier.toUtf8());
    QProcess script;
    script.setWorkingDirectory(work);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(waitUntil([&] { return script.state() == QProcess::NotRunning; }, 110000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();

    // The cask names where the maker will upload; here the local server serves the same archive.
    const QString cask = QString::fromUtf8(readFile(work + QStringLiteral("/dist/karstwell.rb")));
    ASSERT_TRUE(cask.contains(QStringLiteral("url 'https://example.org/releases/download/v1.2.0/Karstwell-1.2.0.zip'")));
    const QString served = QStringLiteral("/releases/download/v1.2.0/Karstwell-1.2.0.zip");
    server.route(served, {200, {}, work + QStringLiteral("/dist/Karstwell-1.2.0.zip"), -1});
    QString localCask = cask;
    localCask.replace(QStringLiteral("https://example.org"), server.url(QString()).toString());
    server.route(QStringLiteral("/api/v1/update-check"), {200, localCask.toUtf8(), {}, -1});

    KwAlert::setPresenterForTesting([](const KwAlertRequest&) { return KwAlert::firstButton; });
    kwtest::ScopedEnv record("KW_TEST_RELAUNCH_RECORD", home.file(QStringLiteral("relaunch-record")).toUtf8());
    auto updater = std::make_shared<AppUpdater>();
    EXPECT_EQ(kwtest::runTask(updater->checkForUpdates(false)), UpdateCheckResult::success);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(home.file(QStringLiteral("relaunch-record"))); }, 110000));

    EXPECT_EQ(installedVersion(), QStringLiteral("1.2.0"));
    EXPECT_EQ(readFile(installed + QStringLiteral("/Contents/MacOS/Karstwell")),
              readFile(QDir::cleanPath(buildDir) + QStringLiteral("/Karstwell/karstwell")))
        << "the release holds the program this build made";
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/Contents/Resources/Karstwell Self-Updater.app/Contents/MacOS/"
                                                     "Karstwell Self-Updater"))
                    .isExecutable());
    EXPECT_EQ(readFile(home.file(QStringLiteral("relaunch-record"))), (installed + u'\n').toUtf8());
    EXPECT_TRUE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
}

TEST_F(EndToEndTest, TheCheckHandsOverAndTheSelfUpdaterInstallsAndRelaunches)
{
    oldProgram.start(installed + QStringLiteral("/Contents/MacOS/Karstwell"), {QStringLiteral("120")});
    ASSERT_TRUE(oldProgram.waitForStarted());
    QList<KwAlertRequest> alerts;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts.append(request);
        return KwAlert::firstButton; // Install
    });

    auto updater = std::make_shared<AppUpdater>();
    EXPECT_EQ(kwtest::runTask(updater->checkForUpdates(false)), UpdateCheckResult::success);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(relaunchedMark()); }));

    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Karstwell 9.0.0 (1) is available"));
    EXPECT_EQ(installedVersion(), QStringLiteral("9.0.0"));
    EXPECT_TRUE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/update.json")));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/update.zip")));
    EXPECT_FALSE(QFileInfo(updaterDir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup))
        << "the updater folder is private";
    EXPECT_TRUE(waitUntil([&] { return oldProgram.state() == QProcess::NotRunning; }, 5000))
        << "the running program was asked to quit";
    EXPECT_TRUE(server.requests().contains(archivePath));

    // The next start of the program.
    auto notices = std::make_shared<platform::RecordingNotificationCenter>();
    platform::setNotificationCenterForTesting(notices);
    AppUpdater::checkIfUpdateWasPerformed();
    kwtest::spinUntil([&] { return !notices->posted.empty(); });
    platform::setNotificationCenterForTesting(nullptr);
    ASSERT_EQ(notices->posted.size(), 1u);
    EXPECT_EQ(notices->posted[0].title, QStringLiteral("Karstwell was updated"));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/Karstwell Self-Updater.app")));
}

TEST_F(EndToEndTest, EveryUntrustedOrFailedDownloadStopsWithTheOldBundleInPlace)
{
    const QString checksum = QStringLiteral("failed checksum validation");
    const QString invalidUrl = QStringLiteral("contains an invalid download URL");
    const QString unsafe = QStringLiteral("contains entries that are not allowed");
    const QString unsigned_ = QStringLiteral("carries no release signature, so nothing was downloaded");
    const QString wrongSignature = QStringLiteral("does not match the release key, so nothing was downloaded");

    // Archives with a valid signature that must still not be installed.
    auto signedArchive = [&](const QString& name,
                             const std::vector<std::pair<QString, QByteArray>>& entries) {
        const QString path = home.file(name);
        makeZip(path, entries);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        server.route(QStringLiteral("/download/") + name, {200, {}, path, -1});
        return std::make_pair(server.url(QStringLiteral("/download/") + name).toString(), sha);
    };
    const auto dotdot = signedArchive(
        QStringLiteral("dotdot.zip"),
        {{QStringLiteral("Karstwell.app/Contents/Info.json"), "{}"}, {QStringLiteral("../x"), "escaped"}});
    const auto link =
        signedArchive(QStringLiteral("link.zip"), {{QStringLiteral("link:Karstwell.app"), "/etc"}});
    QByteArray tampered = readFile(release.archivePath);
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    server.route(QStringLiteral("/download/tampered.zip"), {200, tampered, {}, -1});
    server.route(QStringLiteral("/download/stall.zip"), {200, readFile(release.archivePath), {}, 100});
    const SigningKey stranger = SigningKey::make(home.file(QStringLiteral("stranger")));
    QString otherSha = releaseSha();
    otherSha[5] = otherSha[5] == u'a' ? u'b' : u'a';
    QString httpUrl = archiveUrl();
    httpUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));

    const struct
    {
        const char* what;
        QString url;
        QString sha;
        QString signature;
        QString alert;
    } cases[] = {
        {"tampered archive", server.url(QStringLiteral("/download/tampered.zip")).toString(), releaseSha(),
         signRelease(key, releaseSha()), checksum},
        {"signature of another key", archiveUrl(), releaseSha(), signRelease(stranger, releaseSha()), wrongSignature},
        {"no signature", archiveUrl(), releaseSha(), QString(), unsigned_},
        {"checksum of another archive", archiveUrl(), otherSha, signRelease(key, otherSha), checksum},
        {"checksum in the wrong form", archiveUrl(), releaseSha().left(40), signRelease(key, releaseSha()),
         checksum},
        {"http address", httpUrl, releaseSha(), signRelease(key, releaseSha()), invalidUrl},
        {"file address", QUrl::fromLocalFile(release.archivePath).toString(), releaseSha(),
         signRelease(key, releaseSha()), invalidUrl},
        {"archive with ../x", dotdot.first, dotdot.second, signRelease(key, dotdot.second), unsafe},
        {"archive with a link", link.first, link.second, signRelease(key, link.second), unsafe},
        {"stalling server", server.url(QStringLiteral("/download/stall.zip")).toString(), releaseSha(),
         signRelease(key, releaseSha()), QStringLiteral("The download timed out.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the stalling server gets a short wait, so a busy machine slows no other case into it.
        std::optional<kwtest::ScopedEnv> shortStall;
        if (c.url.contains(QStringLiteral("stall")))
            shortStall.emplace("KW_TEST_STALL_TIMEOUT", "1");
        writeManifest(c.url, c.sha, c.signature);
        const QString log = runSelfUpdater();
        EXPECT_TRUE(log.contains(QStringLiteral("[alert] Karstwell could not be updated. | ")));
        EXPECT_TRUE(log.contains(c.alert)) << log.toStdString();
        expectOldBundleUntouched();
    }
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/x")));
}

TEST_F(EndToEndTest, AProgramThatDoesNotQuitKeepsItsBundle)
{
    // The program ignores the polite request to quit.
    stubbornProgram.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec \"$0\" 120"),
                           installed + QStringLiteral("/Contents/MacOS/Karstwell")});
    ASSERT_TRUE(stubbornProgram.waitForStarted());
    // Ready once the shell has set its trap and become the program.
    kwtest::spinUntil([&] {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(stubbornProgram.processId()));
        return command.open(QIODevice::ReadOnly) && command.readAll().startsWith(QFile::encodeName(installed));
    }, 30000);
    writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
    const QString log = runSelfUpdater();
    EXPECT_TRUE(log.contains(QStringLiteral("Karstwell could not be quit before installing the update.")))
        << log.toStdString();
    expectOldBundleUntouched();
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/extracted"))) << "nothing unpacked is left";
    EXPECT_EQ(stubbornProgram.state(), QProcess::Running);
}

} // namespace
