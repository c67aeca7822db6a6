#include "StartupFixture.h"


using namespace kwtest;


class DemoMachineStart : public StartupFixture
{
};

TEST_F(DemoMachineStart, TheDemoMachineAnswersEveryLineOfTheChecksAndTheLaunch)
{
    // Each launch's recorder outlives the work the launch left running, and the next launch
    // replaces the machine only once that work has ended.
    std::vector<std::shared_ptr<ForwardingShell>> recorders;
    for (const int launches : {3, 0}) { // a later launch, then the very first one with its probes
        ASSERT_TRUE(kwtest::spinUntil([this] { return launchServices->warningChecksRunning == 0; }));
        configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), launches);
        TestableConfigurationLoader::apply(configuration, *container);
        auto recorder = std::make_shared<ForwardingShell>(container->shell);
        recorders.push_back(recorder);
        container->shell = recorder;
        AppDelegate::connectPhpEnvironments(*container);
        App::hasFinishedBooting = false;
        ScriptedStartup startup(container);
        runTask(startup.run());
        spinFor(10);
        EXPECT_TRUE(App::hasFinishedBooting);
        EXPECT_TRUE(startup.shown.isEmpty()) << "a check failed on the demo machine";
        EXPECT_GT(recorder->ran.size(), 5);
        EXPECT_TRUE(recorder->unanswered.isEmpty()) << qPrintable(recorder->unanswered.join(QLatin1Char('\n')));
        EXPECT_EQ(recorder->ran.contains(QStringLiteral("/usr/bin/xcode-select -p")), launches == 0);
    }
}

// A run still waiting for its answer when its machine is replaced finishes against the machine it
// started on: it reads the answers it was started with, never the freed double.
TEST(DemoMachineShell, ARunOutlivesItsDoubleAndStillGetsItsAnswer)
{
    auto shell = std::make_shared<TestableShell>(
        QHash<QString, BatchFakeShellOutput>{{QStringLiteral("php -v"), BatchFakeShellOutput::instant("PHP 8.4.5\n")}});
    auto pending = std::make_shared<std::optional<ShellOutput>>();
    auto run = [](std::shared_ptr<TestableShell> s, std::shared_ptr<std::optional<ShellOutput>> into) -> QCoro::Task<> {
        QCoro::Task<ShellOutput> piped = s->pipe(QStringLiteral("php -v"));
        s.reset(); // the last owner of the double lets go while the run waits
        *into = co_await std::move(piped);
    };
    QCoro::Task<> task = run(std::move(shell), pending);
    ASSERT_TRUE(kwtest::spinUntil([&] { return pending->has_value(); }));
    EXPECT_EQ((*pending)->out, QStringLiteral("PHP 8.4.5\n"));
}
