/*
 * Runs the update check against a pretend host application and a cask file on disk, and looks at
 * what the user would have been shown and what would have been started. The fixture replaces the
 * host's version information, its resources folder, the launch and URL hooks and the alert
 * presenter, all of which are global, and puts them back when it goes. Alerts and launches are
 * recorded in lists, and a test scripts the user's choices beforehand through the queued answers.
 */
#include "KwAlert/KwAlert.h"
#include "KwAppUpdater/BundleInfo.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/UpdateCheck.h"
#include "UpdateFixtures.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

class PackageUpdateCheckTest : public kwtest::TempHomeTest
{
protected:
    PackageUpdateCheckTest()
    {
        // The host counts as version 1.2, build 34; the cask versions in the tests are chosen
        // around this pair.
        Executable::setInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Host")},
                             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                             {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
        BundleInfo::setResourcesPathForTesting(home.file(QStringLiteral("Resources")));
        updatetest::makeBundle(home.file(QStringLiteral("Resources/Updater.app")), QStringLiteral("u"),
                               QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("exit 0"));
        // Returning true reports a successful launch although nothing is started.
        UpdateCheck::openApplication = [this](const QString& bundle) {
            launched << bundle;
            return true;
        };
        UpdateCheck::openUrl = [this](const QUrl& url) { opened << url; };
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            alerts << request;
            // Answers are used up in order, one for each alert. Once none are left the third
            // button is pressed, which the tests rely on to end a check without a launch.
            return answers.isEmpty() ? KwAlert::thirdButton : answers.takeFirst();
        });
    }
    ~PackageUpdateCheckTest() override
    {
        Executable::setInfo({});
        BundleInfo::setResourcesPathForTesting(std::nullopt);
        UpdateCheck::openApplication = previousOpenApplication;
        UpdateCheck::openUrl = previousOpenUrl;
        KwAlert::setPresenterForTesting(nullptr);
    }
    // Writes a complete cask whose version is the only part that varies. The checksum is 64
    // hexadecimal digits, the length of a SHA-256, and the file URL keeps the check off the
    // network.
    QUrl caskWith(const QString& version)
    {
        const QString path = home.file(QStringLiteral("host.rb"));
        updatetest::writeFile(path, QStringLiteral("cask 'host' do\nversion '%1'\nsha256 '%2'\n"
                                                   "url 'https://example.org/v/Host.zip'\nname 'Host'\nend\n")
                                        .arg(version, QString(64, u'c'))
                                        .toUtf8());
        return QUrl::fromLocalFile(path);
    }

    // Member initialisers run before the constructor's body, so these hold the original hooks
    // rather than the recording ones, and the destructor can restore them.
    const std::function<bool(const QString&)> previousOpenApplication = UpdateCheck::openApplication;
    const std::function<void(const QUrl&)> previousOpenUrl = UpdateCheck::openUrl;
    QList<KwAlertRequest> alerts;
    QList<int> answers;
    QStringList launched;
    QList<QUrl> opened;
};

TEST_F(PackageUpdateCheckTest, InstallCopiesTheUpdaterWritesTheManifestAndStartsTheCopy)
{
    // The target is given with a tilde and expected under the temporary home further down, so the
    // expansion is tested as well. In "1.3_1" the part before the underscore is the version shown
    // to the user, hence "Version 1.3" in the subtitle.
    UpdateCheck check(QStringLiteral("Updater.app"), QStringLiteral("~/.config/host/updater"),
                      caskWith("1.3_1"), false);
    check.withReleaseNotesUrlCallback(
        [](const KwCaskFile&) { return QUrl(QStringLiteral("https://example.org/notes")); });
    answers = {KwAlert::firstButton};
    kwtest::runTask(check.perform());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("An updated version of Host is available."));
    EXPECT_EQ(alerts[0].subtitle, QStringLiteral("Version 1.3 is available for download."));
    EXPECT_EQ(alerts[0].secondary, QStringLiteral("View Release Notes"));
    EXPECT_EQ(alerts[0].urgency, KwAlertUrgency::urgentRequestAttention);
    const QString dir = home.file(QStringLiteral(".config/host/updater"));
    // The path must be that of the copy in the target folder, not the bundle in the resources it
    // was copied from.
    EXPECT_EQ(launched, QStringList{dir + QStringLiteral("/Updater.app")});
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Updater.app/Contents/Info.json")).isFile());
    const auto manifest =
        ReleaseManifest::fromJson(updatetest::readFile(dir + QStringLiteral("/update.json")));
    // Stops the test here if the manifest could not be parsed, since the next line dereferences
    // it.
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->url, QStringLiteral("https://example.org/v/Host.zip"));
}

// The builds 33, 34 and 35 lie below, at and above the installed 34 with the same version 1.2, so
// only the build number decides: 35 is offered even without interaction, while the other two count
// as up to date. The version "none" stands for a cask that yields no usable update information,
// which is reported only when the user asked.
TEST_F(PackageUpdateCheckTest, OnlyAnInteractiveCheckReportsWhatIsNoUpdate)
{
    const struct
    {
        QString version;
        bool interactive;
        QString title; // empty: nothing shown
    } cases[] = {
        {QStringLiteral("1.2_34"), false, QString()},
        {QStringLiteral("1.2_34"), true, QStringLiteral("Host is up-to-date!")},
        {QStringLiteral("1.2_33"), true, QStringLiteral("Host is up-to-date!")},
        {QStringLiteral("1.2_35"), false, QStringLiteral("An updated version of Host is available.")},
        {QStringLiteral("none"), false, QString()},
        {QStringLiteral("none"), true, QStringLiteral("Could not retrieve update information.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        // The list belongs to the fixture and would otherwise carry alerts from one case into the
        // next.
        alerts.clear();
        UpdateCheck check(QStringLiteral("Updater.app"), home.file(QStringLiteral("u")), caskWith(c.version),
                          c.interactive);
        kwtest::runTask(check.perform());
        if (c.title.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].title, c.title);
            EXPECT_FALSE(alerts[0].secondary); // no release-notes callback
        }
    }
    // Launches are not cleared between cases, so this covers the whole table, including 1.2_35,
    // where the offer is answered with the third button.
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(Executable::fullVersion(), QStringLiteral("1.2 (34)"));
}

} // namespace
