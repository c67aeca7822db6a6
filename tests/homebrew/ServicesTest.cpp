/*
 * Checks the way from Homebrew's listings to the service rows and the commands that toggle them,
 * and compares the hand-written listing readers with regular expressions. The fixture's recording
 * shell answers scripted lines: a test sets up services and answers, runs a reload or toggle to
 * its end, and then compares the result and often the lines that were run. A reload lists the
 * installed formulae, looks up their full names and queries root and user services separately,
 * with --all as the fallback. Detected and configured services must be set before the call that
 * reads them.
 */
#include "KwAlert/KwAlert.h"
#include "core/process/BrewRunner.h"
#include "core/settings/CustomPrefs.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "support/FakeServicesManager.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesDataManager.h"
#include "homebrew/ValetServicesManager.h"
#include "HomebrewMachine.h"
#include "support/ReaderAgreement.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// One entry of a scripted services answer. An optional that is not set leaves its key out of the
// JSON.
struct Entry
{
    QString name;
    bool running = true;
    std::optional<QString> status = std::nullopt;
    std::optional<QString> errorLog = std::nullopt;
};

// loaded simply mirrors running, and the user is root even in answers to the user query.
QString servicesJson(const QList<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& e : entries) {
        QJsonObject o{{"name", e.name}, {"service_name", "homebrew.mxcl." + e.name}, {"running", e.running},
                      {"loaded", e.running}, {"user", "root"}};
        if (e.status)
            o.insert("status", *e.status);
        if (e.errorLog)
            o.insert("error_log_path", *e.errorLog);
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

HomebrewFormula formula(const QString& name, bool elevated = true, std::optional<QString> prefix = std::nullopt)
{
    return HomebrewFormula(name, elevated, std::move(prefix));
}

struct ServicesTest : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    // Borrowed from machine, which has to be declared above it because members are initialised in
    // the order of declaration.
    Container* c = machine.container.get();
    // Scripted answers are found by the exact line, so the shell quotes belong to the text.
    QString brew = "'/opt/homebrew/bin/brew'";
    // The clock of the managers made by dataManager(). It moves only when a test adds to it.
    Seconds now = 0s;

    void SetUp() override { Localization::setTablesForTesting({}); }

    // Starts from empty preferences, so a second call replaces the services of the first.
    void configure(QStringList services)
    {
        CustomPrefs prefs = CustomPrefs::empty();
        prefs.services = services;
        c->preferences->setCustomPreferences(prefs);
    }
    // Inserts into the set kept for this container, so repeated calls add up.
    void detect(QStringList names)
    {
        for (const QString& n : names)
            AutoDetectableServices::of(c).foundServices.insert({n});
    }
    // Marks formulae that are not elevated, so that one list checks names, order and the side each
    // belongs to.
    QStringList names(const QList<HomebrewFormula>& formulae)
    {
        QStringList result;
        for (const auto& f : formulae)
            result << f.name + (f.elevated ? "" : " (user)");
        return result;
    }
    // A data manager whose clock stands still unless a command moves it, and whose retry pause
    // is recorded instead of waited for.
    std::shared_ptr<ValetServicesDataManager> dataManager(QList<Seconds>* pauses = nullptr)
    {
        auto manager = std::make_shared<ValetServicesDataManager>(c, std::make_shared<ServicesRegistry>(c));
        // Reads the fixture's clock through this, so the manager must not be used after the test
        // has ended.
        manager->uptime = [this] { return now; };
        // A coroutine lambda reaches its captures through the lambda object, which manager->pause
        // keeps alive while the coroutine runs. The list behind pauses must outlive the manager's
        // use of it; with null, the pause just ends at once.
        manager->pause = [pauses](Seconds span) -> QCoro::Task<> {
            if (pauses)
                pauses->append(span);
            co_return;
        };
        return manager;
    }
    // With -n sudo fails instead of asking for a password. The target goes in as given, so callers
    // quote names themselves and pass --all bare.
    QString rootQuery(const QString& target) { return "sudo -n " + brew + " services info " + target + " --json"; }
    QString userQuery(const QString& target) { return brew + " services info " + target + " --json"; }
};

} // namespace

// The core formulae come first, then the detected services, then the configured ones. mysql is
// both detected and configured, dnsmasq is already a core formula and mailpit is configured twice,
// yet each appears once.
TEST_F(ServicesTest, RegistryListsTheCoreFormulaeThenEachExtraOnce)
{
    ServicesRegistry registry(c);
    EXPECT_EQ(names(registry.formulae), QStringList({"php", "nginx", "dnsmasq"}));

    detect({"redis", "mysql"});
    configure({"mysql", "dnsmasq", "mailpit", "mailpit", "postgresql@16"});
    const auto formulae = registry.getFormulaeForQuery(AutoDetectableServices::of(c).foundServices);
    EXPECT_EQ(names(formulae), QStringList({"php", "nginx", "dnsmasq", "mysql (user)", "redis (user)",
                                            "mailpit (user)", "postgresql@16 (user)"}));
    EXPECT_EQ(formulae[3].servicePrefix, QStringLiteral("mysql@"));
    EXPECT_FALSE(formulae[5].servicePrefix.has_value());
    EXPECT_EQ(names(registry.formulae).size(), 3); // the query list is the caller's to store

    // Hiding the detected services removes redis, while mysql stays because it is configured as
    // well.
    c->preferences->set(PreferenceName::hideAutoDetectedServicesInMenu, true, false);
    EXPECT_EQ(names(registry.getFormulaeForQuery(AutoDetectableServices::of(c).foundServices)),
              QStringList({"php", "nginx", "dnsmasq", "mysql (user)", "mailpit (user)", "postgresql@16 (user)"}));
}

// No entry means missing, and the raw status error wins even when the entry is running. Otherwise
// a running entry gives active and a stopped one inactive.
TEST_F(ServicesTest, RowsAndTheirSummary)
{
    using S = Service::Status;
    const HomebrewFormula php = formula("php");
    EXPECT_EQ(Service::from(php, std::nullopt).status, S::missing);
    EXPECT_EQ(Service::from(php, HomebrewService("php", "x", true, true, {}, {}, QStringLiteral("error"))).status, S::error);
    EXPECT_EQ(Service::from(php, HomebrewService("php", "x", true, true, {}, {}, QStringLiteral("started"))).status, S::active);
    EXPECT_EQ(Service::from(php, HomebrewService("php", "x", false, false, {}, {}, QStringLiteral("none"))).status, S::inactive);
    EXPECT_EQ(Service::statusFromRaw("error"), S::error);
    EXPECT_FALSE(Service::statusFromRaw("Error").has_value());
    // Formula and status are the same on both sides, so the service name must take part in the
    // comparison.
    EXPECT_NE(Service::from(php, std::nullopt), (Service{php, QStringLiteral("php"), S::missing}));

    FakeServicesManager manager(c, std::make_shared<ServicesRegistry>(c), {"php", "nginx", "dnsmasq", "redis"});
    // Builds one row per status in formula order and returns the three summary values together.
    // The manager has four formulae, so a list may hold at most four statuses.
    const auto summary = [&](QList<S> statuses) {
        QList<Service> rows;
        for (qsizetype i = 0; i < statuses.size(); ++i)
            rows << Service{manager.formulae()[i], std::nullopt, statuses[i]};
        manager.setServices(rows);
        return std::make_tuple(manager.hasError(), manager.statusMessage(), manager.statusColorName());
    };
    const QString ok = localized("varozu.services.all_ok");
    EXPECT_EQ(summary({}), std::make_tuple(false, localized("varozu.services.loading"), QString("StatusColorYellow")));
    // The error sits on redis, the fourth row. Only the core rows decide the summary, so it stays
    // green.
    EXPECT_EQ(summary({S::active, S::active, S::active, S::error}), std::make_tuple(false, ok, QString("StatusColorGreen")));
    // A missing row sets the message before an error does, but hasError still reports the error of
    // the second row.
    EXPECT_EQ(summary({S::active, S::error, S::missing}),
              std::make_tuple(true, localized("varozu.services.not_installed"), QString("StatusColorRed")));
    EXPECT_EQ(summary({S::inactive, S::error, S::active}),
              std::make_tuple(true, localized("varozu.services.error"), QString("StatusColorRed")));
    // An inactive core row turns the colour red without counting as an error.
    EXPECT_EQ(summary({S::active, S::inactive, S::active}),
              std::make_tuple(false, localized("varozu.services.inactive"), QString("StatusColorRed")));
    // The comparisons above would also pass if localized() just returned its key, so this makes
    // sure that a text was found.
    EXPECT_NE(localized("varozu.services.all_ok"), QStringLiteral("varozu.services.all_ok"));
}

TEST_F(ServicesTest, QueriesAskOnlyForTheInstalledFormulaeOfEachSide)
{
    detect({"mysql"});
    machine.recorder->answer(brew + " list --formula", "php\nnginx\ndnsmasq\nmysql\nmysql@8.0\nredis\n");
    // The names in the command are sorted. A line in another order would miss this answer and get
    // the recorder's empty default.
    machine.recorder->answer(brew + " list --formula --full-name 'dnsmasq' 'nginx' 'php'", "dnsmasq\nnginx\nphp\n");
    machine.recorder->answer(brew + " list --formula --full-name 'mysql' 'mysql@8.0'", "mysql mysql@8.0\n");
    machine.recorder->answer(rootQuery("'dnsmasq' 'nginx' 'php'"),
                             servicesJson({{"php"}, {"nginx", false}, {"dnsmasq", true, QStringLiteral("error")}}));
    machine.recorder->answer(userQuery("'mysql' 'mysql@8.0'"), servicesJson({{"mysql"}, {"mysql@8.0", false}}));

    auto data = dataManager();
    const auto entries = kwtest::runTask(data->reloadServicesData());
    QStringList got;
    for (const auto& e : entries)
        got << e.name;
    // Sorted so that the check does not depend on the order in which the entries come back.
    got.sort();
    EXPECT_EQ(got, QStringList({"dnsmasq", "mysql@8.0", "nginx", "php"}));
    EXPECT_EQ(data->homebrewServices.size(), 4);
    const QStringList lines = machine.recorder->lines();
    EXPECT_EQ(lines.first(), brew + " list --formula");
    EXPECT_TRUE(lines.contains(rootQuery("'dnsmasq' 'nginx' 'php'")));
    // One listing, two full-name lookups and two service queries.
    EXPECT_EQ(lines.size(), 5);
    // The first command gets the whole budget of ten seconds, because the clock has not moved yet.
    EXPECT_EQ(machine.recorder->timeouts().first(), 10s);
}

// Text on standard error makes the targeted answer count as failed even though its JSON is well
// formed, and the query is repeated with --all.
TEST_F(ServicesTest, ATargetedQueryFallsBackToAllWhenHomebrewComplains)
{
    machine.recorder->answer(brew + " list --formula", "php\nnginx\ndnsmasq\n");
    // A tap-qualified name still counts as the wanted one.
    machine.recorder->answer(brew + " list --formula --full-name 'dnsmasq' 'nginx' 'php'",
                             "dnsmasq nginx mirelkin/php/php\n");
    // The names keep the order of the full-name answer: the tap-qualified one comes last although
    // it would sort before nginx.
    machine.recorder->answer(rootQuery("'dnsmasq' 'nginx' 'mirelkin/php/php'"), servicesJson({{"php"}}),
                             "Warning: something odd");
    machine.recorder->answer(rootQuery("--all"), servicesJson({{"php"}, {"nginx"}, {"dnsmasq"}}), "Warning: again");
    Log::Capture log;
    const auto entries = kwtest::runTask(dataManager()->reloadServicesData());
    EXPECT_EQ(entries.size(), 3); // text on standard error does not spoil an --all answer
    EXPECT_TRUE(log.contains("Targeted Homebrew services query failed; retrying with --all."));
}

// One line that is not a formula name makes the whole listing unusable. No name from it reaches a
// command line, the full-name lookup is skipped and --all is asked instead.
TEST_F(ServicesTest, AnUntrustworthyListingAsksForEverythingAndABrokenDocumentGivesNothing)
{
    machine.recorder->answer(brew + " list --formula", "php\nbad name; rm -rf /\n");
    // One entry without "running": the whole document is refused.
    machine.recorder->answer(rootQuery("--all"), R"([{"name": "php", "service_name": "x", "loaded": true}])");
    QList<Seconds> pauses;
    Log::Capture log;
    const auto entries = kwtest::runTask(dataManager(&pauses)->reloadServicesData());
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_TRUE(log.contains("Failed to decode root services JSON."));
    EXPECT_TRUE(log.contains("Retrying once in 2 seconds"));
    // An empty result is tried once more after a pause of two seconds, so there is one pause and
    // the --all query is seen twice.
    EXPECT_EQ(pauses, QList<Seconds>({2s}));
    EXPECT_EQ(machine.recorder->lines().count(rootQuery("--all")), 2);
    EXPECT_FALSE(machine.recorder->lines().join('\n').contains("full-name"));
}

TEST_F(ServicesTest, TheBudgetCoversTheListingAndNothingIsInstalledMeansNoQuery)
{
    // The listing takes the whole budget: both queries give up at once, once per attempt.
    machine.recorder->answer(brew + " list --formula", "php\nnginx\ndnsmasq\n");
    // The recorder calls this before it looks up the answer, so the ten seconds have passed when
    // the listing returns and nothing is left for the queries.
    machine.recorder->onLine = [this](const QString& line) {
        if (line.endsWith(" list --formula"))
            now += 10s;
    };
    auto data = dataManager();
    EXPECT_TRUE(kwtest::runTask(data->reloadServicesData()).isEmpty());
    // The empty result causes the second attempt. Each attempt starts a budget of its own, or the
    // second listing would not be run.
    EXPECT_EQ(machine.recorder->lines(), QStringList({brew + " list --formula", brew + " list --formula"}));

    machine.recorder->onLine = nullptr;
    machine.recorder->clear();
    // None of the wanted formulae is installed, so there is nothing to query, but the empty result
    // still leads to a second listing.
    machine.recorder->answer(brew + " list --formula", "git\nwget\n");
    EXPECT_TRUE(kwtest::runTask(dataManager()->reloadServicesData()).isEmpty());
    EXPECT_EQ(machine.recorder->lines(), QStringList({brew + " list --formula", brew + " list --formula"}));

    machine.recorder->clear();
    // Without Valet the reload returns before it runs any command.
    c->valet->setInstalled(false);
    EXPECT_TRUE(kwtest::runTask(dataManager()->reloadServicesData()).isEmpty());
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

// Runs the real manager through a reload and toggles in each state. The scripted answers stay the
// same throughout, so a toggle does not change what the next query reports.
TEST_F(ServicesTest, TheSharedManagerFillsTheGridAndTogglesWithTheVerbTable)
{
    detect({"redis"});
    machine.recorder->answer(brew + " list --formula", "php\nnginx\ndnsmasq\nredis\n");
    // A name with four parts is not a valid full name, so the lookup is refused on both sides and
    // the queries use --all.
    machine.recorder->answerPrefix(brew + " list --formula --full-name ", {{"bad/too/many/parts"}});
    machine.recorder->answer(rootQuery("--all"), servicesJson({{"php"}, {"nginx", false}, {"dnsmasq", true, "error"}}));
    machine.recorder->answer(userQuery("--all"), servicesJson({{"redis", false}}));

    ServicesManager& manager = ServicesManager::of(c);
    ASSERT_NE(dynamic_cast<ValetServicesManager*>(&manager), nullptr);
    // Before the first reload the rows count as missing, which gives the message for not installed
    // and not the one for loading.
    EXPECT_EQ(manager.statusMessage(), localized("varozu.services.not_installed"));
    int changes = 0;
    QObject::connect(&manager, &ServicesManager::servicesChanged, [&] { ++changes; });
    kwtest::runTask(manager.reloadServicesStatus());
    // The whole reload sends one signal, not one for each row.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(manager.services().size(), 4);
    EXPECT_EQ(manager.statusMessage(), localized("varozu.services.error"));
    EXPECT_EQ(manager.statusColorName(), "StatusColorRed");
    EXPECT_TRUE(manager.hasError());

    QList<KwAlertRequest> alerts;
    // Answers each alert at once with the first button, so a toggle does not wait for a user. It
    // holds a reference to the local alerts and is therefore removed before the test ends.
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& r) {
        alerts << r;
        return KwAlert::firstButton;
    });
    // Clearing the recorder first puts the toggle's own command at index 0, ahead of the queries
    // that follow; the scripted answers are kept. value(0) gives an empty text when no command was
    // run, which the check for an unknown name relies on.
    const auto toggleLine = [&](const QString& name) {
        machine.recorder->clear();
        kwtest::runTask(manager.toggleService(name));
        return machine.recorder->lines().value(0);
    };
    // An active service is stopped, an inactive one started and one in error restarted. The core
    // services go through root, redis does not.
    EXPECT_EQ(toggleLine("php"), brewCommandLine(*c->paths, {"services", "stop", "php"}, true));
    EXPECT_EQ(toggleLine("nginx"), brewCommandLine(*c->paths, {"services", "start", "nginx"}, true));
    EXPECT_EQ(toggleLine("redis"), brewCommandLine(*c->paths, {"services", "start", "redis"}, false));
    // nginx and redis are still reported as stopped after their start, and that alone raises no
    // alert.
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(toggleLine("dnsmasq"), brewCommandLine(*c->paths, {"services", "restart", "dnsmasq"}, true));
    ASSERT_EQ(alerts.size(), 1); // still in error after the restart
    EXPECT_EQ(alerts[0].title, localized("alert.service_error.title").arg("dnsmasq"));
    // The scripted entry has no error_log_path, so the alert uses the text without a log and
    // offers no third button.
    EXPECT_EQ(alerts[0].subtitle, localized("alert.service_error.subtitle.no_error_log").arg("dnsmasq"));
    EXPECT_FALSE(alerts[0].tertiary.has_value());
    EXPECT_EQ(alerts[0].urgency, KwAlertUrgency::bringToFront);

    Log::Capture log;
    // An unknown name runs no command and leaves only a log entry.
    EXPECT_TRUE(toggleLine("nothing").isEmpty());
    EXPECT_TRUE(log.contains("The wrapper for 'nothing' is missing."));
    KwAlert::setPresenterForTesting(nullptr);
}

TEST_F(ServicesTest, TheErrorAlertOffersTheLog)
{
    auto registry = std::make_shared<ServicesRegistry>(c);
    ValetServicesManager manager(c, registry);
    // The entries are put in place directly, so no reload and no scripted answer is needed.
    manager.data->homebrewServices = {
        HomebrewService("nginx", "x", false, true, {}, {}, QStringLiteral("error"), {}, QStringLiteral("/var/log/nginx.log")),
        HomebrewService("redis@7", "x", false, true, {}, {}, QStringLiteral("error"), {}, QStringLiteral("/var/log/redis")),
    };
    // Chooses the third button, the one that leads to the log, and fails the test if an alert
    // comes without it.
    KwAlert::setPresenterForTesting([](const KwAlertRequest& r) {
        EXPECT_TRUE(r.tertiary.has_value());
        return KwAlert::thirdButton;
    });
    kwtest::runTask(manager.presentServiceError("nginx"));
    kwtest::runTask(manager.presentServiceError("redis@7")); // no formula of that name: found by the entry's
    kwtest::runTask(manager.presentServiceError("dnsmasq")); // no entry: nothing
    KwAlert::setPresenterForTesting(nullptr);
    // The nginx.log file is opened, while the redis path is only shown in the file manager.
    EXPECT_EQ(machine.ui->calls, QStringList({"open /var/log/nginx.log"}));
    ASSERT_EQ(machine.ui->revealed.size(), 1);
    EXPECT_EQ(machine.ui->revealed[0].toLocalFile(), "/var/log/redis");
}

// The rows may change only after the task has ended, so spinUntil waits for them and the
// expectation after it states the result again.
TEST_F(ServicesTest, TheFixedManagerAnswersWithItsStatusAndFlipsOnToggle)
{
    using S = Service::Status;
    FakeServicesManager manager(c, std::make_shared<ServicesRegistry>(c), {"php", "nginx", "dnsmasq"}, S::missing);
    const auto statuses = [&] {
        QList<S> result;
        for (const Service& s : manager.services())
            result << s.status;
        return result;
    };
    EXPECT_EQ(statuses(), QList<S>({S::missing, S::missing, S::missing}));
    // A reload turns the missing rows of the start into inactive ones.
    kwtest::runTask(manager.reloadServicesStatus());
    kwtest::spinUntil([&] { return statuses() == QList<S>({S::inactive, S::inactive, S::inactive}); });
    EXPECT_EQ(statuses(), QList<S>({S::inactive, S::inactive, S::inactive}));

    manager.setServices({Service{manager.formulae()[0], std::nullopt, S::active},
                         Service{manager.formulae()[1], std::nullopt, S::error},
                         Service{manager.formulae()[2], std::nullopt, S::missing}});
    // Toggling takes nginx from error to active and leaves php alone. dnsmasq was not toggled, yet
    // it goes from missing to inactive and gains a service name.
    kwtest::runTask(manager.toggleService("nginx"));
    kwtest::spinUntil([&] { return statuses() == QList<S>({S::active, S::active, S::inactive}); });
    EXPECT_EQ(statuses(), QList<S>({S::active, S::active, S::inactive}));
    EXPECT_EQ(manager.services()[2].serviceName, QStringLiteral("dnsmasq"));

    // The status is read at the next reload, so it can be changed on a living manager.
    manager.fixedStatus = S::error;
    kwtest::runTask(manager.reloadServicesStatus());
    kwtest::spinUntil([&] { return manager.hasError(); });
    EXPECT_TRUE(manager.hasError());
    // The fake manager works without running a single command.
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

namespace {

// The two readings of Homebrew's listings as they were made with expressions.
std::optional<QStringList> installedListWithTheExpression(const QString& out)
{
    // In this syntax $ also matches before a final line break, but the lines were split at line
    // breaks, so none is left in them.
    static const QRegularExpression formulaLine(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9@+_.-]*$"));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Output of nothing but line breaks gives no value, not an empty list.
    if (lines.isEmpty())
        return std::nullopt;
    for (const QString& line : lines)
        if (!formulaLine.match(line).hasMatch())
            return std::nullopt;
    return lines;
}

// Names may share a line here. A name has no slash or exactly two, and @ and + are allowed only in
// its last part: a/b, a/b/c/d and a/b@/c are refused, and one refused name refuses the whole
// output. Empty output gives an empty list, unlike the reading above.
std::optional<QStringList> fullNameListWithTheExpressions(const QString& out)
{
    static const QRegularExpression fullNameToken(QStringLiteral(
        "^(?:[a-zA-Z0-9][a-zA-Z0-9_.-]*/[a-zA-Z0-9][a-zA-Z0-9_.-]*/)?[a-zA-Z0-9][a-zA-Z0-9@+_.-]*$"));
    // Without the Unicode option \s covers only ASCII white space, so a no-break space stays in
    // its token and gets it refused.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = out.split(blanks, Qt::SkipEmptyParts);
    for (const QString& token : tokens)
        if (!fullNameToken.match(token).hasMatch())
            return std::nullopt;
    return tokens;
}

// Gives the reader the one-argument shape that the table's function pointers need, with the second
// text left empty.
std::optional<QStringList> installedListByHand(const QString& out)
{
    return ValetServicesDataManager::installedList(out, QString());
}

// An empty list does not count as accepted, although blank text gives one in the full-name
// reading.
bool listed(const std::optional<QStringList>& names)
{
    return names && !names->isEmpty();
}

// A reader and the expression-based reading it must agree with on the same text.
struct ListingReading
{
    const char* what;
    std::optional<QStringList> (*ours)(const QString&);
    std::optional<QStringList> (*reference)(const QString&);
};

const ListingReading listingReadings[] = {
    {"installed list", installedListByHand, installedListWithTheExpression},
    {"full names", ValetServicesDataManager::fullNameList, fullNameListWithTheExpressions},
};

// Accepted names stand next to near misses: c++ and x- are fine, but -x and @x are not, because a
// name starts with a letter or digit. A blank line as in a\n\nb is skipped, not refused.
const QStringList listingExamples{
    "dnsmasq\nnginx\nphp\n", "mysql mysql@8.0\n", "shivammathur/php/php@8.3 nginx", "a/b/c\td/e/f", "x/y/z@1",
    "a/b", "a/b/c/d", "/b/c", "a//c", "a/b/", "a/b@/c", "a+b/c/d", "c++", "-x", "x-", "@x", "a\n\nb", "a\n\n",
    "\n", "  ", "a\\b"};

} // namespace

TEST(HomebrewListingReaders, ReadAwkwardListingsAsTheExpressionsDid)
{
    using namespace kwtest::agreement;
    // The examples are joined by pairs of text that put slashes, name parts and line breaks next
    // to each other, which is where the readers have to decide.
    const QStringList outputs =
        trickyVariants(listingExamples) +
        everyUnitBetween(
            {{"", ""}, {"a", "b"}, {"a", ""}, {"a/b", "c/d"}, {"a/b/c", "d"}, {"a/", "/c"}, {"a", "\n"}});
    for (const ListingReading& reading : listingReadings) {
        // Names the reader in a failure message, since both run through the same expectation.
        SCOPED_TRACE(reading.what);
        expectAgreement(outputs, reading.ours, reading.reference, listed);
    }
}

TEST(HomebrewListingReaders, ReadSeededRandomListingsAsTheExpressionsDid)
{
    using namespace kwtest::agreement;
    // The line break is listed twice to raise its share. Vertical tab and form feed separate names
    // in the full-name reading but spoil a line in the installed list, so the two readings part
    // there.
    QStringList pieces{"a", "Z", "0", "@", "+", "_", ".", "-", "/", " ", "\t", "\n", "\n", "\r",
                       units({0x0B}), units({0x0C}), "php@8.2", "shivammathur/php/", "homebrew/core/"};
    pieces << awkwardPieces();
    const QStringList outputs = randomTexts(20240616, 30000, pieces, 8, listingExamples);
    for (const ListingReading& reading : listingReadings) {
        SCOPED_TRACE(reading.what);
        const int accepted = expectAgreement(outputs, reading.ours, reading.reference, listed);
        // More than one text in twenty must be accepted. Otherwise the readers could agree merely
        // by refusing nearly everything.
        EXPECT_GT(accepted, outputs.size() / 20);
    }
}
