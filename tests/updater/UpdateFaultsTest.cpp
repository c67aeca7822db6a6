/*
 * Runs the whole self-updater inside the test process against a local https server, and checks
 * that a faulty offer ends in an alert with the installed bundle untouched. A test calls offer,
 * which packs, hashes, serves and signs an archive and writes the manifest, then may spoil one
 * thing, and calls run. Afterwards it compares the alerts, a snapshot of the installed bundle, the
 * updater folder and the list of opened programs. The fixture replaces global hooks for logging,
 * alerts, quitting and application control, and its destructor must put them back because they
 * point into the fixture.
 */
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/Alert.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/LaunchControl.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/ReleaseSignature.h"
#include "KwAppUpdater/SafeFiles.h"
#include "KwAppUpdater/SelfUpdater.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "core/Durations.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace KwAppUpdater;
using namespace updatetest;

namespace {

// Stands in for the desktop: it reports no running application, so a test does not depend on what
// else runs on the machine, and it records what the updater asks to open. An empty list after a
// run proves that nothing was launched.
struct NoApplications : ApplicationWorkspace
{
    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override { return {}; }
    QCoro::Task<bool> openApplication(QString bundle) override
    {
        opened << bundle;
        co_return true;
    }
    QStringList opened;
};

// Karstwell 1.0.0 (1) installed, a private updater folder with the key setting beside it, and a
// local https server for the offered archives; the self-updater runs in this process.
class UpdateFaultsTest : public kwtest::TempHomeTest
{
protected:
    // Sets up the hooks first, then the files. Permissions are set explicitly because the updater
    // refuses files and folders that others may write to, and the umask of the machine must not
    // decide whether a test passes.
    UpdateFaultsTest() : workspace(std::make_shared<NoApplications>())
    {
        trustCertificatesForTesting(server.certificatePath());
        Executable::setInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
                             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                             {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
        LaunchControl::setWorkspaceForTesting(workspace);
        Log::output = [this](const QString& line) { lines << line; };
        // The updater runs in this process, so a real quit would end the test program.
        Alert::quitAction = [] {};
        // Answers each alert at once with its first button, so no run waits for a user, and keeps
        // the text for the checks.
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request.description;
            return KwAlert::firstButton;
        });
        key = SigningKey::make(home.path());
        updaterDir = home.file(QStringLiteral(".config/karstwell/updater"));
        QDir().mkpath(updaterDir);
        ::chmod(QFile::encodeName(updaterDir).constData(), 0700);
        writeFile(keyFile(), ("[General]\nreleasePublicKey=" + key.publicKeyBase64 + "\n").toUtf8());
        ::chmod(QFile::encodeName(keyFile()).constData(), 0600);
        installRoot = home.file(QStringLiteral("Applications"));
        makeBundle(installed(), identifier, QStringLiteral("1.0.0"), QStringLiteral("1"),
                   QStringLiteral("echo the installed one"));
        // Taken only after the bundle is complete. It is the reference that the fault tests
        // compare against byte for byte.
        before = snapshot(installed());
    }
    // The log and alert lambdas capture this, so they must not outlive the fixture. Executable and
    // the workspace hold static state that the next test would otherwise inherit.
    ~UpdateFaultsTest() override
    {
        Executable::setInfo({});
        LaunchControl::setWorkspaceForTesting(nullptr);
        Log::output = Log::standardOutput();
        Alert::quitAction = previousQuit;
        KwAlert::setPresenterForTesting(nullptr);
    }

    QString installed() const { return installRoot + QStringLiteral("/Karstwell.app"); }
    QString keyFile() const { return ReleaseSignature::settingsPath(); }
    // Removes the file before writing it because a case may have left a pipe under this name, and
    // writing would then go into the pipe instead of making a regular file.
    void restoreKeyFile()
    {
        QFile::remove(keyFile());
        writeFile(keyFile(), ("[General]\nreleasePublicKey=" + key.publicKeyBase64 + "\n").toUtf8());
        ::chmod(QFile::encodeName(keyFile()).constData(), 0600);
    }
    QString manifestPath() const { return updaterDir + QStringLiteral("/update.json"); }

    // The entries of a bundle that says it is this version; the program prints the version.
    std::vector<std::pair<QString, QByteArray>> bundle(const QString& version, const QString& build,
                                                       const QString& id = {}) const
    {
        const QJsonObject info{{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell")},
                               {QStringLiteral("CFBundleIdentifier"), id.isEmpty() ? identifier : id},
                               {QStringLiteral("CFBundleExecutable"), QStringLiteral("Karstwell")},
                               {QStringLiteral("CFBundleShortVersionString"), version},
                               {QStringLiteral("CFBundleVersion"), build}};
        return {{QStringLiteral("Karstwell.app/"), ""},
                {QStringLiteral("Karstwell.app/Contents/Info.json"), QJsonDocument(info).toJson()},
                {QStringLiteral("Karstwell.app/Contents/MacOS/Karstwell"), ("#!/bin/sh\necho " + version).toUtf8()},
                {QStringLiteral("Karstwell.app/Contents/Resources/data"),
                 QByteArray(2048, 'D') + "MARKER-MARKER" + QByteArray(64, 'E')}};
    }

    // Serves the archive and writes the manifest with a signature over what it names.
    void offer(std::vector<std::pair<QString, QByteArray>> entries, const QString& version = QStringLiteral("9.0.0"),
               const QString& build = QStringLiteral("2"), std::function<void(const QString&)> change = {},
               const QString& id = {})
    {
        const QString signedFor = id.isEmpty() ? identifier : id;
        // The counter is raised first, so the first offer is offer-1.zip and is served as
        // /dl/1/Karstwell.zip. A new path each time lets a test tell from the server's requests
        // which offer was fetched.
        const QString zip = home.file(QStringLiteral("offer-%1.zip").arg(++offers));
        makeZip(zip, entries);
        // The change happens before the hash is taken. A damaged archive therefore still matches
        // its checksum and signature, and the fault is met only while unpacking.
        if (change)
            change(zip);
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(readFile(zip), QCryptographicHash::Sha256).toHex());
        const QString path = QStringLiteral("/dl/%1/Karstwell.zip").arg(offers);
        server.route(path, {200, {}, zip, -1});
        // The signature covers the identifier, version, build and checksum, but not the address. A
        // test may change the address later without making the signature invalid.
        manifest = ReleaseManifest{server.url(path).toString(), sha, sign(key, signedFor, version, build, sha),
                                   signedFor, version, build};
        writeManifest();
    }
    void writeManifest()
    {
        // The previous case may have left a pipe or a device node here. Opening that for writing
        // would block or lose the text, so the name is freed first.
        QFile::remove(manifestPath());
        writeFile(manifestPath(), manifest.toJson().toUtf8());
        ::chmod(QFile::encodeName(manifestPath()).constData(), 0600);
    }

    // Performs one update from start to end and returns its result. Alerts are cleared here, so
    // they belong to the last run alone, while workspace->opened keeps growing until a test clears
    // it.
    bool run(const QStringList& identifiers = {})
    {
        alerts.clear();
        // Without an argument only the fixture's own identifier is configured. The progress window
        // is set to appear after 60 seconds, longer than these local runs should take.
        SelfUpdater updater(QStringLiteral("Karstwell"), identifiers.isEmpty() ? QStringList{identifier} : identifiers,
                            QStringLiteral("~/.config/karstwell/updater"),
                            std::nullopt, SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(60s),
                            std::nullopt);
        // Must be set before performUpdate, so that the updater works on the test's folder and not
        // on its default place.
        updater.installRoot = installRoot;
        Alert::appName = updater.appName;
        return kwtest::runTask(updater.performUpdate());
    }

    // Lists just the unpack folder and finished or partial downloads; the lock file, the key and
    // the manifest may stay. QDir::System is there because without it Qt leaves out pipes, devices
    // and broken links.
    QStringList leftovers() const
    {
        return QDir(updaterDir).entryList({QStringLiteral("extracted"), QStringLiteral("*.zip"), QStringLiteral("*.part")},
                                          QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    LocalHttpsServer server;
    // The process id keeps test programs that run at the same time from sharing an identifier.
    const QString identifier = QStringLiteral("com.orlundt.karstwell.faults%1").arg(::getpid());
    std::shared_ptr<NoApplications> workspace;
    // Initialised before the constructor body runs, so it holds the action from before the fixture
    // replaced it.
    std::function<void()> previousQuit = Alert::quitAction;
    SigningKey key;
    QString updaterDir;
    QString installRoot;
    QMap<QString, QByteArray> before;
    ReleaseManifest manifest;
    QStringList lines;
    QStringList alerts;
    int offers = 0;
};

// The control for the fault tests: the same bundle and signature without a fault must install, be
// opened exactly once, raise no alert and leave only Karstwell.app in the install folder.
TEST_F(UpdateFaultsTest, ASoundReleaseIsInstalledAndNothingIsLeftBehind)
{
    offer(bundle(QStringLiteral("9.0.0"), QStringLiteral("2")));
    EXPECT_TRUE(run());
    EXPECT_EQ(alerts, QStringList());
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/MacOS/Karstwell")), "#!/bin/sh\necho 9.0.0");
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Karstwell.app")});
    EXPECT_EQ(workspace->opened, QStringList{installed()});
}

// Every case must end with its own alert, the installed bundle byte for byte as it was, and
// nothing unpacked or downloaded left in the updater folder.
TEST_F(UpdateFaultsTest, EveryFaultKeepsTheInstalledBundle)
{
    const QString sound = QStringLiteral("9.0.0");
    // prepare makes the fault and undo takes back what the next offer does not rewrite, mainly the
    // key file and folder permissions. Cases that only touch the archive or the manifest need no
    // undo, because offer writes both anew.
    const struct
    {
        const char* what;
        std::function<void()> prepare;
        QString alert;
        std::function<void()> undo = {};
    } cases[] = {
        {"bad CRC",
         [&] { offer(bundle(sound, QStringLiteral("2")), sound, QStringLiteral("2"),
                     [](const QString& zip) { corrupt(zip, "MARKER-MARKER"); }); },
         QStringLiteral("The downloaded update is damaged and was not installed")},
        {"bomb",
         [&] {
             // The bundle is sound apart from the added entry, which the updater can refuse only
             // after the checksum and signature have passed.
             auto entries = bundle(sound, QStringLiteral("2"));
             entries.push_back({QStringLiteral("zeros:Karstwell.app/Contents/Resources/bomb"), "60000000"});
             offer(entries);
         },
         QStringLiteral("unpacks to far more data than expected")},
        {"duplicate entry",
         [&] {
             auto entries = bundle(sound, QStringLiteral("2"));
             entries.push_back({QStringLiteral("Karstwell.app/Contents/MacOS/Karstwell"), "#!/bin/sh\necho evil"});
             offer(entries);
         },
         QStringLiteral("contains entries that are not allowed")},
        {"full disk while unpacking",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             // The folder is made by the updater; the interposed write(2) fails below the updater folder.
         },
         QStringLiteral("There is not enough free disk space for the update.")},
        {"full disk while downloading", [&] { offer(bundle(sound, QStringLiteral("2"))); },
         QStringLiteral("There is not enough free disk space for the update.")},
        {"older release, properly signed", [&] { offer(bundle(QStringLiteral("0.9.0"), QStringLiteral("7")), QStringLiteral("0.9.0"), QStringLiteral("7")); },
         QStringLiteral("(version 0.9.0 (7)) is not newer than the installed version")},
        {"the installed release again", [&] { offer(bundle(QStringLiteral("1.0.0"), QStringLiteral("1")), QStringLiteral("1.0.0"), QStringLiteral("1")); },
         QStringLiteral("is not newer than the installed version")},
        {"an old bundle under a new release's signature",
         [&] { offer(bundle(QStringLiteral("0.9.0"), QStringLiteral("7")), sound, QStringLiteral("2")); },
         QStringLiteral("is not the release that was signed")},
        {"another application's bundle",
         [&] { offer(bundle(sound, QStringLiteral("2"), QStringLiteral("org.example.other")), sound, QStringLiteral("2")); },
         QStringLiteral("is not the release that was signed")},
        {"the manifest names no identity",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             // Cleared after signing and written again: the signature stays in the manifest, but
             // the identity it was made for is gone.
             manifest.identifier.clear();
             writeManifest();
         },
         QStringLiteral("carries no release signature")},
        {"the manifest is writeable by others",
         [&] {
             // The offer comes first because writeManifest sets the mode to 0600 and would undo
             // the fault. Mode 0622 lets the group and others write.
             offer(bundle(sound, QStringLiteral("2")));
             ::chmod(QFile::encodeName(manifestPath()).constData(), 0622);
         },
         QStringLiteral("`%1` may be changed by other users").arg(manifestPath())},
        {"the key file is writeable by others", [&] {
             offer(bundle(sound, QStringLiteral("2")));
             ::chmod(QFile::encodeName(keyFile()).constData(), 0602);
         },
         QStringLiteral("`%1` may be changed by other users").arg(keyFile()),
         [&] { ::chmod(QFile::encodeName(keyFile()).constData(), 0600); }},
        {"the key file is writeable by a group of other users",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             ::chmod(QFile::encodeName(keyFile()).constData(), 0660);
             // Root gives the file to a group it is not alone in; elsewhere the file's group
             // stays the user's own, so only root runs this case for real.
             if (::geteuid() == 0)
                 ::chown(QFile::encodeName(keyFile()).constData(), 0, 4242);
             else
                 ::chmod(QFile::encodeName(keyFile()).constData(), 0602);
         },
         QStringLiteral("`%1` may be changed by other users").arg(keyFile()),
         [&] {
             ::chmod(QFile::encodeName(keyFile()).constData(), 0600);
             // Gives back the group as well as the mode. The file would otherwise stay with group
             // 4242 for the cases that follow.
             if (::geteuid() == 0)
                 ::chown(QFile::encodeName(keyFile()).constData(), 0, 0);
         }},
        {"a folder above the key is writeable by others",
         [&] {
             // The folder lies two levels above the updater folder. Whoever can write to it could
             // rename the folders below and put others in their place, so the check has to cover
             // the parents too.
             offer(bundle(sound, QStringLiteral("2")));
             ::chmod(QFile::encodeName(home.file(QStringLiteral(".config"))).constData(), 0757);
         },
         QStringLiteral("`%1` may be changed by other users").arg(home.file(QStringLiteral(".config"))),
         [&] { ::chmod(QFile::encodeName(home.file(QStringLiteral(".config"))).constData(), 0755); }},
        {"the manifest is a pipe",
         [&] {
             // mkfifo fails if the name exists, so the manifest must go first. Nothing ever writes
             // to the pipe, so a plain blocking open would hang the run.
             QFile::remove(manifestPath());
             ::mkfifo(QFile::encodeName(manifestPath()).constData(), 0600);
         },
         QStringLiteral("The update manifest at `%1` is not a regular file.").arg(manifestPath())},
        {"the manifest is /dev/zero",
         [&] {
             QFile::remove(manifestPath());
             ::mknod(QFile::encodeName(manifestPath()).constData(), S_IFCHR | 0600, makedev(1, 5));
         },
         QStringLiteral("The update manifest at `%1` is not a regular file.").arg(manifestPath())},
        {"the manifest is 512 KiB",
         [&] {
             QFile::remove(manifestPath());
             // About 524 thousand characters in one address, well over the 65536 bytes allowed.
             // The text is still valid JSON, so the size alone is what refuses it.
             writeFile(manifestPath(), "{\"url\": \"" + QByteArray(512 * 1024, 'a') + "\", \"sha256\": \"x\"}");
             ::chmod(QFile::encodeName(manifestPath()).constData(), 0600);
         },
         QStringLiteral("The update manifest at `%1` is larger than 64 KiB.").arg(manifestPath())},
        {"another updater holds the lock", [&] { offer(bundle(sound, QStringLiteral("2"))); },
         QStringLiteral("Another update is already being installed.")},
        {"the updater's settings are a pipe",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             QFile::remove(keyFile());
             ::mkfifo(QFile::encodeName(keyFile()).constData(), 0600);
         },
         QStringLiteral("the updater's settings at `%1` are not a regular file.").arg(keyFile()),
         [&] { restoreKeyFile(); }},
        {"the updater's settings are 100 KiB",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             // The key comes first and is correct, and the padding sits in a comment line after
             // it. The settings would parse, so only the size can be the cause of the alert.
             writeFile(keyFile(), "[General]\nreleasePublicKey=" + key.publicKeyBase64.toUtf8() + "\n;" +
                                      QByteArray(100 * 1024, 'x') + "\n");
         },
         QStringLiteral("the updater's settings at `%1` are larger than 64 KiB.").arg(keyFile()),
         [&] { restoreKeyFile(); }},
        {"a redirect that names no address",
         [&] {
             offer(bundle(sound, QStringLiteral("2")));
             // The route answers 302 without a Location header, so there is nowhere to go on to.
             // The status must be reported and not taken for a download.
             server.route(QStringLiteral("/nowhere.zip"), {302, {}, {}, -1});
             manifest.url = server.url(QStringLiteral("/nowhere.zip")).toString();
             writeManifest();
         },
         QStringLiteral("The server returned an unexpected response (status 302).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        // Has to run before a full disk is simulated: offer writes the manifest into the updater
        // folder, which one of the cases makes unwritable.
        c.prepare();
        std::optional<FullDiskBelow> full;
        if (what == "full disk while unpacking") {
            if (!FullDiskBelow::works()) {
                ADD_FAILURE() << "write(2) cannot be interposed in this build";
                continue;
            }
            // Only what is unpacked fails: the folder "extracted" is made by the updater itself.
            QDir().mkpath(updaterDir + QStringLiteral("/extracted"));
            full.emplace(updaterDir + QStringLiteral("/extracted"));
        }
        if (what == "full disk while downloading") {
            if (!FullDiskBelow::works()) {
                ADD_FAILURE() << "write(2) cannot be interposed in this build";
                continue;
            }
            // Covers the whole updater folder, so the download itself fails there. The case above
            // covers only the unpack folder and lets the download finish.
            full.emplace(updaterDir);
        }
        // Stays -1 in the cases that take no lock, and unlock is called with it all the same.
        int lock = -1;
        if (what == "another updater holds the lock")
            lock = SafeFiles::tryLock(updaterDir + QStringLiteral("/updater.lock"), nullptr);
        EXPECT_FALSE(run());
        // The simulated full disk, the lock and the changed permissions are all taken back before
        // the first ASSERT, which returns from the test when it fails and would skip them.
        full.reset();
        SafeFiles::unlock(lock);
        if (c.undo)
            c.undo();
        // Exactly one alert is wanted: none would leave the user without a reason, and a second
        // one would hide which fault was found.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains(c.alert)) << alerts[0].toStdString();
        EXPECT_EQ(snapshot(installed()), before);
        EXPECT_EQ(leftovers(), QStringList());
        EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Karstwell.app")});
        // The list is not cleared between cases, so it shows that no case so far has opened
        // anything.
        EXPECT_EQ(workspace->opened, QStringList());
    }
}

// The folder is sound in every other way, with mode 0700 and a valid offer in it, so the owner
// alone must be enough to refuse it.
TEST_F(UpdateFaultsTest, AForeignOwnedUpdaterFolderIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    offer(bundle(QStringLiteral("9.0.0"), QStringLiteral("2")));
    ASSERT_EQ(::chown(QFile::encodeName(updaterDir).constData(), 4242, 4242), 0);
    EXPECT_FALSE(run());
    ::chown(QFile::encodeName(updaterDir).constData(), 0, 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("`%1` may be changed by other users").arg(updaterDir)))
        << alerts[0].toStdString();
    EXPECT_EQ(snapshot(installed()), before);
    // This fixture has made one offer, hence /dl/1/. Its absence from the requests shows that the
    // folder is checked before the download and not after.
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/dl/1/Karstwell.zip"))) << "nothing was downloaded";
}

// A development or early-access build never replaces the release build, nor one of them the
// other, even under a valid signature and with every build configured.
TEST_F(UpdateFaultsTest, OnlyTheInstalledBuildsOwnIdentifierIsAccepted)
{
    const QString release = identifier, dev = identifier + QStringLiteral(".dev"),
                  earlyAccess = identifier + QStringLiteral(".eap");
    // All three identifiers are configured in each run, so a refusal cannot come from an unknown
    // identifier. It has to come from the comparison with the installed bundle.
    const QStringList configured{earlyAccess, dev, release};
    const struct
    {
        QString installed;
        QString offered;
        bool installs;
    } cases[] = {
        {release, dev, false},     {release, earlyAccess, false}, {dev, release, false},
        {earlyAccess, dev, false}, {release, release, true},       {dev, dev, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.offered + QStringLiteral(" over ") + c.installed).toStdString());
        // Starts each case with a fresh 1.0.0, since a case that installs leaves 9.0.0 behind and
        // the next offer of 9.0.0 would be refused as not newer.
        QDir(installRoot).removeRecursively();
        makeBundle(installed(), c.installed, QStringLiteral("1.0.0"), QStringLiteral("1"), QStringLiteral("echo the installed one"));
        const auto old = snapshot(installed());
        workspace->opened.clear();
        // The bundle and the signature both name the offered build, so the release is valid in
        // itself and only differs from what is installed.
        offer(bundle(QStringLiteral("9.0.0"), QStringLiteral("2"), c.offered), QStringLiteral("9.0.0"), QStringLiteral("2"),
              {}, c.offered);
        EXPECT_EQ(run(configured), c.installs);
        if (c.installs) {
            EXPECT_EQ(alerts, QStringList());
            EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/MacOS/Karstwell")), "#!/bin/sh\necho 9.0.0");
            continue;
        }
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains(
            QStringLiteral("is another build of the application (%1) than the installed one").arg(c.offered)))
            << alerts[0].toStdString();
        EXPECT_EQ(snapshot(installed()), old);
        EXPECT_EQ(workspace->opened, QStringList());
        // The path uses the current offer count, because each case serves its archive under a new
        // number.
        EXPECT_FALSE(server.requests().contains(QStringLiteral("/dl/%1/Karstwell.zip").arg(offers)))
            << "nothing was downloaded";
    }
}

// A lock file that is not the user's stops nothing for long: it is refused at once, with an alert
// that names it, whoever keeps it locked.
TEST_F(UpdateFaultsTest, ALockFileOfAnotherUserIsRefusedAndNeverWaitedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    offer(bundle(QStringLiteral("9.0.0"), QStringLiteral("2")));
    const QString lock = updaterDir + QStringLiteral("/updater.lock");
    writeFile(lock, {});
    ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 4242, 4242), 0);
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    // With -n flock gives up at once if the lock is taken. "held" is printed only after it has the
    // lock, so that line is the signal that the updater will really meet a locked file.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-n"), lock, QStringLiteral("-c"), QStringLiteral("echo held; sleep 60")});
    // Also ends when the process stops, so a missing or failing flock is noticed at once; the next
    // check then tells that case from a held lock.
    ASSERT_TRUE(kwtest::spinUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(holder.state(), QProcess::Running) << "the lock is kept";
    EXPECT_FALSE(run());
    // The holder is stopped before the checks, since a failing ASSERT would leave the test with
    // the process still running.
    holder.kill();
    holder.waitForFinished();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("the lock file `%1` belongs to another user").arg(lock)))
        << alerts[0].toStdString();
    EXPECT_EQ(snapshot(installed()), before);
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/dl/1/Karstwell.zip"))) << "nothing was downloaded";
}

TEST_F(UpdateFaultsTest, APlantedLinkAsTheUnpackFolderIsRemovedAsALink)
{
    writeFile(home.file(QStringLiteral("victim/keep")), "precious");
    // The link stands where the updater makes its unpack folder. Clearing that place through the
    // link would delete keep, and unpacking through it would put the new bundle into victim.
    QFile::link(home.file(QStringLiteral("victim")), updaterDir + QStringLiteral("/extracted"));
    offer(bundle(QStringLiteral("9.0.0"), QStringLiteral("2")));
    EXPECT_TRUE(run());
    EXPECT_EQ(readFile(home.file(QStringLiteral("victim/keep"))), "precious");
    // An intact keep shows that nothing was deleted through the link; its being the only entry
    // shows that nothing was unpacked through it either.
    EXPECT_EQ(QDir(home.file(QStringLiteral("victim"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep")});
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/MacOS/Karstwell")), "#!/bin/sh\necho 9.0.0");
}

// Recreates the state between the two renames, with the bundle only under its .previous name. With
// no manifest there is nothing to install and run returns false, so the bundle that is back in
// place can only come from the recovery at the start.
TEST_F(UpdateFaultsTest, TheUpdaterStartPutsBackABundleAnInterruptedInstallLeftAside)
{
    QDir().rename(installed(), installRoot + QStringLiteral("/.Karstwell.app.previous"));
    QFile::remove(manifestPath());
    EXPECT_FALSE(run());
    EXPECT_EQ(snapshot(installed()), before);
    EXPECT_EQ(QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Karstwell.app")});
}

} // namespace
