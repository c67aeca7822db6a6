// The extension and version managers' operations against the shell double.
#include "../homebrew/HomebrewMachine.h"

#include "core/process/ShellQuote.h"
#include "core/settings/Localization.h"
#include "core/settings/ReleaseStatus.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "windows/extensions/PhpExtensionManagerModel.h"
#include "support/FakeBrewFormulaeHandler.h"
#include "windows/versions/PhpVersionManagerModel.h"
#include "windows/versions/PhpVersionManagerWindowController.h"

#include "core/files/Paths.h"
#include "core/process/CommandProtocol.h"
#include "php/formula/HomebrewPackage.h"
#include "php/installations/PhpEnvironments.h"

#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The tap is read on the pool; let a model's loads end before the machine goes away.
void settle(const PhpExtensionManagerModel& model)
{
    kwtest::spinUntil([&] { return !model.manager.isLoading(); }, 30000);
    kwtest::spinFor(20);
}

struct Managers : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    QList<windows::AlertRequest> alerts;
    windows::AlertPresenter record = [this](const windows::AlertRequest& a) { alerts << a; };
    std::unique_ptr<PhpVersionManagerModel> versionsModel;

    // The version manager over the ten sample formulae, its alerts recorded.
    PhpVersionManagerModel& sampleVersions()
    {
        auto list = std::make_shared<BrewFormulaeObservable>();
        versionsModel = std::make_unique<PhpVersionManagerModel>(
            machine.container.get(), list,
            std::make_unique<FakeBrewFormulaeHandler>(machine.container.get(), list));
        versionsModel->presentAlert = record;
        return *versionsModel;
    }
};

// Answers the linked php-config with a version and counts its runs, and those on the main thread.
class LinkedPhpConfig : public CommandProtocol
{
public:
    explicit LinkedPhpConfig(QString path) : m_path(std::move(path)) {}
    QString execute(const QString& path, const QStringList& arguments, bool, bool) override
    {
        if (path != m_path || arguments != QStringList{QStringLiteral("--version")})
            return {};
        ++runs;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onMainThread;
        return QStringLiteral("8.1.17\n");
    }
    std::atomic<int> runs{0};
    std::atomic<int> onMainThread{0};

private:
    QString m_path;
};

QString statusOf(const PhpVersionManagerView& view, const QString& formula)
{
    for (QWidget* row : view.rows())
        if (row->objectName() == QStringLiteral("formula:") + formula)
            return row->findChild<QLabel*>(QStringLiteral("status"))->text();
    return QString();
}

TEST_F(Managers, TheVersionRowsReadTheLinkedVersionOncePerRenderAndNeverOnTheMainThread)
{
    auto command = std::make_shared<LinkedPhpConfig>(machine.container->paths->phpConfig());
    machine.container->command = command;
    PhpEnvironments& envs = *machine.container->phpEnvs;
    envs.setHomebrewPackage(std::nullopt);
    envs.setBrewPhpAlias(QStringLiteral("8.3"));
    PhpVersionManagerModel& model = sampleVersions();
    kwtest::runTask(model.handler->refreshPhpVersions(false));
    envs.setBrewPhpAlias(QStringLiteral("8.3"));
    const QList<BrewPhpFormula> formulae = model.formulae->phpVersions();
    ASSERT_FALSE(formulae.isEmpty());
    const QString automatic = localized(QStringLiteral("varozu.version.automatic_upgrade")).arg(QStringLiteral("8.1"));

    PhpVersionManagerView view(&model);
    // The first rows go up before php-config answered; they follow its answer.
    EXPECT_TRUE(kwtest::spinUntil([&] { return statusOf(view, QStringLiteral("php@8.1")) == automatic; }));
    EXPECT_EQ(model.linkedVersion(), QStringLiteral("8.1"));
    EXPECT_EQ(command->runs, 1);
    for (int i = 0; i < 5; ++i)
        model.formulae->setPhpVersions(formulae);
    EXPECT_TRUE(kwtest::spinUntil([&] { return command->runs == 6; }));
    EXPECT_EQ(model.linkedVersionReads(), 6) << "one read per render, not one per row";
    EXPECT_EQ(command->onMainThread, 0);
    EXPECT_EQ(statusOf(view, QStringLiteral("php@8.1")), automatic);
    EXPECT_NE(statusOf(view, QStringLiteral("php@8.2")), automatic);

    // With Homebrew's package known nothing runs, and the rows show its version at once.
    HomebrewPackage package;
    package.full_name = QStringLiteral("php");
    package.linked_keg = QStringLiteral("8.2.3");
    envs.setHomebrewPackage(package);
    model.formulae->setPhpVersions(formulae);
    EXPECT_EQ(statusOf(view, QStringLiteral("php@8.2")),
              localized(QStringLiteral("varozu.version.automatic_upgrade")).arg(QStringLiteral("8.2")));
    EXPECT_EQ(command->runs, 6);
}

TEST_F(Managers, AFailedExtensionInstallShowsTheLastTwoLinesWithoutLoginsAndEndsBusy)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpExtensionManagerModel model(machine.container.get());
    model.presentAlert = record;
    EXPECT_EQ(model.manager.phpVersion(), "8.3");
    machine.recorder->answerPrefix(
        "export HOMEBREW",
        {{"==> Fetching xdebug\n", "one\n", "https://jane:secret@example.com/x\n"}, {}, 1});
    BrewPhpExtension xdebug{"xdebug", "8.3", false, {}, {}};
    QList<bool> busy;
    QObject::connect(&model.status, &BusyStatus::changed, &model, [&] { busy << model.status.busy(); });
    kwtest::runTask(model.install(xdebug));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, localized("varozu.failures.install.title"));
    EXPECT_TRUE(alerts[0].description.contains("one"));
    EXPECT_FALSE(alerts[0].description.contains("secret"));
    EXPECT_FALSE(model.status.busy());
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());
    EXPECT_TRUE(busy.contains(true));
    EXPECT_EQ(model.highlightedExtension(), QString("xdebug"));
    // A report of the finished operation arriving late does not raise the overlay again.
    model.progressReceiver()({0.5, "late", "late"});
    EXPECT_FALSE(model.status.busy());
    settle(model);
}

TEST_F(Managers, OperationsAreRefusedWhileThePhpEnvironmentIsBusy)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    machine.container->phpEnvs->setBusy(true);
    PhpExtensionManagerModel extensions(machine.container.get());
    extensions.presentAlert = record;
    machine.recorder->clear();
    kwtest::runTask(extensions.install(BrewPhpExtension{"apcu", "8.3", false, {}, {}}));
    kwtest::runTask(extensions.uninstall(BrewPhpExtension{"apcu", "8.3", true, {}, {}}));
    PhpVersionManagerModel& versions = sampleVersions();
    BrewPhpFormula php82;
    php82.name = "php@8.2";
    php82.displayName = "PHP 8.2";
    php82.installedVersion = "8.2.3";
    kwtest::runTask(versions.install(php82));
    kwtest::runTask(versions.uninstall(php82));
    ASSERT_EQ(alerts.size(), 4);
    for (const auto& a : alerts)
        EXPECT_EQ(a.title, localized("varozu.action_prevented_busy.title"));
    EXPECT_TRUE(machine.recorder->lines().filter("brew").isEmpty());
    settle(extensions);
}

TEST_F(Managers, TheLinkedVersionIsNeverOfferedForRemovalWhateverItsRevision)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 7));
    PhpVersionManagerModel& versions = sampleVersions();
    int confirmations = 0;
    versions.confirm = [&](const windows::ConfirmationRequest&, std::function<void()>) { ++confirmations; };
    BrewPhpFormula linked;
    linked.name = "php";
    linked.displayName = "PHP 8.3";
    linked.installedVersion = "8.3.7_1";
    versions.confirmUninstall(linked);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, localized("varozu.uninstall_prevented.title"));
    EXPECT_EQ(confirmations, 0);
    BrewPhpFormula other = linked;
    other.name = "php@8.2";
    other.installedVersion = "8.2.3";
    versions.confirmUninstall(other);
    EXPECT_EQ(confirmations, 1);
}

TEST_F(Managers, AnExtensionInstallRunsTapsThenTheFormulaAndReloadsTheShownVersion)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpExtensionManagerModel model(machine.container.get());
    model.presentAlert = record;
    settle(model);
    machine.recorder->clear();
    QStringList titles;
    QObject::connect(&model.status, &BusyStatus::changed, &model, [&] {
        if (titles.isEmpty() || titles.last() != model.status.title())
            titles << model.status.title();
    });
    kwtest::runTask(model.install(BrewPhpExtension{"apcu", "8.3", false, {}, {}}));
    EXPECT_TRUE(alerts.isEmpty());
    const QStringList lines = machine.recorder->lines();
    const auto install = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(" install 'apcu@8.3'") || l.contains(" install apcu@8.3");
    });
    ASSERT_NE(install, lines.end()) << lines.join("\n").toStdString();
    EXPECT_LT(lines.indexOf(QRegularExpression(".* tap .*mirelkin/php.*")), install - lines.begin());
    EXPECT_TRUE(titles.contains(localized("varozu.steps.wait")));
    EXPECT_FALSE(model.status.busy());
    EXPECT_EQ(model.manager.phpVersion(), "8.3");
    EXPECT_EQ(model.highlightedExtension(), QString("apcu"));
    settle(model);
}

TEST_F(Managers, VersionOperationsReportProgressAndTheirFailures)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpVersionManagerModel& versions = sampleVersions();
    const auto& list = versions.formulae;
    kwtest::runTask(versions.initialLoad());
    BrewPhpFormula php81 = list->phpVersions()[4];
    ASSERT_EQ(php81.name, "php@8.1");
    QList<bool> busy;
    QObject::connect(&versions.status, &BusyStatus::changed, &versions,
                     [&] { busy << versions.status.busy(); });

    kwtest::runTask(versions.install(php81));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.value(0).description.toStdString();
    EXPECT_TRUE(busy.contains(true));
    EXPECT_FALSE(versions.status.busy());
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());

    machine.recorder->answerPrefix("export HOMEBREW",
                                   {{"==> Installing php@8.1\n", "Error: the last words\n"}, {}, 1});
    kwtest::runTask(versions.install(php81));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, localized("varozu.failures.install.title"));
    EXPECT_TRUE(alerts[0].description.contains("Error: the last words"));
    EXPECT_FALSE(versions.status.busy());
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());
}

TEST_F(Managers, AFailedRemovalNamesTheCommandToRunByHand)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpVersionManagerModel& versions = sampleVersions();
    const auto& list = versions.formulae;
    kwtest::runTask(versions.initialLoad());
    BrewPhpFormula php82 = list->phpVersions()[3];
    ASSERT_EQ(php82.name, "php@8.2");
    machine.recorder->answerPrefix("export HOMEBREW", {{"Error: No such keg\n"}, {}, 1});
    kwtest::runTask(versions.uninstall(php82));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last().title, localized("varozu.failures.uninstall.title"));
    EXPECT_TRUE(alerts.last().description.contains("brew uninstall php@8.2 --force"));
    EXPECT_FALSE(versions.status.busy());
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());
}

TEST_F(Managers, TheInitialLoadWarnsOnceOutdatedAndWhenHomebrewGivesNoUpdates)
{
    const QString brew = shellQuote(machine.brew());
    machine.recorder->answer(brew + " tap", "mirelkin/php\nmirelkin/extensions\n");
    machine.recorder->answerPrefix(brew + " update", {{}, {}, 0, true});
    Brew::of(machine.container.get()).version = VersionNumber(4, 5, 0);
    // Past its date the build is old unless the update check found it the latest; a check not
    // made yet is asked for its answer then.
    struct Case
    {
        QDate today;
        std::optional<bool> newerRelease; // the update check's answer
        bool asks;                         // there is a lookup to ask instead
        QStringList titles;
    };
    const QString old = QStringLiteral("varozu.warnings.outdated.title");
    const QString noUpdates = QStringLiteral("varozu.warnings.outdated_check_failed.title");
    for (const Case& c : {Case{QDate(2026, 11, 29), std::nullopt, false, {noUpdates}},
                          Case{QDate(2026, 11, 30), std::nullopt, false, {old, noUpdates}},
                          Case{QDate(2026, 12, 28), true, false, {old, noUpdates}},
                          Case{QDate(2026, 12, 28), false, false, {noUpdates}},
                          Case{QDate(2026, 12, 28), false, true, {noUpdates}},
                          Case{QDate(2026, 12, 28), true, true, {old, noUpdates}}}) {
        alerts.clear();
        ReleaseStatus::resetForTesting();
        ReleaseStatus::setLookup([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
        if (c.asks)
            ReleaseStatus::setLookup(c.newerRelease == true ? ReleaseStatus::Lookup([]() -> QCoro::Task<std::optional<bool>> { co_return true; })
                                                            : ReleaseStatus::Lookup([]() -> QCoro::Task<std::optional<bool>> { co_return false; }));
        else if (c.newerRelease)
            ReleaseStatus::setNewerReleaseExists(*c.newerRelease);
        auto list = std::make_shared<BrewFormulaeObservable>();
        PhpVersionManagerModel versions(
            machine.container.get(), list,
            std::make_unique<BrewPhpFormulaeHandler>(machine.container.get(), list));
        versions.presentAlert = record;
        versions.initialDelay = 0s;
        versions.now = [c] { return QDateTime(c.today, QTime(0, 0, 1)); };
        kwtest::runTask(versions.initialLoad());
        QStringList titles;
        for (const auto& a : alerts)
            titles << a.title;
        QStringList expected;
        for (const QString& key : c.titles)
            expected << localized(key);
        EXPECT_EQ(titles, expected) << c.today.toString().toStdString();
        EXPECT_FALSE(versions.status.busy());
        EXPECT_EQ(list->phpVersions().size(), 13);
        if (c.asks) {
            EXPECT_EQ(ReleaseStatus::newerReleaseExists(), c.newerRelease) << "the lookup's answer is kept";
        }
    }
    ReleaseStatus::setLookup(nullptr);
    ReleaseStatus::resetForTesting();
}

TEST_F(Managers, TheSampleHandlerFillsTheListWithoutAnyCheck)
{
    PhpVersionManagerModel& versions = sampleVersions();
    const auto& list = versions.formulae;
    EXPECT_TRUE(versions.status.busy());
    kwtest::runTask(versions.initialLoad());
    EXPECT_FALSE(versions.status.busy());
    EXPECT_EQ(list->phpVersions().size(), 10);
    QStringList names;
    for (const auto& f : versions.upgradable())
        names << f.name;
    EXPECT_EQ(names, (QStringList{"php@9.9", "php@8.4", "php", "php@8.2"}));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(Managers, TheSearchIsCaseSensitiveAndInstalledExtensionsComeFirst)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    PhpExtensionManagerModel model(machine.container.get());
    settle(model);
    model.manager.setExtensions(
        {{"apcu", "8.3", false, {}, {}}, {"redis", "8.3", true, {}, {}}, {"xdebug", "8.3", false, {}, {}}});
    QStringList shown;
    for (const auto& e : model.filteredExtensions())
        shown << e.name;
    EXPECT_EQ(shown, (QStringList{"redis", "apcu", "xdebug"}));
    model.setSearchText("X");
    EXPECT_TRUE(model.filteredExtensions().isEmpty());
    model.setSearchText("deb");
    EXPECT_EQ(model.filteredExtensions().size(), 1);
    settle(model);
}

} // namespace

// Homebrew supports tap trust and the PHP taps are installed but not trusted: an install is refused
// before anything is fetched, and both managers show the refusal's own words, which say how to
// trust the taps, not a bare "Homebrew reported:".
TEST_F(Managers, AnUntrustedTapRefusalShowsItsOwnTextAndTheWayToTrustTheTap)
{
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 1));
    const QString brew = shellQuote(machine.container->paths->brew());
    machine.recorder->answer(brew + " help trust", "Usage: brew trust [--tap] tap\nTrust non-official tap\n");
    machine.recorder->answer(brew + " tap", "homebrew/services\nmirelkin/extensions\nmirelkin/php\n");
    machine.recorder->answer(brew + " trust --tap", "homebrew/services\n");
    const QString refusal =
        localized("varozu.steps.untrusted_tap").arg(QStringLiteral("mirelkin/php, mirelkin/extensions"));
    ASSERT_TRUE(refusal.contains("Trust it from the Homebrew warnings")) << refusal.toStdString();
    const auto installed = [&](const QString& formula) {
        for (const QString& line : machine.recorder->lines())
            if (line.contains(" install ") && line.contains(formula))
                return true;
        return false;
    };

    {
        PhpExtensionManagerModel model(machine.container.get());
        model.presentAlert = record;
        settle(model);
        machine.recorder->clear();
        kwtest::runTask(model.install(BrewPhpExtension{"apcu", "8.3", false, {}, {}}));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].title, localized("varozu.failures.install.title"));
        EXPECT_TRUE(alerts[0].description.contains(refusal)) << alerts[0].description.toStdString();
        EXPECT_FALSE(installed("apcu")) << machine.recorder->lines().join("\n").toStdString();
        EXPECT_FALSE(model.status.busy());
        EXPECT_FALSE(machine.container->phpEnvs->isBusy());
        settle(model);
    }

    alerts.clear();
    PhpVersionManagerModel& versions = sampleVersions();
    kwtest::runTask(versions.initialLoad());
    alerts.clear(); // the load's own note about the untrusted taps
    BrewPhpFormula php81 = versions.formulae->phpVersions()[4];
    ASSERT_EQ(php81.name, "php@8.1");
    machine.recorder->clear();
    kwtest::runTask(versions.install(php81));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, localized("varozu.failures.install.title"));
    EXPECT_TRUE(alerts[0].description.contains(refusal)) << alerts[0].description.toStdString();
    EXPECT_FALSE(installed("php@8.1")) << machine.recorder->lines().join("\n").toStdString();
    EXPECT_FALSE(versions.status.busy());
    EXPECT_FALSE(machine.container->phpEnvs->isBusy());
}
