/*
 * Exercises the Valet object as a manager: rescanning sites, listing expired certificates,
 * checking versions and raising alerts. Each test builds a ValetMachine, puts scanner results,
 * files, shell output or web answers in place, runs the operation, and reads back Valet's fields,
 * the captured log or the recorded alerts. Tasks are run to their end with runTask, while alerts
 * and signals are counted after drainEvents has let queued work finish. AlertRecorder and InfoLog
 * change process-wide state for as long as they live, so they have to be created before the
 * operation they observe.
 */
#include "ValetMachine.h"

#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "core/testing/TestableWebApi.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "valet/DomainScanner.h"
#include "valet/FakeDomainScanner.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <gtest/gtest.h>

namespace {

// Hands out prepared sites and proxies, as a scanner of Valet's folders would find them.
class ListedScanner : public DomainScanner
{
public:
    QList<std::shared_ptr<ValetSite>> sites;
    QList<std::shared_ptr<ValetProxy>> proxies;
    std::shared_ptr<ValetSite> single;
    QStringList askedPaths;
    QString askedProxyFolder;

    QCoro::Task<QList<std::shared_ptr<ValetSite>>> resolveSites(QStringList paths) override
    {
        // Kept so that a test can check which folders Valet asked for.
        askedPaths = paths;
        // Returns a copy of the list, so reordering the result leaves the prepared list as it was;
        // the sites themselves are shared.
        co_return QList(sites);
    }
    QCoro::Task<std::shared_ptr<ValetSite>> resolveSite(QString) override
    {
        // Answers the same for whatever path is asked. A null pointer says that the folder is no
        // site.
        co_return std::shared_ptr<ValetSite>(single);
    }
    QCoro::Task<QList<std::shared_ptr<ValetProxy>>> resolveProxies(QString folder) override
    {
        askedProxyFolder = folder;
        co_return QList(proxies);
    }
};

std::shared_ptr<ValetSite> site(kwtest::ValetMachine& machine, const QString& name, const QString& path)
{
    return std::make_shared<ValetSite>(machine.container.get(), name, path, QStringLiteral("test"));
}

} // namespace

TEST(ValetReload, SortsByPathAddsTheDefaultSiteOnceAndReplacesBothLists)
{
    struct Case
    {
        const char* name;
        std::optional<QString> defaultSite;
        std::optional<std::pair<QString, QString>> resolved; // name, path
        QStringList expected;
    };
    // A default site is dropped as a duplicate when both its name and its path are already listed.
    // In "same folder, other name" the path /s/a matches but the name "home" does not, so it is
    // added. It is expected last, after b, although its path would sort before /s/b: the default
    // site is not sorted in with the others.
    const std::vector<Case> cases = {
        {"no default", std::nullopt, std::nullopt, {QStringLiteral("a"), QStringLiteral("b")}},
        {"default already listed",
         QStringLiteral("/s/a"),
         std::pair(QStringLiteral("a"), QStringLiteral("/s/a")),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"same folder, other name",
         QStringLiteral("/s/a"),
         std::pair(QStringLiteral("home"), QStringLiteral("/s/a")),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("home")}},
        {"default is no site",
         QStringLiteral("/s/file"),
         std::nullopt,
         {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        auto scanner = std::make_shared<ListedScanner>();
        // Handed over in the wrong order, b before a, so that the expected order depends on Valet
        // sorting them.
        scanner->sites = {site(machine, QStringLiteral("b"), QStringLiteral("/s/b")),
                          site(machine, QStringLiteral("a"), QStringLiteral("/s/a"))};
        scanner->proxies = {std::make_shared<ValetProxy>(QStringLiteral("vite"), QStringLiteral("test"),
                                                         QStringLiteral("http://127.0.0.1:5173"),
                                                         machine.container.get())};
        // Without a resolved site, single stays null, which is how the "default is no site" case
        // gets a default folder that adds nothing.
        if (c.resolved)
            scanner->single = site(machine, c.resolved->first, c.resolved->second);
        // The scanner and the default site must be set before the reload, which reads both.
        machine.valet->setScanner(scanner);
        machine.valet->config->defaultSite = c.defaultSite;
        kwtest::InfoLog log;
        kwtest::runTask(machine.valet->reloadSites());
        EXPECT_EQ(kwtest::siteNames(machine.valet->sites), c.expected) << c.name;
        EXPECT_EQ(machine.valet->proxies.size(), 1) << c.name;
        EXPECT_EQ(scanner->askedPaths, machine.valet->config->paths);
        EXPECT_EQ(scanner->askedProxyFolder, QStringLiteral("/Users/jane/.config/valet/Nginx"));
        // The count in the log includes the default site: "same folder, other name" logs 3 sites,
        // although the scanner listed 2.
        EXPECT_TRUE(log.capture.contains(
            QStringLiteral("%1 sites & 1 proxies have been scanned.").arg(c.expected.size())));
        // Sites and proxies are listed together, hence one more for the single proxy: 3 + 1 = 4 in
        // the "home" case.
        EXPECT_EQ(machine.valet->getDomainListable().size(), c.expected.size() + 1);
    }
}

TEST(ValetReload, MarketingModeListsTheDemonstrationEvenWithAnEmptyValue)
{
    kwtest::ValetMachine machine;
    // The variable is set but has no content, as its presence alone switches the mode on. It has
    // to be set before useFakeScannerInMarketingMode, which picks the scanner.
    kwtest::ScopedEnv marketing("KARSTWELL_MARKETING_MODE", QByteArray());
    machine.valet->useFakeScannerInMarketingMode();
    EXPECT_TRUE(std::dynamic_pointer_cast<FakeDomainScanner>(machine.valet->scanner()));
    kwtest::runTask(machine.valet->reloadSites());
    // These counts mirror the demonstration data of FakeDomainScanner and have to change along
    // with it.
    EXPECT_EQ(machine.valet->sites.size(), 7);
    EXPECT_EQ(machine.valet->proxies.size(), 1);
}

TEST(ValetDomains, OnlyExpiredCertificatesAreListedAsExpired)
{
    kwtest::ValetMachine machine;
    auto expired = site(machine, QStringLiteral("old"), QStringLiteral("/s/old"));
    // One second in the past is enough to count as expired.
    expired->updateCertificateExpiry({true, QDateTime::currentDateTimeUtc().addSecs(-1)});
    auto valid = site(machine, QStringLiteral("new"), QStringLiteral("/s/new"));
    valid->updateCertificateExpiry({true, QDateTime::currentDateTimeUtc().addDays(30)});
    // Never given a certificate, so it has no expiry date and must stay out of the list.
    auto plain = site(machine, QStringLiteral("plain"), QStringLiteral("/s/plain"));
    auto proxy = std::make_shared<ValetProxy>(QStringLiteral("vite"), QStringLiteral("test"),
                                              QStringLiteral("http://x:1"), machine.container.get());
    proxy->checkCertificateExpiry({true, QDateTime::currentDateTimeUtc().addDays(-3)});
    // The expired site stands between two that must be left out, so the result depends on the
    // filter and not on the position.
    machine.valet->sites = {valid, expired, plain};
    machine.valet->proxies = {proxy};
    const auto list = machine.valet->domainsWithExpiredCertificates();
    // Stops the test on a wrong size, since at(0) and at(1) below need two entries. Sites come
    // before proxies in the result.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0)->getListableName(), QStringLiteral("old"));
    EXPECT_EQ(list.at(1)->getListableName(), QStringLiteral("vite"));
    // An expired certificate is still a certificate: the proxy counts as secured and is listed as
    // expired at the same time.
    EXPECT_TRUE(proxy->secured);
}

TEST(ValetValidation, ComparesWithTheMinimumVersionAndRaisesTheOutdatedAlert)
{
    struct Case
    {
        VersionNumber version;
        bool tooOld;
        QString line;
    };
    // The minimum itself is accepted: 2.16.2 passes, while 2.16 without a patch number ranks below
    // it and is too old. The log lines are compared whole, so a change of wording in
    // validateVersion has to be made here too.
    const std::vector<Case> cases = {
        {VersionNumber(2, 16), true,
         QStringLiteral("[W] Valet version 2.16 is too old! (recommended: 2.16.2)")},
        {VersionNumber(2, 16, 2), false,
         QStringLiteral("Valet version 2.16.2 is recent enough, OK (the minimum is 2.16.2)")},
        {VersionNumber(4, 1, 2), false,
         QStringLiteral("Valet version 4.1.2 is recent enough, OK (the minimum is 2.16.2)")},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        // The comparison needs a linked PHP. Without one, validateVersion logs that it cannot
        // validate and leaves the comparison out, as the next test shows.
        kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
        machine.valet->version = c.version;
        kwtest::AlertRecorder alerts;
        kwtest::InfoLog log;
        machine.valet->validateVersion();
        kwtest::drainEvents();
        EXPECT_TRUE(log.lines().contains(c.line)) << c.line.toStdString();
        // ASSERT ends the test on a wrong count, so first() below is not called on an empty list.
        ASSERT_EQ(alerts.shown.size(), c.tooOld ? 1 : 0);
        if (c.tooOld) {
            EXPECT_EQ(alerts.shown.first().title, localized(QStringLiteral("alert.min_valet_version.title")));
            // The installed version fills the first placeholder and the minimum the second, so
            // swapping them in the text or in the call shows up here.
            EXPECT_EQ(alerts.shown.first().subtitle,
                      localized(QStringLiteral("alert.min_valet_version.info"))
                          .arg(QStringLiteral("2.16"), QStringLiteral("2.16.2")));
            EXPECT_EQ(alerts.shown.first().description, QString());
        }
    }
}

TEST(ValetValidation, FeaturesAreKnownWithoutALinkedPhp)
{
    kwtest::ValetMachine machine;
    machine.valet->version = VersionNumber(4, 0, 0);
    kwtest::InfoLog log;
    machine.valet->validateVersion();
    // The features are worked out even though the version comparison is skipped, so a missing PHP
    // link does not hide site isolation.
    EXPECT_TRUE(machine.valet->features.contains(Valet::FeatureFlag::isolatedSites));
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Cannot validate Valet version if no PHP version is linked.")));
    EXPECT_FALSE(log.capture.contains(QStringLiteral("recent enough")));

    // With no version known there is nothing to derive features from, and the list stays empty.
    kwtest::ValetMachine unknown;
    unknown.valet->validateVersion();
    EXPECT_TRUE(unknown.valet->features.isEmpty());
}

TEST(ValetLatestVersion, StoresPackagistsAnswerAndAsksForTheMenuWhenNewer)
{
    struct Case
    {
        VersionNumber installed;
        bool newer;
    };
    // Against the published 4.1.2, an installed 4.1 is behind, 4.1.2 is equal and 5.0 is ahead.
    // The first one alone should ask for a new menu.
    for (const Case& c : {Case{VersionNumber(4, 1), true}, Case{VersionNumber(4, 1, 2), false},
                          Case{VersionNumber(5, 0), false}}) {
        kwtest::ValetMachine machine;
        FakeWebApiResponse response;
        // The shape of Packagist's package metadata, cut down to one release. The leading "v" has
        // to be dropped for the answer to be stored as 4.1.2.
        response.data =
            R"({"packages": {"laravel/valet": [{"version": "v4.1.2", "version_normalized": "4.1.2.0"}]}})";
        // This exact address is the one that gets an answer, so a change of the address in Valet
        // makes the test fail.
        machine.container->webApi = std::make_shared<TestableWebApi>(
            QHash<QString, FakeWebApiResponse>{
                {QStringLiteral("https://repo.packagist.org/p2/laravel/valet.json"), response}},
            QHash<QString, FakeWebApiResponse>());
        machine.valet->version = c.installed;
        int rebuilds = 0;
        QObject::connect(machine.valet.get(), &Valet::menuRebuildRequested, [&] { ++rebuilds; });
        kwtest::InfoLog log;
        kwtest::runTask(machine.valet->checkForLatestVersion());
        kwtest::drainEvents();
        // The answer is stored in every case, also when the installed version is equal or higher.
        EXPECT_EQ(machine.valet->latestVersion, VersionNumber(4, 1, 2));
        EXPECT_EQ(rebuilds, c.newer ? 1 : 0);
        EXPECT_EQ(log.capture.contains(QStringLiteral("The latest version of Valet is 4.1.2; current is ")),
                  c.newer);
        // An installed 5.0 gets this line as well: it is written whenever nothing newer is
        // published, not just when the versions match.
        EXPECT_EQ(
            log.capture.contains(QStringLiteral("You are running the latest version of Valet (4.1.2).")),
            !c.newer);
    }
}

TEST(ValetLatestVersion, WithoutNetworkNothingChanges)
{
    kwtest::ValetMachine machine;
    // Both tables are empty, so the request finds no answer, as it would without a network.
    machine.container->webApi = std::make_shared<TestableWebApi>(QHash<QString, FakeWebApiResponse>(),
                                                                 QHash<QString, FakeWebApiResponse>());
    machine.valet->version = VersionNumber(4, 0);
    // 4.0.1 is newer than the installed 4.0, so comparing with the stored value after the failed
    // request would ask for a new menu. Zero rebuilds shows that this does not happen.
    machine.valet->latestVersion = VersionNumber(4, 0, 1);
    int rebuilds = 0;
    QObject::connect(machine.valet.get(), &Valet::menuRebuildRequested, [&] { ++rebuilds; });
    kwtest::InfoLog log;
    kwtest::runTask(machine.valet->checkForLatestVersion());
    kwtest::drainEvents();
    EXPECT_EQ(machine.valet->latestVersion, VersionNumber(4, 0, 1));
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[W] Could not check for latest version of Valet.")));
}

TEST(ValetPlatform, ComposerIssuesShowInTheVersionOutput)
{
    kwtest::ValetMachine machine;
    // Composer prints its notice ahead of Valet's own version line, so the check has to look at
    // the whole output.
    machine.shell->setExpectation(QStringLiteral("valet --version"),
                                  BatchFakeShellOutput::instant(QStringLiteral(
                                      "Composer detected issues in your platform:\n\nLaravel Valet 4.1")));
    EXPECT_TRUE(kwtest::runTask(machine.valet->hasPlatformIssues()));
    // The same command gets a new answer, and the second call must follow it: the result of the
    // first call is not kept.
    machine.shell->setExpectation(QStringLiteral("valet --version"),
                                  BatchFakeShellOutput::instant(QStringLiteral("Laravel Valet 4.1")));
    EXPECT_FALSE(kwtest::runTask(machine.valet->hasPlatformIssues()));
}

TEST(ValetAlerts, PhpFpmIsCheckedForTheActiveVersion)
{
    struct Case
    {
        const char* name;
        std::optional<VersionNumber> active;
        std::optional<std::pair<QString, QString>> file;
        bool alert;
    };
    // For 8.3.1 the pool file is looked up in the folder 8.3, without the patch number, and its
    // presence is enough. For 5.6 there is no pool file to look for: php-fpm.conf exists in both
    // cases, and whether it mentions valet.sock decides.
    const std::vector<Case> cases = {
        {"no active PHP", std::nullopt, std::nullopt, false},
        {"pool there", VersionNumber(8, 3, 1),
         std::pair(QStringLiteral("/opt/homebrew/etc/php/8.3/php-fpm.d/valet-fpm.conf"),
                   QStringLiteral("[valet]")),
         false},
        {"pool missing", VersionNumber(8, 3, 1), std::nullopt, true},
        {"5.6 mentions the socket", VersionNumber(5, 6, 40),
         std::pair(QStringLiteral("/opt/homebrew/etc/php/5.6/php-fpm.conf"),
                   QStringLiteral("listen = /Users/jane/.config/valet/valet.sock")),
         false},
        {"5.6 without the socket", VersionNumber(5, 6, 40),
         std::pair(QStringLiteral("/opt/homebrew/etc/php/5.6/php-fpm.conf"),
                   QStringLiteral("listen = 127.0.0.1:9000")),
         true},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        // An empty version means that no PHP is linked, in which case there is nothing to check
        // and no alert.
        kwtest::linkPhp(machine.container.get(), c.active);
        if (c.file)
            machine.file(c.file->first, c.file->second);
        kwtest::AlertRecorder alerts;
        kwtest::runTask(machine.valet->notifyAboutBrokenPhpFpm());
        kwtest::drainEvents();
        ASSERT_EQ(alerts.shown.size(), c.alert ? 1 : 0) << c.name;
        if (c.alert) {
            EXPECT_EQ(alerts.shown.first().title, localized(QStringLiteral("alert.php_fpm_broken.title")));
        }
    }
}

TEST(ValetAlerts, ATopLevelDomainOtherThanTestIsWarnedAboutUntilSwitchedOff)
{
    // Set up before the Preferences are made, so that the warning switched off below is stored in
    // memory and does not carry over into other tests.
    UserDefaults::Scoped defaults{std::make_shared<UserDefaultsInMemory>()};
    kwtest::ValetMachine machine;
    machine.container->preferences = std::make_shared<Preferences>(machine.container.get());
    // Each call gets its own recorder, so the count starts at zero, while the machine and its
    // preferences carry over from one call to the next. The order of the calls below therefore
    // matters.
    const auto warned = [&](const QString& tld, int answer) {
        machine.valet->config->tld = tld;
        kwtest::AlertRecorder alerts(answer);
        machine.valet->notifyAboutUnsupportedTld();
        kwtest::drainEvents();
        return alerts.shown.size();
    };
    EXPECT_EQ(warned(QStringLiteral("test"), KwAlert::firstButton), 0);
    // The comparison is case-sensitive: "Test" is not the standard domain and gets the warning.
    EXPECT_EQ(warned(QStringLiteral("Test"), KwAlert::firstButton), 1);
    EXPECT_EQ(warned(QStringLiteral("local"), KwAlert::firstButton), 1);
    // Answering with the first button leaves the warning switched on.
    EXPECT_TRUE(machine.container->preferences->isEnabled(PreferenceName::warnAboutNonStandardTLD));
    // The third button switches the warning off for later. The alert was already up to receive
    // that answer, so it still counts once here, and the next call stays at 0.
    EXPECT_EQ(warned(QStringLiteral("local"), KwAlert::thirdButton), 1);
    EXPECT_FALSE(machine.container->preferences->isEnabled(PreferenceName::warnAboutNonStandardTLD));
    EXPECT_EQ(warned(QStringLiteral("local"), KwAlert::firstButton), 0);
}
