// A quit (the tray's Quit, Ctrl+Q, SIGTERM, the end of the session: all ask through
// QCoreApplication::quit()) that comes while a PHP switch has unlinked versions but not yet linked
// the chosen one waits until it has, and one that comes while a php.ini change is being written
// waits for the write; the log says what it waits for.
#include "PhpTestSupport.h"
#include "SwitchMachine.h"

#include "core/Log.h"
#include "core/process/QuitHold.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "support/QuitCounter.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QObject>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

using kwtest::SwitchMachine;

namespace {

using kwtest::QuitCounter;

// Lets the shell's lines end one at a time, as the test allows: line n (counted from 0 in the
// order they start) ends only once more than n lines are allowed.
class Gate : public QObject
{
    Q_OBJECT
public:
    void allow(int count)
    {
        allowed = count;
        Q_EMIT changed();
    }
    int allowed = 0;
Q_SIGNALS:
    void changed();
};

class GatedShell : public ShellProtocol
{
public:
    GatedShell(std::shared_ptr<ShellProtocol> inner, Gate* gate) : m_inner(std::move(inner)), m_gate(gate) {}
    QString PATH() override { return m_inner->PATH(); }
    QHash<QString, QString> exports() const override { return m_inner->exports(); }
    void setExports(const QHash<QString, QString>& exports) override { m_inner->setExports(exports); }
    ShellOutput sync(const QString& line) override { return m_inner->sync(line); }
    QCoro::Task<ShellOutput> pipe(QString line) override { return gated(std::move(line)); }
    QCoro::Task<ShellOutput> pipe(QString line, Seconds) override { return gated(std::move(line)); }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler handler, Seconds timeout) override
    {
        return m_inner->attach(std::move(line), std::move(handler), timeout);
    }
    QCoro::Task<> reloadEnvPath() override { return m_inner->reloadEnvPath(); }

    QStringList started;
    QStringList ended;

private:
    QCoro::Task<ShellOutput> gated(QString line)
    {
        const int number = int(started.size());
        started << line;
        while (m_gate->allowed <= number)
            co_await qCoro(m_gate, &Gate::changed);
        ShellOutput output = co_await m_inner->pipe(line);
        ended << line;
        co_return output;
    }
    std::shared_ptr<ShellProtocol> m_inner;
    Gate* m_gate;
};

QCoro::Task<> switchTo(std::shared_ptr<InternalSwitcher> switcher, QString version, std::shared_ptr<bool> done)
{
    co_await switcher->performSwitch(version);
    *done = true;
}

struct SwitchOnTheDoubles
{
    SwitchOnTheDoubles()
    {
        machine.detect({QStringLiteral("8.3"), QStringLiteral("8.2")});
        machine.valet(4);
        shell = std::make_shared<GatedShell>(machine.container->shell, &gate);
        machine.container->shell = shell;
    }
    QString link() const { return machine.brewLine({"link", "php@8.2", "--overwrite", "--force"}); }
    QString start() const { return machine.brewLine({"services", "start", "php@8.2"}, true); }
    SwitchMachine machine;
    Gate gate;
    std::shared_ptr<GatedShell> shell;
};

} // namespace

TEST(QuitWaits, AQuitDuringEachStepOfASwitchWaitsUntilTheChosenVersionIsLinked)
{
    // The steps of the switch, as the shell sees them: every version's unlink and service stop,
    // the link, the service start, nginx's restart.
    QStringList steps;
    qsizetype link = -1;
    qsizetype started = -1; // the chosen version linked and started
    {
        SwitchOnTheDoubles whole;
        whole.gate.allow(std::numeric_limits<int>::max());
        whole.machine.switchTo(QStringLiteral("8.2"));
        steps = whole.shell->ended;
        link = steps.indexOf(whole.link());
        started = steps.indexOf(whole.start());
    }
    ASSERT_GE(link, 4) << steps.join('\n').toStdString();
    ASSERT_EQ(started, link + 1) << steps.join('\n').toStdString();
    ASSERT_GT(steps.size(), started + 1) << "the steps after the start: " << steps.join('\n').toStdString();

    for (int step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(QStringLiteral("a quit while `%1` runs").arg(steps[step]).toStdString());
        SwitchOnTheDoubles s;
        QuitCounter counter([&s] { return s.shell->ended.join(QLatin1Char('\n')); });
        kwtest::InfoLog log;
        QList<QStringList> told; // what the user is told while the quit waits
        QuitHold::setAnnouncer([&told](const QStringList& reasons) { told << reasons; });
        const auto quiet = qScopeGuard([] { QuitHold::setAnnouncer({}); });
        s.gate.allow(step);
        auto switcher = std::make_shared<InternalSwitcher>(s.machine.container.get());
        auto done = std::make_shared<bool>(false);
        switchTo(switcher, QStringLiteral("8.2"), done);
        ASSERT_TRUE(kwtest::spinUntil([&] { return s.shell->started.size() > step; }));

        QuitCounter::quit();
        if (step <= started) {
            // Unlinked, not yet linked and started: the quit waits, and says what for.
            EXPECT_EQ(counter.quits, 0);
            EXPECT_TRUE(log.contains(QStringLiteral("Quitting once the switch to PHP 8.2 has linked it.")))
                << log.lines().join('\n').toStdString();
            EXPECT_EQ(told, QList<QStringList>{{QStringLiteral("the switch to PHP 8.2 has linked it")}});
        } else {
            EXPECT_EQ(counter.quits, 1) << "the version is linked: nothing to wait for";
            EXPECT_TRUE(told.isEmpty());
        }
        s.gate.allow(std::numeric_limits<int>::max());
        ASSERT_TRUE(kwtest::spinUntil([&] { return *done; }));
        EXPECT_TRUE(kwtest::spinUntil([&] { return counter.quits == 1; })) << counter.quits;
        kwtest::spinFor(20); // a second quit would come through the event loop
        EXPECT_EQ(counter.quits, 1);
        // When the quit went through, the chosen version had been linked and started.
        const QStringList endedAtQuit = counter.stateAtQuit.split(QLatin1Char('\n'));
        EXPECT_TRUE(endedAtQuit.contains(s.link()) && endedAtQuit.contains(s.start())) << counter.stateAtQuit.toStdString();
    }
}

TEST(QuitWaits, AQuitRightAfterAnExtensionOrALimitChangeWaitsForItsWrite)
{
    phptest::DiskFixture disk;
    const QString path = disk.write("php.ini", "[PHP]\nmemory_limit = 128M\nextension=\"xdebug.so\"\n");
    auto file = std::make_shared<PhpConfigurationFile>(disk.container.get(),
                                                        *PhpConfigurationFile::fromFilePath(disk.container.get(), path));
    std::shared_ptr<PhpExtension> xdebug;
    for (const auto& extension : file->extensions)
        if (extension->name == QStringLiteral("xdebug"))
            xdebug = extension;
    ASSERT_TRUE(xdebug);

    QuitCounter counter([&path] { return QString::fromUtf8(phptest::DiskFixture::read(path)); });
    kwtest::InfoLog log;
    auto toggled = std::make_shared<bool>(false);
    QCoro::connect(xdebug->toggle(), &counter, [toggled](bool) { *toggled = true; });
    QuitCounter::quit();
    EXPECT_EQ(counter.quits, 0) << "the quit went through before the extension's line was written";
    EXPECT_TRUE(log.contains(QStringLiteral("Quitting once the change to php.ini is written.")))
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(kwtest::spinUntil([&] { return counter.quits == 1; }));
    EXPECT_TRUE(counter.stateAtQuit.contains(QStringLiteral("; extension=\"xdebug.so\""))) << counter.stateAtQuit.toStdString();
    ASSERT_TRUE(kwtest::spinUntil([&] { return *toggled; }));

    counter.quits = 0;
    bool replaced = false;
    QCoro::connect(file->replace(QStringLiteral("memory_limit"), QStringLiteral("512M")), &counter,
                   [&replaced] { replaced = true; });
    QuitCounter::quit();
    EXPECT_EQ(counter.quits, 0) << "the quit went through before the limit was written";
    ASSERT_TRUE(kwtest::spinUntil([&] { return counter.quits == 1; }, 60000));
    EXPECT_TRUE(counter.stateAtQuit.contains(QStringLiteral("memory_limit = 512M"))) << counter.stateAtQuit.toStdString();
    ASSERT_TRUE(kwtest::spinUntil([&] { return replaced; }, 60000));
}

#include "QuitWaitsTest.moc"
