#include "StartupFixture.h"

#include "core/process/ShellProtocol.h"
#include "core/testing/TestableShell.h"

using namespace kwtest;

namespace {

// Passes every line on and notes those the scripted machine had no answer for.
class UnansweredLines : public ShellProtocol
{
public:
    explicit UnansweredLines(std::shared_ptr<ShellProtocol> inner) : m_inner(std::move(inner)) {}
    QStringList unanswered;
    QStringList ran;

    QString PATH() override { return m_inner->PATH(); }
    QHash<QString, QString> exports() const override { return m_inner->exports(); }
    void setExports(const QHash<QString, QString>& exports) override { m_inner->setExports(exports); }
    ShellOutput sync(const QString& line) override { return note(line, m_inner->sync(line)); }
    QCoro::Task<ShellOutput> pipe(QString line) override
    {
        const QString copy = line;
        const ShellOutput output = co_await m_inner->pipe(std::move(line));
        co_return note(copy, output);
    }
    QCoro::Task<ShellOutput> pipe(QString line, double timeout) override
    {
        const QString copy = line;
        const ShellOutput output = co_await m_inner->pipe(std::move(line), timeout);
        co_return note(copy, output);
    }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, double timeout) override
    {
        const QString copy = line;
        const ShellRun run = co_await m_inner->attach(std::move(line), std::move(handler), timeout);
        note(copy, run.output);
        co_return run;
    }
    QCoro::Task<> reloadEnvPath() override { return m_inner->reloadEnvPath(); }

private:
    ShellOutput note(const QString& line, const ShellOutput& output)
    {
        ran << line;
        if (output.err == TestableShell::noExpectedOutput)
            unanswered << line;
        return output;
    }
    std::shared_ptr<ShellProtocol> m_inner;
};

} // namespace

class DemoMachineStart : public StartupFixture
{
};

TEST_F(DemoMachineStart, TheDemoMachineAnswersEveryLineOfTheChecksAndTheLaunch)
{
    for (const int launches : {3, 0}) { // a later launch, then the very first one with its probes
        configuration.internalStatsOverrides.insert(QStringLiteral("times_launched"), launches);
        TestableConfigurationLoader::apply(configuration, *container);
        auto recorder = std::make_shared<UnansweredLines>(container->shell);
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
