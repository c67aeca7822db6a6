/*
 * Runs the self-updater's procedure inside the test process and checks how it logs, alerts and
 * quits when an update cannot go ahead. The fixture replaces the static hooks for output, alerts
 * and quitting with recorders, and runWith writes a manifest, builds an updater and runs it to its
 * end. The runs fail at successive points: no manifest, an unusable URL, then a download that
 * cannot connect. A final test, outside the fixture, covers the shell runner and the alert on
 * their own.
 */
#include "KwAppUpdater/SelfUpdater.h"
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/Alert.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/Log.h"
#include "KwAppUpdater/ProgressWindowController.h"
#include "KwAppUpdater/ShellRunners.h"
#include "UpdateFixtures.h"
#include "core/Durations.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

// The procedure in this process, up to where it needs the network.
class SelfUpdaterTest : public kwtest::TempHomeTest
{
protected:
    SelfUpdaterTest()
    {
        Executable::setInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
                             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                             {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
        // Keeps log lines in memory so the tests can check their text and order.
        Log::output = [this](const QString& line) { lines << line; };
        // Counts the request instead of ending the process, which here is the test program itself.
        Alert::quitAction = [this] { ++quits; };
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request;
            return KwAlert::firstButton;
        });
    }
    // The recorders hold a pointer to this fixture, so the static hooks must be put back before it
    // goes away.
    ~SelfUpdaterTest() override
    {
        Executable::setInfo({});
        Log::output = Log::standardOutput();
        Alert::quitAction = previousQuit;
        KwAlert::setPresenterForTesting(nullptr);
    }
    // A null manifest writes no file, which stands for a manifest that was never made. An empty
    // but non-null one would still be written. The key, if given, is set before the update runs,
    // as the signature is checked during it.
    bool runWith(const QByteArray& manifest, SelfUpdater::ProgressWindowDisplayMode mode,
                 QString publicKey = {})
    {
        if (!manifest.isNull())
            updatetest::writeFile(home.file(QStringLiteral(".config/karstwell/updater/update.json")),
                                  manifest);
        // Kept in a member, not a local, so that a test can look at the progress window's
        // controller after the run.
        updater = std::make_unique<SelfUpdater>(
            QStringLiteral("Karstwell"), QStringList{QStringLiteral("com.orlundt.karstwell")},
            QStringLiteral("~/.config/karstwell/updater"), std::nullopt, mode, std::nullopt);
        if (!publicKey.isEmpty())
            updater->publicKey = publicKey;
        Alert::appName = updater->appName;
        return kwtest::runTask(updater->performUpdate());
    }

    // The member initialiser runs before the constructor's body, so this is the action from before
    // the counter was installed.
    std::function<void()> previousQuit = Alert::quitAction;
    std::unique_ptr<SelfUpdater> updater;
    QStringList lines;
    QList<KwAlertRequest> alerts;
    int quits = 0;
};

TEST_F(SelfUpdaterTest, LogsItsBannerAndStopsWithTheManifestAlert)
{
    EXPECT_FALSE(runWith(QByteArray(), SelfUpdater::ProgressWindowDisplayMode::always()));
    // Stops the test if the banner is short, since the lines below are read by index.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], QString(43, u'='));
    EXPECT_EQ(lines[1], QStringLiteral("Karstwell Self-Updater, version 1.2 (34)"));
    EXPECT_EQ(lines[4], QStringLiteral("Configured for Karstwell bundles: [\"com.orlundt.karstwell\"]"));
    // The path was given with a leading ~, and the log must show it resolved to the temporary
    // home.
    EXPECT_EQ(lines[5], QStringLiteral("Updater directory set to: ") + home.path() +
                            QStringLiteral("/.config/karstwell/updater"));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Parsing the manifest failed (or the manifest file doesn't exist)!")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Karstwell could not be updated."));
    EXPECT_EQ(alerts[0].description,
              QStringLiteral("The manifest file for a potential update was not found. Please try "
                             "searching for updates again in Karstwell."));
    // The failed update asks to quit once, after its single alert.
    EXPECT_EQ(quits, 1);
}

// The manifests parse but their URLs give no file name to save to: one has no path, one ends in
// "..", one is no URL. They also carry no signature, yet the alert is about the URL, so that is
// checked first.
TEST_F(SelfUpdaterTest, RefusesAddressesThatNameNoFile)
{
    for (const char* url : {"https://example.org", "https://example.org/..", "not a url"}) {
        SCOPED_TRACE(url);
        // Only the alerts are cleared between rounds. The log lines build up, which lets the check
        // after the loop find the message for the first address.
        alerts.clear();
        EXPECT_FALSE(
            runWith(QStringLiteral("{\"url\": \"%1\", \"sha256\": \"x\"}").arg(QLatin1String(url)).toUtf8(),
                    SelfUpdater::ProgressWindowDisplayMode::always()));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].description.startsWith(
            QStringLiteral("The update manifest contains an invalid download URL.")));
    }
    EXPECT_TRUE(lines.contains(
        QStringLiteral("The manifest URL does not point to a downloadable file: https://example.org")));
}

TEST_F(SelfUpdaterTest, AQuickFailureNeverShowsTheDelayedWindow)
{
    // A signed manifest whose download fails at once: nothing listens on that port.
    const auto key = updatetest::SigningKey::make(home.path());
    // Serves only to be signed and parsed: the download fails before there is a file whose digest
    // could be compared.
    const QString sha(64, u'a');
    // The signature is made over the same identifier, version, build and digest that the JSON
    // carries. If one differed, the run would stop at the signature and never try the download.
    const QByteArray manifest =
        QStringLiteral("{\"url\": \"https://127.0.0.1:1/u.zip\", \"sha256\": \"%1\", \"signature\": \"%2\", "
                       "\"identifier\": \"com.orlundt.karstwell\", \"version\": \"9.0\", \"build\": \"1\"}")
            .arg(sha, updatetest::sign(key, QStringLiteral("com.orlundt.karstwell"), QStringLiteral("9.0"),
                                       QStringLiteral("1"), sha))
            .toUtf8();
    // The window may open only after 5 seconds, and a refused connection on the local machine
    // fails well before that.
    EXPECT_FALSE(runWith(manifest, SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(5s),
                         key.publicKeyBase64));
    // The controller exists, so the run did get as far as asking for a window. It has neither
    // opened one nor left a reveal pending, which would otherwise open a window after the failure.
    ASSERT_TRUE(updater->progressWindowController());
    EXPECT_FALSE(updater->progressWindowController()->window());
    EXPECT_FALSE(updater->progressWindowController()->isRevealPending());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].description.startsWith(QStringLiteral("The update could not be downloaded.\n\n")));
    // filter() keeps the lines that contain the text, so this passes if at least one logged line
    // does.
    EXPECT_FALSE(lines.filter(QStringLiteral("The update could not be downloaded: ")).isEmpty());

    // Checks the wording directly, for errors that a refused connection does not produce. An HTTP
    // error shows its status code, and a file error shows the system's own text.
    EXPECT_EQ(SelfUpdater::describe(DownloadError(DownloadError::Kind::httpStatus, {}, 404)),
              QStringLiteral("The server returned an unexpected response (status 404)."));
    EXPECT_EQ(
        SelfUpdater::describe(DownloadError(DownloadError::Kind::fileSystem, QStringLiteral("disk full"))),
        QStringLiteral("The downloaded file could not be saved: disk full"));
}

} // namespace

namespace {

// Covers two helpers without the fixture, so the test installs and restores its own hooks.
TEST(UpdaterHelpers, ShellRunnerReturnsOnlyStandardOutputAndAlertNamesTheApplication)
{
    EXPECT_EQ(KwAppUpdater::runShellCommand(QStringLiteral("echo out; echo err >&2")),
              QStringLiteral("out\n"));
    // Output written only to the error stream gives an empty result, so a caller cannot tell it
    // from a command that printed nothing.
    EXPECT_EQ(KwAppUpdater::runShellCommand(QStringLiteral("echo only-errors >&2")), QString());

    QList<KwAlertRequest> alerts;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts << request;
        return KwAlert::firstButton;
    });
    int quits = 0;
    const auto previousQuit = KwAppUpdater::Alert::quitAction;
    KwAppUpdater::Alert::quitAction = [&] { ++quits; };
    // The name is static and may still be set by an earlier test. Emptying it shows that the title
    // is the name followed by fixed text, hence the leading space expected below.
    KwAppUpdater::Alert::appName.clear();
    // With false as the second argument the alert is shown without asking to quit, so the counter
    // stays at 0.
    KwAppUpdater::Alert::show(QStringLiteral("why"), false);
    // The hooks are restored before the first ASSERT, which would leave the function early and let
    // them outlive the locals they refer to.
    KwAlert::setPresenterForTesting(nullptr);
    KwAppUpdater::Alert::quitAction = previousQuit;
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral(" could not be updated."));
    EXPECT_EQ(alerts[0].primary, QStringLiteral("OK"));
    EXPECT_EQ(quits, 0);
}

} // namespace
