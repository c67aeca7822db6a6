#include "StartupFixture.h"


using namespace kwtest;


class DemoMachineStart : public StartupFixture
{
};

TEST_F(DemoMachineStart, TheDemoMachineAnswersEveryLineOfTheChecksAndTheLaunch)
{
    for (const int launches : {3, 0}) { // a later launch, then the very first one with its probes
        configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), launches);
        TestableConfigurationLoader::apply(configuration, *container);
        auto recorder = std::make_shared<ForwardingShell>(container->shell);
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
