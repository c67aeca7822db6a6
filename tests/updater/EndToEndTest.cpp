/*
 * Runs the self-updater binary as a child process against a local release server and a temporary
 * install root, then judges it by what is left on disk. The fixture sets up an installed 1.0.0, a
 * signed 9.0.0, the trusted key and the environment variables that the child inherits. A test
 * writes an update manifest or goes through AppUpdater, lets the updater run, and compares the
 * bundle at the install path with snapshots or version numbers. The release server answers from
 * the test's own event loop, so waits during a download must keep that loop turning. Process-wide
 * overrides and settings are shared by the whole test process, so the destructor takes the
 * overrides back.
 */
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/ReleaseSignature.h"
#include "KwAppUpdater/TestTrust.h"
#include "LocalHttpsServer.h"
#include "UpdateFixtures.h"
#include "app/App.h"
#include "app/update/AppUpdater.h"
#include "app/update/CaskFile.h"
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
#include <QThread>
#include <functional>
#include <iostream>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace updatetest;

namespace {

// A machine with Karstwell 1.0.0 installed in a temporary install root, a signed release 9.0.0
// of it served by a local https server, and the real self-updater program in its resources.
class EndToEndTest : public kwtest::TempHomeTest
{
protected:
    // Members are initialised in the order they are declared, whatever this list says: the server
    // exists before its certificate path goes into caEnv, and the identifier before idEnv. The
    // process id in the identifier keeps two test processes running at once from taking each
    // other's program for their own.
    EndToEndTest()
        : identifier(QStringLiteral("com.orlundt.karstwell.e2e%1").arg(QCoreApplication::applicationPid())),
          testMode("KARSTWELL_TEST_RUN", "1"),
          installRootEnv("KARSTWELL_INSTALL_ROOT", home.file("Applications").toUtf8()),
          caEnv("KW_TEST_CA_CERTIFICATES", server.certificatePath().toUtf8()),
          idEnv("KW_TEST_BUNDLE_IDENTIFIER", identifier.toUtf8()), container(std::make_shared<Container>()),
          guard(container)
    {
        // This call makes the certificate trusted within the test process; the child gets the same
        // path through KW_TEST_CA_CERTIFICATES.
        KwAppUpdater::trustCertificatesForTesting(server.certificatePath());
        key = SigningKey::make(home.path());
        // The public key goes through a settings file because the updater is another process.
        // sync() writes it out now, so that the file is complete before a child can start.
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
        // The two addresses a full update needs: the cask text for the check, and the archive
        // itself. A route gives its content either as bytes in the second field or as a file path
        // in the third.
        server.route(QStringLiteral("/api/v1/update-check"), {200, release.caskText.toUtf8(), {}, -1});
        server.route(archivePath, {200, {}, release.archivePath, -1});

        // AppUpdater looks for the self-updater in the resources of the running program, which
        // here is the test binary. The override below sends it to this folder, where the bundle
        // wraps the real updater program.
        makeBundle(home.file(QStringLiteral("Resources/Karstwell Self-Updater.app")),
                   QStringLiteral("com.orlundt.karstwell.updater"), QStringLiteral("1.0"),
                   QStringLiteral("1"), QString(), QStringLiteral(KW_SELF_UPDATER_BINARY));
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(home.file(QStringLiteral("Resources")));
        AppUpdater::setCaskUrlForTesting(server.url(QStringLiteral("/api/v1/update-check")));

        // The updater directory is worked out from the container, so it is asked for last, once
        // the file system and the paths are in place.
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->homebrewPrefixOverride = home.file(QStringLiteral("brew"));
        container->paths = std::make_shared<Paths>(container.get());
        container->webApi = std::make_shared<RealWebApi>(container.get());
        updaterDir = AppUpdater::updaterDirectory(container.get());
    }

    ~EndToEndTest() override
    {
        // kill() is used because one of these programs ignores the polite request. For a program
        // that was not started, both calls do nothing.
        for (auto* program : {&oldProgram, &stubbornProgram}) {
            program->kill();
            program->waitForFinished();
        }
        // These overrides outlive the fixture unless they are reset. A later test would otherwise
        // get paths inside a deleted home, or a presenter whose captured local variables are gone.
        KwAppUpdater::BundleInfo::setResourcesPathForTesting(std::nullopt);
        AppUpdater::setCaskUrlForTesting(std::nullopt);
        KwAlert::setPresenterForTesting(nullptr);
    }

    QString relaunchedMark() const { return home.file(QStringLiteral("relaunched")); }
    QString installedVersion() const
    {
        // Read from disk on each call, since another process changes the bundle. If the text is
        // not valid JSON the result is an empty string, so a broken bundle fails the comparison
        // and does not pass for either version.
        return QJsonDocument::fromJson(readFile(installed + QStringLiteral("/Contents/Info.json")))
            .object()
            .value(QStringLiteral("CFBundleShortVersionString"))
            .toString();
    }

    // Spins the event loop (the server lives in it) until the condition holds or time runs out.
    template <typename F> bool waitUntil(F condition, int timeoutMs = 60000)
    {
        // The condition is asked once more after the loop, so one that comes true during the last
        // 50 ms slice still counts. This also means that it runs at least twice on success and
        // must bear being repeated.
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < timeoutMs)
            kwtest::spinFor(50);
        return condition();
    }

    void writeManifest(const QString& url, const QString& sha256, const QString& signature,
                       const QString& version = QStringLiteral("9.0.0"), const QString& build = QStringLiteral("1"))
    {
        // Nothing is checked here, so tests can write manifests with a wrong address, checksum or
        // signature. The identifier is the fixture's in each case, and the default version and
        // build are those of the release made in the constructor.
        writeFile(updaterDir + QStringLiteral("/update.json"),
                  KwAppUpdater::ReleaseManifest{url, sha256, signature, identifier, version, build}
                      .toJson()
                      .toUtf8());
    }
    QString signRelease(const SigningKey& with, const QString& sha, const QString& version = QStringLiteral("9.0.0"),
                        const QString& build = QStringLiteral("1"))
    {
        // The signature covers the identifier, version, build and archive checksum, but not the
        // download address. A test can therefore move an archive to another address without
        // signing again, while a changed checksum needs a new signature.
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
        // The wait goes through waitUntil because QProcess::waitForFinished would block the event
        // loop, and the updater would then wait for a download that the server cannot send. An
        // updater ended by a signal leaves -1 in lastExitCode, which keeps it apart from a chosen
        // exit code.
        QProcess updater;
        updater.setProcessChannelMode(QProcess::MergedChannels);
        updater.start(QStringLiteral(KW_SELF_UPDATER_BINARY));
        EXPECT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }));
        lastExitCode = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
        return QString::fromUtf8(updater.readAll());
    }

    // Waits until no process holds the updater's lock (a killed updater's watcher holds it until
    // it has put things right).
    bool waitForTheLock()
    {
        // Each attempt gives the lock back at once, so the test does not itself keep others out
        // between two looks. Any state other than busy ends the wait.
        return waitUntil([&] {
            const auto attempt = KwAppUpdater::SafeFiles::takeLock(updaterDir + QStringLiteral("/updater.lock"));
            KwAppUpdater::SafeFiles::unlock(attempt.descriptor);
            return attempt.state != KwAppUpdater::SafeFiles::LockAttempt::State::busy;
        }, 20000);
    }

    void expectOldBundleUntouched()
    {
        // Besides the version, this checks that no success marker was written, that the new
        // program was not started, and that nothing lies beside the bundle. Hidden entries are
        // listed too, because a leftover with a dot name would otherwise go unseen.
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0"));
        EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
        EXPECT_FALSE(QFileInfo::exists(relaunchedMark()));
        EXPECT_EQ(QDir(home.file(QStringLiteral("Applications")))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Karstwell.app")});
    }

    // Must equal the download folder given to makeRelease plus the archive's file name, since that
    // is the address the cask sends the updater to.
    const QString archivePath = QStringLiteral("/download/v9.0.0/Karstwell-9.0.0.zip");
    // The order from here to guard matters: later members are built from earlier ones, and
    // destruction runs backwards, so the scoped container goes before the container it refers to
    // and the environment is restored while the server still exists.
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

// Each case starts from a fresh 1.0.0 and a valid manifest, then has the updater end itself just
// before a named step. Comparing whole snapshots, not version numbers, also catches a bundle that
// is half old and half new.
TEST_F(EndToEndTest, AKillAtAnyStepOfTheSwapLeavesOneWholeBundleAtTheInstallPath)
{
    const QMap<QString, QByteArray> oldBundle = snapshot(installed);
    const QMap<QString, QByteArray> newBundle = snapshot(home.file(QStringLiteral("new/Karstwell.app")));
    // If the two snapshots were equal, the comparisons below could not tell an install from none.
    ASSERT_NE(oldBundle, newBundle);
    const struct
    {
        // Chooses between the two ways to swap: one atomic exchange, or moving the old bundle
        // aside and then renaming the new one into place.
        bool twoRenames;
        const char* step;
        // Tells which bundle must be there afterwards. Ended before "exchange" the old one still
        // stands, and before "cleanup" the swap is already done. With two renames, an end before
        // "swap" comes while the install path is empty, yet the old bundle is expected back.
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
        // An earlier case may have installed 9.0.0 or left something behind, so the folder is
        // rebuilt for each case.
        QDir(applications).removeRecursively();
        makeBundle(installed, identifier, QStringLiteral("1.0.0"), QStringLiteral("1"), QString(),
                   QStringLiteral("/bin/sleep"));
        ASSERT_EQ(snapshot(installed), oldBundle);
        writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
        // Set for this round alone: the child inherits it, and the destructor restores the
        // environment before the next case names its own step.
        kwtest::ScopedEnv exitAt("KW_TEST_EXIT_BEFORE_STEP", c.step);
        // Optional, so that the variable exists in the two-rename cases and is absent in the
        // others.
        std::optional<kwtest::ScopedEnv> form;
        if (c.twoRenames)
            form.emplace("KW_TEST_TWO_RENAMES", "1");
        const QString log = runSelfUpdater();
        // Without this check, an updater that failed early for another reason would leave the old
        // bundle in place and pass the cases that expect it.
        EXPECT_EQ(lastExitCode, 70) << "the updater was ended at that step\n" << log.toStdString();
        // A whole bundle is there without any start of a program: the updater's watcher put the
        // old one back if it was ended between the two renames.
        ASSERT_TRUE(waitForTheLock());
        EXPECT_EQ(snapshot(installed), c.newInstalled ? newBundle : oldBundle);
        // The next start of either program clears what is left beside it.
        Updates::restoreInterruptedInstall();
        // Clearing up must not undo a finished swap or touch a restored bundle, so the same
        // snapshot has to hold a second time.
        EXPECT_EQ(snapshot(installed), c.newInstalled ? newBundle : oldBundle);
        EXPECT_EQ(QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Karstwell.app")});
    }
}

// Kills of the self-updater at moments spread over its whole run and over its install steps, on a
// file system that cannot exchange two paths in one step (FUSE, here bindfs): after each kill the
// install path names a whole bundle, the old or the new one, before any program starts again.
TEST_F(EndToEndTest, KillsAtAnyMomentOnAFileSystemWithoutExchangeLeaveAWholeBundle)
{
    // Held in an optional so that a mount that did not come up can be dropped before the test
    // falls back to the ordinary install root.
    std::optional<BindfsMount> fuse(std::in_place, home.file(QStringLiteral("below")), home.file(QStringLiteral("fuse")));
    std::optional<kwtest::ScopedEnv> exchangeRefused;
    QString root = home.file(QStringLiteral("fuse"));
    if (!fuse->ready()) {
        // The same install steps on this disk, with the exchange refused as FUSE refuses it.
        std::cerr << "Not on bindfs (" << fuse->why().toStdString() << "): the exchange is refused here instead.\n";
        fuse.reset();
        root = home.file(QStringLiteral("Applications"));
        exchangeRefused.emplace("KW_TEST_TWO_RENAMES", "1");
    }
    // Replaces the fixture's install root until the test ends, so that the updater works in the
    // folder chosen above.
    kwtest::ScopedEnv installRoot("KARSTWELL_INSTALL_ROOT", root.toUtf8());
    // Each install step waits a little, so that the kills below land between every two of them.
    kwtest::ScopedEnv pause("KW_TEST_PAUSE_BEFORE_STEPS_MS", "40");
    const QString target = root + QStringLiteral("/Karstwell.app");
    const QMap<QString, QByteArray> newBundle = snapshot(home.file(QStringLiteral("new/Karstwell.app")));
    // Empties the root entry by entry and leaves the root itself, which may be a mount point.
    auto reset = [&] {
        for (const QString& entry : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            KwAppUpdater::SafeFiles::removeTree(root + u'/' + entry);
        makeBundle(target, identifier, QStringLiteral("1.0.0"), QStringLiteral("1"), QString(), QStringLiteral("/bin/sleep"));
        writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
    };
    reset();
    const QMap<QString, QByteArray> oldBundle = snapshot(target);

    // The updater names each install step as it comes to it, then waits before doing it.
    struct Run
    {
        // Times are in milliseconds since the updater was started; -1 means not reached. lastStep
        // is the step most recently announced, which the updater may not have carried out yet.
        QString lastStep;
        qint64 stepSeen = -1, ended = -1;
    };
    // Runs the updater once and kills it as soon as killNow says so, given the steps seen so far
    // and the current time. runSelfUpdater cannot serve here, as it reads the output after the
    // end, while these kills depend on lines as they arrive. kill() leaves the updater no chance
    // to tidy up.
    auto runUntil = [&](std::function<bool(const Run&, qint64 now)> killNow) {
        QProcess updater;
        updater.setProcessChannelMode(QProcess::MergedChannels);
        Run times;
        QElapsedTimer clock;
        QObject::connect(&updater, &QProcess::readyRead, &updater, [&] {
            // One readyRead may bring several lines or part of one. The loop takes all the
            // complete lines and leaves an unfinished one for the next signal, so a step name is
            // not read in halves.
            while (updater.canReadLine()) {
                const QString line = QString::fromUtf8(updater.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("[step] "))) {
                    // The prefix "[step] " is seven characters long, so "[step] swap" gives
                    // "swap".
                    times.lastStep = line.mid(7);
                    times.stepSeen = clock.elapsed();
                }
            }
        });
        clock.start();
        updater.start(QStringLiteral(KW_SELF_UPDATER_BINARY));
        updater.waitForStarted();
        while (updater.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            if (killNow(times, clock.elapsed())) {
                updater.kill();
                break;
            }
            // The release server lives in this event loop.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // A short sleep keeps the loop from using a whole processor, yet is far below the 40
            // ms pause, so a kill lands close to its planned moment.
            QThread::usleep(300);
        }
        updater.waitForFinished(20000);
        times.ended = clock.elapsed();
        return times;
    };
    // One whole run first: how long a run takes.
    const Run whole = runUntil([](const Run&, qint64) { return false; });
    // The kill times below are fractions of this run's length, so they mean something only if it
    // went through to the last step.
    ASSERT_EQ(whole.lastStep, QStringLiteral("done"));
    ASSERT_EQ(snapshot(target), newBundle) << "the run that was not cut short installed the release";

    // Kills at six moments spread over a whole run, and at three moments within the wait before
    // each install step: before "swap", the old bundle is aside and the new one not yet in.
    const QStringList steps{QStringLiteral("recover"), QStringLiteral("stage"), QStringLiteral("aside"),
                            QStringLiteral("swap"),    QStringLiteral("cleanup"), QStringLiteral("done")};
    const int spread = 6, within = 3;
    int endedOld = 0, endedNew = 0;
    // Six spread rounds and 6 × 3 step rounds make 24. Round 13 is in the second part: 13 - 6 = 7,
    // 7 / 3 = 2 picks "aside", and 7 % 3 = 1 picks the second moment within its wait.
    for (int round = 0; round < spread + int(steps.size()) * within; ++round) {
        reset();
        const bool inStep = round >= spread;
        const QString step = inStep ? steps.at((round - spread) / within) : QString();
        // Within a step the kills come 2, 16 and 30 ms after its announcement, all inside the 40
        // ms pause. In the spread rounds they fall in the middle of six equal parts: for a run of
        // 1200 ms, at 100, 300, 500, 700, 900 and 1100 ms.
        const qint64 after = inStep ? 2 + 14 * ((round - spread) % within) : whole.ended * round / spread + whole.ended / 12;
        SCOPED_TRACE(QStringLiteral("round %1: killed %2 ms after %3")
                         .arg(round)
                         .arg(after)
                         .arg(inStep ? QStringLiteral("it came to ") + step : QStringLiteral("the start"))
                         .toStdString());
        // A step round also requires that the step is still the last one announced. If the updater
        // has moved on, no kill happens for it, and the check of lastStep below reports the missed
        // moment.
        const Run cut = runUntil([&](const Run& times, qint64 now) {
            return inStep ? times.lastStep == step && now >= times.stepSeen + after : now >= after;
        });
        if (inStep) {
            EXPECT_EQ(cut.lastStep, step) << "the kill came while the updater waited before that step";
        }
        ASSERT_TRUE(waitForTheLock());
        const QMap<QString, QByteArray> now = snapshot(target);
        EXPECT_TRUE(now == oldBundle || now == newBundle)
            << "no whole bundle at the install path; beside it: "
            << QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString();
        (now == newBundle ? endedNew : endedOld) += 1;
    }
    // Both sides of the swap were reached.
    EXPECT_GT(endedOld, 0);
    EXPECT_GT(endedNew, 0);
}

// The test holds the lock itself in the place of a first updater, so no timing between two
// processes is involved. The manifest is valid, which leaves the lock as the reason to stop.
TEST_F(EndToEndTest, TwoUpdatersAtOnceLeaveTheSecondStoppingWithAClearMessage)
{
    writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
    const int lock =
        KwAppUpdater::SafeFiles::tryLock(updaterDir + QStringLiteral("/updater.lock"), nullptr);
    ASSERT_GE(lock, 0);
    const QString log = runSelfUpdater();
    // Given back only after the run, so the updater finds it taken for its whole life.
    KwAppUpdater::SafeFiles::unlock(lock);
    EXPECT_TRUE(log.contains(QStringLiteral("Another update is already being installed."))) << log.toStdString();
    expectOldBundleUntouched();
    // The lock has to be taken before the download: the second updater must not even ask for the
    // archive.
    EXPECT_FALSE(server.requests().contains(archivePath));
}

// The README's release, word for word: its key and release commands run in a folder whose
// "build" is this build; the release is handed over and installed over an older Karstwell, and
// the released program, started as a user starts it, asks a local server whether it is the
// latest release and finds that it is.
TEST_F(EndToEndTest, TheReadmesReleaseInstallsAndChecksForUpdatesAgain)
{
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(KW_SOURCE_DIR "/README.md")));
    // The key command marks the start of the README's indented block. The match begins at the line
    // break before it, hence start + 1 below.
    const int start = readme.indexOf(QStringLiteral("\n    openssl genpkey "));
    ASSERT_GE(start, 0) << "the README shows how the key is made";
    QString commands;
    for (const QString& line : readme.mid(start + 1).split(u'\n')) {
        // The block ends at the first line without four leading spaces, and an empty line ends it
        // too. All the commands must therefore stand together in the README without a gap.
        if (!line.startsWith(QStringLiteral("    ")))
            break;
        commands += line.mid(4) + u'\n';
    }
    ASSERT_TRUE(commands.contains(QStringLiteral("\nscripts/make-release.sh --key release-key.pem ")))
        << commands.toStdString();
    ASSERT_TRUE(commands.contains(QStringLiteral("--build-dir build")));

    const QString work = home.file(QStringLiteral("release-work"));
    QDir().mkpath(work);
    // This build: the folder above the self-updater's own folder.
    const QString buildDir =
        QDir::cleanPath(QFileInfo(QStringLiteral(KW_SELF_UPDATER_BINARY)).absoluteDir().absoluteFilePath(QStringLiteral("..")));
    // The README's commands use relative paths, so links named "scripts" and "build" let them run
    // unchanged while their output stays in the temporary folder.
    QFile::link(QStringLiteral(KW_SOURCE_DIR "/scripts"), work + QStringLiteral("/scripts"));
    QFile::link(buildDir, work + QStringLiteral("/build"));
    // The release must carry the identifier of the bundle it replaces, which in this test is the
    // fixture's own.
    kwtest::ScopedEnv releaseIdentifier("KARSTWELL_RELEASE_IDENTIFIER", identifier.toUtf8());
    QProcess script;
    script.setWorkingDirectory(work);
    script.setProcessChannelMode(QProcess::MergedChannels);
    // With -e the shell stops at the first command that fails, so the exit code stands for the
    // whole block and not just its last command.
    script.start(QStringLiteral("bash"), {QStringLiteral("-ec"), commands});
    ASSERT_TRUE(waitUntil([&] { return script.state() == QProcess::NotRunning; }, 110000));
    const QString said = QString::fromUtf8(script.readAll());
    ASSERT_EQ(script.exitCode(), 0) << said.toStdString();

    // The release is the version this build is, from the one place both take it from.
    const QString version = App::shortVersion(), build = App::bundleVersion();
    const QString archiveName = QStringLiteral("Karstwell-") + version + QStringLiteral(".zip");
    const QString cask = QString::fromUtf8(readFile(work + QStringLiteral("/dist/karstwell.rb")));
    ASSERT_TRUE(cask.contains(QStringLiteral("version '%1,%2'").arg(version, build))) << cask.toStdString();
    const int at = cask.indexOf(QStringLiteral("url 'https://example.org/"));
    ASSERT_GE(at, 0) << cask.toStdString();
    const QString served = cask.mid(at + 24, cask.indexOf(u'\'', at + 5) - at - 24);
    ASSERT_TRUE(served.endsWith(u'/' + archiveName)) << served.toStdString();
    server.route(served, {200, {}, work + QStringLiteral("/dist/") + archiveName, -1});
    // The key the README made is the one the self-updater trusts.
    QString publicKey;
    // The DER form puts a header before the raw key, and the last 32 bytes are the key itself. The
    // file path is passed as $0, so it needs no quoting inside the command; trimmed() below
    // removes the line break that base64 adds.
    run(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("openssl pkey -in \"$0\" -pubout -outform DER | tail -c 32 | base64"),
         work + QStringLiteral("/release-key.pem")},
        &publicKey);
    // Overwrites the key the constructor stored, and must be on disk before the hand-over starts
    // the updater.
    QSettings settings(KwAppUpdater::ReleaseSignature::settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("releasePublicKey"), publicKey.trimmed());
    settings.sync();

    // An older Karstwell is installed; the hand-over of the release's own cask installs it.
    QDir(installed).removeRecursively();
    makeBundle(installed, identifier, QStringLiteral("0.9.0"), QStringLiteral("1"), QString(), QStringLiteral("/bin/sleep"));
    QString localCask = cask;
    // Only the host changes. The signature does not cover the address, so the cask made by the
    // release script stays valid when it is served from here.
    localCask.replace(QStringLiteral("https://example.org"), server.url(QString()).toString());
    AppUpdater updater;
    updater.caskFile = CaskFile::from(localCask);
    ASSERT_TRUE(updater.caskFile);
    // The updater writes the path of the bundle it relaunches to this file, followed by a line
    // break. The file's appearance thus marks the end of the install.
    kwtest::ScopedEnv record("KW_TEST_RELAUNCH_RECORD", home.file(QStringLiteral("relaunch-record")).toUtf8());
    // Goes straight to the hand-over, without the check for a newer version and without an alert
    // to answer.
    ASSERT_TRUE(kwtest::runTask(updater.installWithSelfUpdater()));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(home.file(QStringLiteral("relaunch-record"))); }, 110000));
    EXPECT_EQ(readFile(home.file(QStringLiteral("relaunch-record"))), (installed + u'\n').toUtf8());
    EXPECT_EQ(installedVersion(), version);
    // Everything the installed program runs or loads is in the release, as this build made it.
    EXPECT_EQ(readFile(installed + QStringLiteral("/Contents/MacOS/Karstwell")), readFile(buildDir + QStringLiteral("/Karstwell/karstwell")));
    EXPECT_EQ(readFile(installed + QStringLiteral("/Contents/MacOS/libkwnetwork.so")),
              readFile(buildDir + QStringLiteral("/Karstwell/libkwnetwork.so")));
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/Contents/Resources/Karstwell Self-Updater.app/Contents/MacOS/"
                                                     "Karstwell Self-Updater"))
                    .isExecutable());

    // The released program, as a user starts it, with its update check pointed at a local server
    // that serves the release's cask file.
    LocalHttpsServer web(LocalHttpsServer::Security::plain);
    web.route(QStringLiteral("/api/v1/update-check"), {200, cask.toUtf8(), {}, -1});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program must run as it would for a user, so the switches meant for tests are taken out.
    // keys() returns a list of its own, which makes removing entries during the loop sound.
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("KW_TEST_")) || name.startsWith(QStringLiteral("KARSTWELL_TEST")))
            environment.remove(name);
    QDir().mkpath(home.file(QStringLiteral("run")));
    ::chmod(QFile::encodeName(home.file(QStringLiteral("run"))).constData(), 0700);
    // The runtime folder has to belong to the user alone, hence mode 0700 above. The offscreen
    // platform below lets the program run without a display.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KARSTWELL_UPDATE_CHECK_URL"), web.url(QStringLiteral("/api/v1/update-check")).toString());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home.path());
    QByteArray output;
    // Collected piece by piece, since the message searched for may be split over several reads.
    QObject::connect(&program, &QProcess::readyRead, &program, [&] { output += program.readAll(); });
    program.start(installed + QStringLiteral("/Contents/MacOS/Karstwell"), {QStringLiteral("--cli")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QByteArray upToDate = (QStringLiteral("Karstwell v%1_%2 is up to date.").arg(version, build)).toUtf8();
    const QRegularExpression offered(QStringLiteral("Karstwell v\\S+ is available"));
    // An offer of an update or an early exit also ends the wait, so a failure shows at once and
    // not after 90 seconds. The result is not used here; the checks after the program's end judge
    // the collected output.
    waitUntil([&] {
        return output.contains(upToDate) || offered.match(QString::fromUtf8(output)).hasMatch() ||
               program.state() == QProcess::NotRunning;
    }, 90000);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
    EXPECT_TRUE(web.requests().contains(QStringLiteral("/api/v1/update-check"))) << output.toStdString();
    // The network library is loaded while the program runs, so a release without it would still
    // start. This shows that the installed copy was found and loaded.
    EXPECT_FALSE(output.contains("The network module could not be loaded")) << output.toStdString();
    EXPECT_TRUE(output.contains(upToDate)) << output.toStdString();
}

TEST_F(EndToEndTest, TheCheckHandsOverAndTheSelfUpdaterInstallsAndRelaunches)
{
    // Gives the updater a running program to quit. The 120 seconds are longer than the install
    // should take, so its end can be put down to the request.
    oldProgram.start(installed + QStringLiteral("/Contents/MacOS/Karstwell"), {QStringLiteral("120")});
    ASSERT_TRUE(oldProgram.waitForStarted());
    QList<KwAlertRequest> alerts;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts.append(request);
        return KwAlert::firstButton; // Install
    });

    auto updater = std::make_shared<AppUpdater>();
    // The check returns once the hand-over is made, while the updater still works in its own
    // process. The mark written by the new program is what shows that the install is over.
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
    // QProcess learns of the end through the event loop, so its state may lag behind the relaunch
    // and is waited for, not read once.
    EXPECT_TRUE(waitUntil([&] { return oldProgram.state() == QProcess::NotRunning; }, 5000))
        << "the running program was asked to quit";
    EXPECT_TRUE(server.requests().contains(archivePath));

    // The next start of the program.
    auto notices = std::make_shared<platform::RecordingNotificationCenter>();
    // Puts a recorder in place of the real notifications. The call after it does in this process
    // what the new version does at its start: it finds the success marker, posts a notice, and
    // removes the marker and the updater's copy.
    platform::setNotificationCenterForTesting(notices);
    AppUpdater::checkIfUpdateWasPerformed();
    kwtest::spinUntil([&] { return !notices->posted.empty(); });
    platform::setNotificationCenterForTesting(nullptr);
    ASSERT_EQ(notices->posted.size(), 1u);
    EXPECT_EQ(notices->posted[0].title, QStringLiteral("Karstwell was updated"));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/upgrade.success")));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/Karstwell Self-Updater.app")));
}

// Each case breaks one thing in an otherwise valid update and expects the alert for that very
// thing, so a refusal for the wrong reason fails too.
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
        // Serves the archive and returns its address and true checksum. With a signature over that
        // checksum, the earlier checks pass and the archive's contents are left as the reason to
        // refuse it.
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
    // Flips one bit in the middle. The size stays the same, so the checksum has to notice it.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    server.route(QStringLiteral("/download/tampered.zip"), {200, tampered, {}, -1});
    server.route(QStringLiteral("/download/stall.zip"), {200, readFile(release.archivePath), {}, 100});
    const SigningKey stranger = SigningKey::make(home.file(QStringLiteral("stranger")));
    QString otherSha = releaseSha();
    // Changes one digit to another hexadecimal digit, so the checksum keeps its length and form.
    // It is then signed with the right key, which leaves the comparison with the downloaded
    // archive to fail.
    otherSha[5] = otherSha[5] == u'a' ? u'b' : u'a';
    QString httpUrl = archiveUrl();
    httpUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));

    const struct
    {
        const char* what;
        QString url;
        QString sha;
        QString signature;
        // The expected text also fixes the order of the checks. A checksum cut to 40 characters no
        // longer fits its signature either, yet the checksum message is expected, so its form has
        // to be judged before the signature.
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
    // Archives are unpacked in a folder below the updater directory, so "../x" would land directly
    // in that directory. The home folder is checked as well, because the test's own archives lie
    // there.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/x")));
}

// A signal ignored by the shell stays ignored after exec, so the sleep program takes over the
// shell's deafness to TERM. The updater must then give up, and not replace a bundle whose program
// is still running.
TEST_F(EndToEndTest, AProgramThatDoesNotQuitKeepsItsBundle)
{
    // The program ignores the polite request to quit.
    stubbornProgram.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec \"$0\" 120"),
                           installed + QStringLiteral("/Contents/MacOS/Karstwell")});
    ASSERT_TRUE(stubbornProgram.waitForStarted());
    // Ready once the shell has set its trap and become the program.
    kwtest::spinUntil([&] {
        // Until exec the command line starts with "sh", and afterwards with the path inside the
        // bundle. Starting the updater earlier could let it miss the program, or send TERM before
        // the trap is set.
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(stubbornProgram.processId()));
        return command.open(QIODevice::ReadOnly) && command.readAll().startsWith(QFile::encodeName(installed));
    }, 30000);
    writeManifest(archiveUrl(), releaseSha(), signRelease(key, releaseSha()));
    const QString log = runSelfUpdater();
    EXPECT_TRUE(log.contains(QStringLiteral("Karstwell could not be quit before installing the update.")))
        << log.toStdString();
    expectOldBundleUntouched();
    EXPECT_FALSE(QFileInfo::exists(updaterDir + QStringLiteral("/extracted"))) << "nothing unpacked is left";
    // The updater may ask the program to quit but must not force it, so it has to be alive at the
    // end.
    EXPECT_EQ(stubbornProgram.state(), QProcess::Running);
}

} // namespace
