// The real shell runner against fake `brew` and `sudo` executables in a temporary Homebrew
// prefix: they record their arguments and print fixture output, so the exact lines, their
// order and the time-out's effect on real processes are checked.
#include "core/process/BrewRunner.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/process/RealShell.h"
#include "core/testing/TestableFileSystem.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "homebrew/BrewCommand.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesDataManager.h"
#include "homebrew/ValetServicesManager.h"
#include "HomebrewMachine.h"
#include "php/installations/PhpEnvironments.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "valet/Valet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for brew. It logs its arguments first, then matches them as one string, so a different
// order or an extra word falls through to a silent success. The full-name query returns the names
// it was given after shifting off the three leading words. The slow install starts a background
// sleep and waits for it, which gives two processes with recorded pids: ending only the shell
// would leave the sleep running.
const char* fakeBrew = R"(#!/bin/sh
echo "brew $*" >> "@LOG@"
case "$*" in
  "list --formula") printf 'php\nnginx\ndnsmasq\nredis\n' ;;
  "list --formula --full-name"*) shift 3; for n in "$@"; do echo "$n"; done ;;
  "services info dnsmasq nginx php --json")
    echo '[{"name":"php","service_name":"p","running":true,"loaded":true},{"name":"nginx","service_name":"n","running":true,"loaded":true},{"name":"dnsmasq","service_name":"d","running":false,"loaded":true}]' ;;
  "services info redis --json") echo '[{"name":"redis","service_name":"r","running":true,"loaded":true}]' ;;
  "install xdebug@8.3 --force") echo "no-ask=$HOMEBREW_NO_ASK" >> "@LOG@"; echo "==> Installing xdebug@8.3" ;;
  "install slow@8.3 --force") sleep 30 & echo $! > "@DIR@/child.pid"; echo $$ > "@DIR@/self.pid"; wait ;;
esac
exit 0
)";

// Logs the call, drops an optional -n and replaces itself with the given command under the same
// user. One sudo call therefore leaves two log lines, first sudo and then brew.
const char* fakeSudo = R"(#!/bin/sh
echo "sudo $*" >> "@LOG@"
[ "$1" = "-n" ] && shift
exec "$@"
)";

struct FakeHomebrewTest : ::testing::Test
{
    // Declared first and so destroyed last, which keeps the scripts and the log on disk while the
    // other members are torn down.
    QTemporaryDir prefix;
    std::shared_ptr<Container> container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    std::unique_ptr<App::ScopedContainer> scope;
    std::unique_ptr<UserDefaults::Scoped> defaults;
    QString log;

    void SetUp() override
    {
        // The log path has to be known before the scripts are written, because write() puts it
        // into their text.
        log = prefix.filePath("calls.log");
        QDir(prefix.path()).mkpath("bin");
        write("bin/brew", fakeBrew);
        write("bin/sudo", fakeSudo);
        container->homebrewPrefixOverride = prefix.path();
        container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
        // The prefix override is set before the paths are built, and the paths before the shell,
        // which takes its bin folder from them. That folder is where the fake executables lie.
        container->paths = std::make_shared<Paths>(container.get());
        container->shell = std::make_shared<RealShell>(container->paths->binPath(), QStringLiteral("/bin/sh"));
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        // In-memory defaults are in force before the preferences are created, so the set() below
        // does not touch the user's own settings.
        defaults = std::make_unique<UserDefaults::Scoped>(std::make_shared<UserDefaultsInMemory>());
        container->preferences = std::make_shared<Preferences>(container.get());
        container->preferences->set(PreferenceName::hideAutoDetectedServicesInMenu, false, false);
        container->valet = std::make_shared<Valet>(container.get());
        container->valet->setInstalled(true);
        scope = std::make_unique<App::ScopedContainer>(container);
    }
    void TearDown() override
    {
        // The services and the time-outs outlive a single test, so both are reset here or the
        // one-second limit would reach later tests.
        kwtest::resetHomebrewServices(*container);
        BrewCommandTimeouts::setForTesting(-1s, -1s);
    }
    void write(const QString& name, QString text)
    {
        text.replace("@LOG@", log).replace("@DIR@", prefix.path());
        QFile file(prefix.filePath(name));
        // A failed assertion leaves only this helper, and SetUp goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // The file is closed before it is made executable, since Linux refuses to run a program
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Returns the logged lines in the order they were written. No log file means that nothing was
    // called, so the list is empty.
    QStringList calls()
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(FakeHomebrewTest, TheServicesQueryAsksRootAndUserForTheirOwnFormulae)
{
    // redis is added before the reload so that it is queried along with the three fixed services.
    AutoDetectableServices::of(container.get()).foundServices.insert({"redis"});
    ServicesManager& manager = ServicesManager::of(container.get());
    kwtest::runTask(manager.reloadServicesStatus());

    const QStringList seen = calls();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), "brew list --formula");
    // This keeps the full-name lookup and the root query, which shows up twice because sudo passes
    // it on to brew. redis is asked for as the user only, without a sudo line. With the first
    // listing that makes 1 + 3 + 2 = 6 calls, and the order between the two groups is left open.
    const QStringList root = seen.filter(QRegularExpression("dnsmasq nginx php"));
    EXPECT_EQ(root, QStringList({"brew list --formula --full-name dnsmasq nginx php",
                                 "sudo -n " + container->paths->brew() + " services info dnsmasq nginx php --json",
                                 "brew services info dnsmasq nginx php --json"}));
    EXPECT_EQ(seen.filter("redis"),
              QStringList({"brew list --formula --full-name redis", "brew services info redis --json"}));
    EXPECT_EQ(seen.size(), 6);

    QStringList rows;
    for (const Service& s : manager.services())
        rows << s.name() + "=" + Service::rawValue(s.status);
    // dnsmasq is loaded but not running, which makes it inactive, and that one service is enough
    // to turn the overall colour red.
    EXPECT_EQ(rows, QStringList({"php=active", "nginx=active", "dnsmasq=inactive", "redis=active"}));
    EXPECT_EQ(manager.statusColorName(), "StatusColorRed");
}

TEST_F(FakeHomebrewTest, ARestartRunsUnderSudo)
{
    const QStringList arguments{"services", "restart", "dnsmasq"};
    // The last argument asks for sudo. Unlike the status query, this call carries no -n.
    kwtest::runTask(brew(container.get(), arguments, true));
    EXPECT_EQ(calls(), QStringList({"sudo " + container->paths->brew() + " services restart dnsmasq",
                                    "brew services restart dnsmasq"}));
}

TEST_F(FakeHomebrewTest, AnExtensionInstallRunsItsLinesWithTheExports)
{
    QList<BrewCommandProgress> progress;
    InstallPhpExtensionCommand command(container.get(), {{"xdebug", "8.3"}});
    kwtest::runTask(command.execute(container->shell.get(), [&](const BrewCommandProgress& p) { progress << p; }));
    // The no-ask line is written by the fake install itself, so it proves that the exported
    // variable reaches the brew process. The help query prints nothing here, and no trust command
    // follows it. The restart comes last, after the install has ended.
    EXPECT_EQ(calls(), QStringList({"brew tap mirelkin/php", "brew tap mirelkin/extensions", "brew help trust",
                                    "brew install xdebug@8.3 --force", "no-ask=true",
                                    "sudo " + container->paths->brew() + " services restart php@8.3",
                                    "brew services restart php@8.3"}));
    QList<double> values;
    for (const auto& p : progress)
        values << p.value;
    EXPECT_EQ(values, QList<double>({0.2, 0.6, 0.95, 1.0}));
}

TEST_F(FakeHomebrewTest, ATimeOutEndsTheWholeProcessGroupAndIsAnError)
{
    // One second is far below the 30 seconds of the fake install, so the limit ends the command
    // and not the sleep.
    BrewCommandTimeouts::setForTesting(1s, 1s);
    InstallPhpExtensionCommand command(container.get(), {{"slow", "8.3"}});
    try {
        kwtest::runTask(command.execute(container->shell.get(), {}));
        // Reached only if execute() returns normally, which would hide the time-out from the
        // caller.
        FAIL() << "a time-out must not pass for success";
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, "The command timed out after 1 seconds.");
        EXPECT_EQ(e.log.last(), "Terminated after timeout (>1 seconds) as decided by Karstwell.");
    }
    // The first pid is the script's shell and the second its background sleep. Both must be above
    // zero before waiting for them proves anything.
    const qint64 self = kwtest::readPid(prefix.filePath("self.pid"));
    const qint64 child = kwtest::readPid(prefix.filePath("child.pid"));
    ASSERT_GT(self, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(kwtest::waitUntilGone(self));
    EXPECT_TRUE(kwtest::waitUntilGone(child));
    // The error stops the remaining steps, so PHP is not restarted after an unfinished install.
    EXPECT_FALSE(calls().join('\n').contains("services restart"));
}
