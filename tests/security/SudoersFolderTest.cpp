// The sudoers checks read the machine's own sudoers folder: on a described Linux-layout machine,
// /etc/sudoers.d, so that once `valet trust` has written its fragments there the checks pass and
// the start reaches ready.
#include "../app/StartupFixture.h"

#include "app/StartupAlertViewModel.h"
#include "ui/PrivilegedCommandRunners.h"
#include "ui/RealPrivilegedCommandRunner.h"

#include <QFile>
#include <QTimer>

using namespace kwtest;

namespace {

struct Approving : PrivilegedCommandApprovalPresenting
{
    QStringList lines;
    QCoro::Task<bool> present(PrivilegedCommandReason, QString line) override
    {
        lines << line;
        co_return true;
    }
};

// The start-up alert's fix button pressed for every failed check: the repair runs, then the check
// again. The start goes on either way; the names of the checks the repair made pass, and of those
// it did not.
class FixingStartup : public ScriptedStartup
{
public:
    using ScriptedStartup::ScriptedStartup;
    QStringList fixed;
    QStringList notFixed;
    QCoro::Task<EnvironmentAlertOutcome> presentAlert(EnvironmentCheck check) override
    {
        shown << check;
        const QString name = check.name;
        StartupAlertViewModel model(std::move(check));
        std::optional<EnvironmentAlertOutcome> outcome;
        model.onComplete = [&outcome](EnvironmentAlertOutcome o) { outcome = o; };
        model.startFix();
        while (!outcome && model.state() != StartupAlertViewModel::State::failed) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
        }
        (outcome ? fixed : notFixed) << name;
        co_return EnvironmentAlertOutcome::shouldContinue;
    }
};

class SudoersFolder : public StartupFixture
{
protected:
    SudoersFolder() { StartupAlertViewModel::completionDelay = 0ms; }
    ~SudoersFolder() override { StartupAlertViewModel::completionDelay = 3000ms; }
};

} // namespace

TEST_F(SudoersFolder, OnALinuxLayoutMachineTheTrustRepairsFragmentsAreFoundAndTheStartReachesReady)
{
    // The demo machine with Linux's layout: its sudoers folder is /etc/sudoers.d, where `valet
    // trust` writes; the fragment for Valet is missing.
    QFile demo(TestableConfigurationLoader::demoMachine);
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    QByteArray text = demo.readAll();
    text.replace("/private/etc/sudoers.d/", "/etc/sudoers.d/");
    configuration = TestableConfiguration::fromJsonDocument(text);
    configuration.systemLayout = platform::SystemLayout::gnuLinux;
    removeFile(QStringLiteral("/etc/sudoers.d/valet"));

    TestableConfigurationLoader::apply(configuration, *container);
    EXPECT_EQ(container->systemContext.layout, platform::SystemLayout::gnuLinux);
    auto recorder = std::make_shared<ForwardingShell>(container->shell);
    container->shell = recorder;
    auto approvals = std::make_shared<Approving>();
    container->privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>(container.get(), approvals);
    AppDelegate::connectPhpEnvironments(*container);
    FixingStartup launch(container);
    runTask(launch.run());

    ASSERT_EQ(launch.shown.size(), 1);
    EXPECT_EQ(launch.shown.first().name, QStringLiteral("`/etc/sudoers.d/valet` contains valet"));
    EXPECT_EQ(launch.fixed, QStringList{launch.shown.first().name});
    EXPECT_TRUE(launch.notFixed.isEmpty()) << "the repair wrote the fragment, and the check still failed";
    EXPECT_EQ(approvals->lines.size(), 1);
    EXPECT_TRUE(recorder->ran().contains(QStringLiteral("cat /etc/sudoers.d/valet")));
    EXPECT_FALSE(recorder->ran().join(QLatin1Char('\n')).contains(QStringLiteral("/private/etc")));
    EXPECT_TRUE(App::hasFinishedBooting);
    EXPECT_GE(indexOf(QStringLiteral("Karstwell is ready to serve!")), 0);
    // The log names what happened: a check fixed automatically, not a choice of the user.
    EXPECT_GE(indexOf(QStringLiteral("fixed automatically: `/etc/sudoers.d/valet` contains valet")), 0);
    EXPECT_EQ(indexOf(QStringLiteral("chose to continue")), -1);
}

// A described machine that names its layout keeps it through the document; one that does not is
// a Mac.
TEST(SudoersFolderLayout, TheDescriptionNamesItsLayoutAndAMachineThatDoesNotIsAMac)
{
    TestableConfiguration described = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
    EXPECT_FALSE(described.systemLayout.has_value());
    EXPECT_EQ(platform::sudoersFolder(platform::SystemLayout::macOS), QStringLiteral("/private/etc/sudoers.d"));
    EXPECT_EQ(platform::sudoersFolder(platform::SystemLayout::gnuLinux), QStringLiteral("/etc/sudoers.d"));
    described.systemLayout = platform::SystemLayout::gnuLinux;
    const TestableConfiguration again = TestableConfiguration::fromJsonDocument(described.toJsonDocument());
    EXPECT_EQ(again.systemLayout, platform::SystemLayout::gnuLinux);
    QJsonObject document = described.toJson();
    document.insert(QStringLiteral("systemLayout"), QStringLiteral("windows"));
    EXPECT_THROW(TestableConfiguration::fromJson(document), TestableConfigurationError);
    // This computer's own.
#ifdef Q_OS_MACOS
    EXPECT_EQ(platform::systemLayout(), platform::SystemLayout::macOS);
#else
    EXPECT_EQ(platform::systemLayout(), platform::SystemLayout::gnuLinux);
#endif
}
