/*
 * Checks the usage counters and the sponsor encouragement that depends on them, both in the user
 * defaults and in the in-memory store. A test builds a PrefsEnvironment, calls makePreferences
 * and, for the encouragement, installs AnsweredAlerts, which takes over the process-wide alert and
 * browser hooks. The helper check then writes both counts, runs the encouragement check and spins
 * the event loop before the recorded alerts are examined. The seen flag links one run to the next,
 * and the log text tells apart the reasons for showing nothing.
 */
#include "PreferencesTestSupport.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "core/testing/TestableShell.h"
#include "platform/Browser.h"
#include "support/RunTask.h"

#include <QUrl>
#include <vector>

using namespace kwprefs;

namespace {

// Filled in during static initialization, so Stats::key must give its answer before a test
// environment exists.
const QString launches = Stats::key(InternalStats::launchCount);
const QString switches = Stats::key(InternalStats::switchCount);
const QString seen = Stats::key(InternalStats::didSeeSponsorEncouragement);
const QString lastVersion = Stats::key(InternalStats::lastGlobalPhpVersion);

// Answers every alert with one button and remembers what it was shown; keeps every opened address.
class AnsweredAlerts
{
public:
    // Both hooks capture this object, so it has to stay at the same address until its destructor
    // has cleared them.
    explicit AnsweredAlerts(int response)
    {
        KwAlert::setPresenterForTesting([this, response](const KwAlertRequest& request) {
            // The request is copied, so a test can still examine it after the alert call has
            // returned.
            shown.push_back(request);
            return response;
        });
        platform::setBrowserForTesting([this](const QUrl& url) { opened.append(url); });
    }
    ~AnsweredAlerts()
    {
        // The hooks are process-wide; left in place, they would write into a destroyed object at
        // the next alert or opened address.
        KwAlert::setPresenterForTesting({});
        platform::setBrowserForTesting({});
    }
    std::vector<KwAlertRequest> shown;
    QList<QUrl> opened;
};

// Runs the check with the given counts and lets the event loop show what it scheduled.
QString check(PrefsEnvironment& env, qint64 launchCount, qint64 switchCount)
{
    // The counts go straight into the defaults instead of through increment, so a case can start
    // from whatever pair it needs.
    env.defaults->set(launches, launchCount);
    env.defaults->set(switches, switchCount);
    CapturedLog log;
    Stats::checkSponsorEncouragement();
    kwtest::spinFor(20);
    // Read after the spin, so the text includes what the answer to a scheduled alert logged.
    return log.text();
}

} // namespace

TEST(Stats, KeysOfTheStatisticsAndTheApplicationState)
{
    // Values are stored under these exact strings. Renaming one would leave what is already saved
    // under the old name unread.
    EXPECT_EQ(launches, "times_launched");
    EXPECT_EQ(switches, "times_switched_versions");
    EXPECT_EQ(seen, "did_see_sponsor_encouragement");
    EXPECT_EQ(lastVersion, "last_global_php_version");
    EXPECT_EQ(Stats::key(PersistentAppState::wasLaunchedBefore), "launched_before");
    EXPECT_EQ(Stats::key(PersistentAppState::lastAutomaticUpdateCheck), "last_automatic_update_check");
    EXPECT_EQ(Stats::key(PersistentAppState::userFavorites), "user_favorites");
    EXPECT_EQ(Stats::key(PersistentAppState::updateCheckFailureCount), "update_check_failure_count");
    EXPECT_EQ(Stats::key(PersistentAppState::didPromptForIntegrations), "did_prompt_for_integrations");
    EXPECT_EQ(Stats::key(PersistentAppState::domainListSidebarCollapsed), "domain_list_sidebar_collapsed");
}

TEST(Stats, CountsAndRemembersInTheUserDefaults)
{
    PrefsEnvironment env;
    env.makePreferences();
    // A counter with nothing stored reads as 0, so the first increment gives 1.
    EXPECT_EQ(Stats::integer(launches), 0);
    EXPECT_EQ(Stats::string(lastVersion), QString()); // the registered default
    EXPECT_EQ(Stats::increment(launches), 1);
    EXPECT_EQ(Stats::increment(launches), 2);
    Stats::set("8.3", lastVersion);
    // Looks at the store itself, past Stats, to show that the second increment was written
    // through.
    EXPECT_EQ(env.defaults->storedValue(launches), QVariant(qint64(2)));
    EXPECT_EQ(Stats::string(lastVersion), "8.3");
    // Removing a value brings back the registered default.
    Stats::set(QVariant(), lastVersion);
    // storedValue ignores registered defaults: nothing is stored here, although Stats::string
    // still yields a text.
    EXPECT_FALSE(env.defaults->storedValue(lastVersion));
    EXPECT_EQ(Stats::string(lastVersion), QString());
    // Mistyped values read as 0 and false.
    env.defaults->set(switches, "many");
    env.defaults->set(seen, QVariantList{1});
    EXPECT_EQ(Stats::integer(switches), 0);
    EXPECT_FALSE(Stats::boolean(seen));
}

TEST(Stats, UnderTheInMemoryFileSystemNothingReachesTheUserDefaults)
{
    PrefsEnvironment env(true);
    // These values are there to be ignored: Stats must neither read them nor overwrite them in
    // this mode.
    env.defaults->set(launches, 12);
    env.defaults->set(lastVersion, "7.4");
    env.makePreferences();
    EXPECT_EQ(Stats::integer(launches), 0);
    EXPECT_FALSE(Stats::string(lastVersion)); // no registered defaults in memory
    EXPECT_EQ(Stats::increment(launches), 1);
    Stats::set("8.2", lastVersion);
    Stats::set(true, seen);
    EXPECT_EQ(Stats::integer(launches), 1);
    EXPECT_EQ(Stats::string(lastVersion), "8.2");
    EXPECT_TRUE(Stats::boolean(seen));
    // Still 12, although the increment above counted from 0 to 1 in memory.
    EXPECT_EQ(env.defaults->storedValue(launches), QVariant(12));
    EXPECT_EQ(env.defaults->storedValue(lastVersion), QVariant("7.4"));
    EXPECT_FALSE(env.defaults->storedValue(seen));
    // Text is not an integer in memory.
    Stats::set("3", switches);
    EXPECT_EQ(Stats::integer(switches), 0);
}

TEST(Stats, TheEncouragementIsDueAfterSevenLaunchesOrFortySwitches)
{
    // Either count is enough by itself: 7 launches with no switches, or 40 switches after one
    // launch. With 6 and 39 both fall one short, and they are not added up.
    struct Case
    {
        qint64 launches;
        qint64 switches;
        bool shown;
    } cases[] = {{7, 0, true}, {1, 40, true}, {6, 39, false}, {0, 0, false}};
    for (const Case& c : cases) {
        // A new environment for each case, since the seen flag set by one case would silence the
        // alert in the next.
        PrefsEnvironment env;
        env.makePreferences();
        AnsweredAlerts alerts(KwAlert::secondButton);
        const QString log = check(env, c.launches, c.switches);
        EXPECT_EQ(alerts.shown.size(), c.shown ? 1u : 0u) << c.launches << " " << c.switches;
        // The flag follows the alert: a check that came too early leaves it unset, so the
        // encouragement can still come later.
        EXPECT_EQ(Stats::boolean(seen), c.shown);
        if (!c.shown) {
            EXPECT_TRUE(log.contains(
                QStringLiteral(
                    "It is too soon to see the sponsor message (launched %1 times, switched %2 times).")
                    .arg(c.launches)
                    .arg(c.switches)))
                << log.toStdString();
        }
    }
}

TEST(Stats, TheEncouragementShowsItsTextsAndEachButtonDoesItsPart)
{
    // What is expected for each button: the addresses opened and whether the thanks are logged.
    struct Case
    {
        int response;
        QList<QUrl> opened;
        bool thanked;
    } cases[] = {
        {KwAlert::firstButton, {Constants::Urls::SponsorNow()}, true},
        {KwAlert::secondButton, {}, false},
        {KwAlert::thirdButton, {Constants::Urls::SponsorPage()}, false},
    };
    for (const Case& c : cases) {
        PrefsEnvironment env;
        env.makePreferences();
        AnsweredAlerts alerts(c.response);
        const QString log = check(env, 7, 0);
        // Has to stop the test on failure, because front() on an empty vector is undefined.
        ASSERT_EQ(alerts.shown.size(), 1u);
        const KwAlertRequest& alert = alerts.shown.front();
        EXPECT_EQ(alert.title, localizedIn("startup.sponsor_encouragement.title", "en"));
        EXPECT_EQ(alert.subtitle, localizedIn("startup.sponsor_encouragement.subtitle", "en"));
        EXPECT_EQ(alert.description, localizedIn("startup.sponsor_encouragement.desc", "en"));
        EXPECT_EQ(alert.primary, localizedIn("startup.sponsor_encouragement.accept", "en"));
        EXPECT_EQ(alert.secondary, localizedIn("startup.sponsor_encouragement.skip", "en"));
        EXPECT_EQ(alert.tertiary, QString()); // the help-look button
        EXPECT_EQ(alert.urgency, KwAlertUrgency::normalRequestAttention);
        EXPECT_EQ(alerts.opened, c.opened) << c.response;
        EXPECT_EQ(log.contains("The user is an absolute badass for choosing this option. Thank you."),
                  c.thanked);
        // Seen whatever the answer: a later check says so and shows nothing.
        EXPECT_TRUE(Stats::boolean(seen));
        // Both counts are past their thresholds, so only the seen flag can hold the alert back.
        const QString again = check(env, 50, 50);
        // The recorder spans both checks, so 1 means that the second one added nothing.
        EXPECT_EQ(alerts.shown.size(), 1u);
        EXPECT_TRUE(again.contains("Awesome, the user has already seen the sponsor message."));
    }
}

TEST(Stats, EarlyAccessBuildsNeverEncourage)
{
    PrefsEnvironment env;
    env.makePreferences();
    AnsweredAlerts alerts(KwAlert::firstButton);
    // App::shared() outlives the test, so the old identifier is kept and put back right after the
    // check.
    const QString previous =
        std::exchange(App::shared().bundleIdentifier, QStringLiteral("com.orlundt.karstwell.eap"));
    const QString log = check(env, 100, 100);
    App::shared().bundleIdentifier = previous;
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(log.contains("Sponsor messages never apply to beta builds."));
    // A check refused for the build leaves the flag unset, so the encouragement is not used up.
    EXPECT_FALSE(Stats::boolean(seen));
}

TEST(Stats, AScriptedShellNeverEncourages)
{
    PrefsEnvironment env;
    env.makePreferences();
    // Replaces the shell before the check runs; with both counts at 100, the shell is what stops
    // the alert.
    env.container->shell = std::make_shared<TestableShell>();
    AnsweredAlerts alerts(KwAlert::firstButton);
    const QString log = check(env, 100, 100);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(log.contains("A fake shell is in use, skipping sponsor alert.")) << log.toStdString();
    EXPECT_FALSE(Stats::boolean(seen));
}
