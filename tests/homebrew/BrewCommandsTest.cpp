#include "core/process/BrewRunner.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "homebrew/BrewCommand.h"
#include "support/FakeCommand.h"
#include "homebrew/LogRedaction.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "homebrew/ModifyPhpVersionCommand.h"
#include "homebrew/RemovePhpExtensionCommand.h"
#include "homebrew/RemovePhpVersionCommand.h"
#include "HomebrewMachine.h"
#include "php/installations/PhpInstallation.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

using Answer = kwtest::RecordingShell::Answer;

const QString brewPath = "'/opt/homebrew/bin/brew'";
const QString installExports = "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_INSTALL_UPGRADE=true; "
                               "export HOMEBREW_NO_INSTALL_CLEANUP=true; export HOMEBREW_NO_ASK=true; ";
const QString extensionExports = "export HOMEBREW_NO_INSTALL_UPGRADE=true; export HOMEBREW_NO_INSTALL_CLEANUP=true; "
                                 "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_ASK=true; ";

// A command that only runs what a test hands it.
struct LineCommand : BrewCommand
{
    QCoro::Task<> execute(ShellProtocol*, BrewProgressCallback) override { co_return; }
    QString getCommandTitle() const override { return "Title"; }
};

struct BrewCommandsTest : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    Container* c = machine.container.get();
    QList<BrewCommandProgress> progress;
    BrewProgressCallback onProgress = [this](const BrewCommandProgress& p) { progress << p; };

    void SetUp() override { Localization::setTablesForTesting({}); }

    // The Homebrew lines that ran, in order (detection's own probes left out).
    QStringList brewLines() const
    {
        QStringList result;
        for (const QString& line : machine.recorder->lines())
            if (line.contains(brewPath + " ") || line.startsWith("brew "))
                result << line;
        return result;
    }
    QList<double> values() const
    {
        QList<double> result;
        for (const auto& p : progress)
            result << p.value;
        return result;
    }
    void installPhp(const QString& version, const QString& full, bool healthy = true,
                    QList<PhpConfigurationFile::Snapshot> ini = {})
    {
        PhpInstallation::Probe probe;
        probe.versionOutput = full;
        probe.healthOutput = "PHP " + full + " (cli)";
        probe.iniFiles = ini;
        auto install = std::make_shared<PhpInstallation>(c, version, probe);
        install->isHealthy = healthy;
        auto cached = c->phpEnvs->cachedPhpInstallations();
        cached.insert(version, install);
        c->phpEnvs->setCachedPhpInstallations(cached);
    }
    BrewPhpFormula formula(const QString& version, std::optional<QString> installed = {},
                           std::optional<QString> upgrade = {})
    {
        BrewPhpFormula f;
        f.container = c;
        f.name = "mirelkin/php/php@" + version;
        f.displayName = "PHP " + version;
        f.installedVersion = installed;
        f.upgradeVersion = upgrade;
        return f;
    }
    QString restartFpm(const QString& formula) const
    {
        return brewCommandLine(*c->paths, {"services", "restart", formula}, true);
    }
};

} // namespace

TEST(BrewCommandProgress, MapsHomebrewsOutputToSteps)
{
    Localization::setTablesForTesting({});
    const auto step = [](const QString& chunk) { return BrewCommand::progress(chunk); };
    const auto text = [](const char* key) { return localized(QLatin1String(key)); };
    EXPECT_EQ(step("==> Downloading https://ghcr.io/v2/mirelkin/php/manifests/8.3"),
              std::make_pair(0.1, text("varozu.steps.fetching")));
    EXPECT_EQ(step("==> Installing xdebug@8.3"),
              std::make_pair(0.6, text("varozu.steps.installing_package") + "\n(xdebug@8.3)"));
    EXPECT_EQ(step("==> Summary 🍺 /opt/homebrew/Cellar/php/8.4.1"), std::make_pair(0.9, text("varozu.steps.summary")));
    EXPECT_EQ(step("==> Fetching icu4c\n==> Pouring php--8.4.1.arm64.bottle.tar.gz"),
              std::make_pair(0.8, text("varozu.steps.pouring") + "\n(php--8.4.1.arm64.bottle.tar.gz)"));
    EXPECT_EQ(step("==> Pouring"), std::make_pair(0.8, text("varozu.steps.pouring")));
    EXPECT_EQ(step("==> Downloading https://x/y.tar.gz"),
              std::make_pair(0.25, text("varozu.steps.downloading") + "\n(https://x/y.tar.gz)"));
    EXPECT_EQ(step("==> Fetching dependencies"), std::make_pair(0.1, text("varozu.steps.fetching")));
    EXPECT_FALSE(step("Already downloaded").has_value());
    EXPECT_FALSE(step("").has_value());

    BrewCommandLog log;
    QList<BrewCommandProgress> seen;
    BrewCommand::handleOutputLine("", log, [&](const BrewCommandProgress& p) { seen << p; }, "T");
    BrewCommand::handleOutputLine("==> Pouring a", log, [&](const BrewCommandProgress& p) { seen << p; }, "T");
    EXPECT_EQ(log.lines(), QStringList({"==> Pouring a"}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, "T");
}

TEST_F(BrewCommandsTest, RunJudgesByExitStatusAndTimeOut)
{
    LineCommand command;
    machine.recorder->answer("ok", Answer{{}, "Warning: only on standard error", 0});
    kwtest::runTask(command.run(machine.recorder.get(), "ok", onProgress));
    EXPECT_EQ(machine.recorder->timeouts().last(), 900s);

    machine.recorder->answer("fails", Answer{{}, {}, 1});
    try {
        kwtest::runTask(command.run(machine.recorder.get(), "fails", onProgress));
        FAIL();
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, "The command failed to run correctly.");
        EXPECT_TRUE(e.log.isEmpty());
    }

    machine.recorder->answer("hangs", Answer{{"==> Fetching php"}, {}, 0, true});
    Log::Capture log;
    try {
        kwtest::runTask(command.run(machine.recorder.get(), "hangs", onProgress));
        FAIL();
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, "The command timed out after 15 minutes.");
        EXPECT_EQ(e.log, QStringList({"==> Fetching php", "Terminated after timeout (>15 minutes) as decided by Karstwell."}));
    }
    EXPECT_TRUE(log.contains("The `brew` command timed out after 15 minutes: hangs"));
    EXPECT_EQ(values(), QList<double>({0.1}));
}

TEST_F(BrewCommandsTest, TheTapStepTapsButNeverTrusts)
{
    LineCommand command;
    kwtest::runTask(command.tapAndCheckRequiredTaps(machine.container.get(), machine.recorder.get(), onProgress));
    EXPECT_EQ(brewLines(), QStringList({"brew tap mirelkin/php", "brew tap mirelkin/extensions", brewPath + " help trust"}));

    // Trust supported, one tap not trusted: the command stops and says which.
    machine.resetShared();
    machine.recorder->clear();
    machine.recorder->answer(brewPath + " help trust", "Usage: brew trust [--tap] tap");
    machine.recorder->answer(brewPath + " tap", "mirelkin/php\nmirelkin/extensions\n");
    machine.recorder->answer(brewPath + " trust --tap", "Trusted taps:\n  mirelkin/php\n");
    EXPECT_THROW(kwtest::runTask(command.tapAndCheckRequiredTaps(machine.container.get(), machine.recorder.get(), onProgress)), BrewCommandError);
    EXPECT_FALSE(machine.recorder->lines().join('\n').contains("trust --tap mirelkin"));

    machine.recorder->answer("brew tap mirelkin/php", Answer{{}, "Error: no network", 1});
    machine.recorder->clear();
    EXPECT_THROW(kwtest::runTask(command.tapAndCheckRequiredTaps(machine.container.get(), machine.recorder.get(), onProgress)), BrewCommandError);
    EXPECT_EQ(brewLines(), QStringList({"brew tap mirelkin/php"}));
}

TEST_F(BrewCommandsTest, UpdatingMovesThePlainFormulaThenUpgradesTheRest)
{
    c->phpEnvs->setBrewPhpAlias("8.3");
    const QList<BrewPhpFormula> upgrading{formula("8.3", "8.3.10", "8.4.0"), formula("8.2", "8.2.3", "8.2.4")};
    ModifyPhpVersionCommand command(c, "Updating", {}, upgrading, std::nullopt);
    ASSERT_EQ(command.mainFormulaUpgrade()->name, "mirelkin/php/php@8.3");
    kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
    EXPECT_EQ(brewLines().mid(2),
              QStringList({brewPath + " help trust",
                           "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_INSTALL_CLEANUP=true; export "
                           "HOMEBREW_NO_ASK=true; " + brewPath + " upgrade php && " + brewPath + " install 'php@8.3'",
                           installExports + brewPath + " upgrade 'mirelkin/php/php@8.2'"}));
    EXPECT_EQ(values().first(), 0.2);
    EXPECT_EQ(values().mid(values().size() - 2), QList<double>({0.95, 1.0}));
    EXPECT_EQ(progress.last().title, localized("varozu.steps.completed"));
    EXPECT_TRUE(machine.ui->calls.contains("refresh"));
    EXPECT_EQ(machine.ui->calls.last(), "rebuild");

    // A patch upgrade is no main upgrade; an absent upgrade version never is.
    EXPECT_FALSE(ModifyPhpVersionCommand(c, "", {}, {formula("8.2", "8.2.3", "8.2.4"), formula("8.1", "8.1.1")}, {})
                     .mainFormulaUpgrade());
    EXPECT_TRUE(ModifyPhpVersionCommand(c, "", {}, {formula("8.5", "8.5.0-dev", "8.6.0")}, {}).mainFormulaUpgrade());
}

TEST_F(BrewCommandsTest, InstallingAndRepairingAndLinkingBack)
{
    c->phpEnvs->setBrewPhpAlias("8.4");
    installPhp("8.4", "8.4.1", false);
    installPhp("8.2", "8.2.3", false);
    installPhp("8.1", "8.1.30", true);
    ModifyPhpVersionCommand command(c, "Installing", {formula("8.3")}, {}, QString("8.2"));
    // Detection finds nothing on the in-memory disk afterwards, so the linked version is gone;
    // the repair runs before that, over the versions known when it starts.
    c->phpEnvs->setAvailablePhpVersions({"8.4", "8.2"});
    kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
    const QStringList lines = brewLines();
    EXPECT_TRUE(lines.contains(installExports + brewPath + " install 'mirelkin/php/php@8.3' --force"));
    EXPECT_FALSE(lines.join('\n').contains(" reinstall ")) << "the reload before the repair found no broken version";
}

TEST_F(BrewCommandsTest, RepairReinstallsTheBrokenVersionsByTheirFormula)
{
    c->phpEnvs->setBrewPhpAlias("8.4");
    installPhp("8.4", "8.4.1", false);
    installPhp("8.2", "8.2.3", false);
    installPhp("8.1", "8.1.30", true);
    ModifyPhpVersionCommand command(c, "Repairing", {}, {}, std::nullopt);
    kwtest::runTask(command.repairBrokenPackages(onProgress));
    EXPECT_EQ(machine.recorder->lines(),
              QStringList({"    export HOMEBREW_DOWNLOAD_CONCURRENCY=auto;     export HOMEBREW_NO_INSTALL_UPGRADE=true; "
                           "    export HOMEBREW_NO_INSTALL_CLEANUP=true;     export "
                           "HOMEBREW_NO_INSTALLED_DEPENDENTS_CHECK=true;     export HOMEBREW_NO_ASK=true;     " +
                           brewPath + " reinstall 'php@8.2' 'php' --force"}))
;
}

TEST_F(BrewCommandsTest, AFailingLineStopsTheCommandBeforeTheCompletion)
{
    machine.recorder->answer(installExports + brewPath + " install 'mirelkin/php/php@8.3' --force",
                             Answer{{"==> Installing php@8.3"}, "Error: it broke", 1});
    ModifyPhpVersionCommand command(c, "Installing", {formula("8.3")}, {}, QString("8.2"));
    EXPECT_THROW(kwtest::runTask(command.execute(machine.recorder.get(), onProgress)), BrewCommandError);
    EXPECT_EQ(values(), QList<double>({0.2, 0.6}));
    EXPECT_TRUE(machine.ui->calls.isEmpty());

    BrewPhpFormula bad = formula("8.3");
    bad.name = "php@8.3; rm -rf ~";
    machine.recorder->clear();
    EXPECT_THROW(kwtest::runTask(ModifyPhpVersionCommand(c, "", {bad}, {}, {}).execute(machine.recorder.get(), onProgress)),
                 BrewCommandError);
    EXPECT_TRUE(machine.recorder->lines().isEmpty());
}

TEST_F(BrewCommandsTest, RemovingAVersion)
{
    RemovePhpVersionCommand command(c, "mirelkin/php/php@8.2");
    EXPECT_EQ(command.version, "8.2");
    EXPECT_EQ(RemovePhpVersionCommand(c, "mirelkin/php/php").version, "php");
    const QString line = installExports + brewPath + " remove 'mirelkin/php/php@8.2' --force --ignore-dependencies";
    kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
    EXPECT_EQ(brewLines(), QStringList({line}));
    EXPECT_EQ(machine.recorder->timeouts()[machine.recorder->lines().indexOf(line)], 300s);
    EXPECT_EQ(values(), QList<double>({0.2, 0.95, 1.0}));
    EXPECT_EQ(machine.ui->calls, QStringList({"refresh"})); // nothing was linked before

    progress.clear();
    machine.recorder->answer(line, Answer{{"Error: php@8.2 is not installed"}, {}, 1});
    try {
        kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
        FAIL();
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, "The command failed to run correctly.");
        EXPECT_EQ(e.log, QStringList({"Error: php@8.2 is not installed"}));
    }
    machine.recorder->answer(line, Answer{{}, {}, 0, true});
    try {
        kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
        FAIL();
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, "The command timed out after 5 minutes.");
        EXPECT_EQ(e.log.last(), "Terminated after timeout (>5 minutes) as decided by Karstwell.");
    }
    EXPECT_EQ(values(), QList<double>({0.2, 0.2}));
}

TEST_F(BrewCommandsTest, RemovalLinksAnotherVersionWhenTheLinkedOneIsGone)
{
    installPhp("8.3", "8.3.10");
    c->phpEnvs->setAvailablePhpVersions({"8.3"});
    c->phpEnvs->setBrewPhpAlias("8.3");
    kwtest::runTask(relinkAfterCommand(c, QString("8.2")));
    kwtest::runTask(relinkAfterCommand(c, QString("8.3")));
    EXPECT_EQ(machine.ui->calls, QStringList({"switch 8.3 silently", "switch 8.3 silently"}));
}

TEST_F(BrewCommandsTest, InstallingExtensions)
{
    InstallPhpExtensionCommand command(c, {{"xdebug", "8.3"}, {"apcu", "8.3"}});
    EXPECT_EQ(command.getCommandTitle(), localized("varozu.steps.installing").arg("xdebug, apcu"));
    kwtest::runTask(command.execute(machine.recorder.get(), onProgress));
    const QStringList lines = brewLines();
    EXPECT_EQ(lines.mid(3), QStringList({extensionExports + brewPath + " install 'xdebug@8.3' 'apcu@8.3' --force",
                                         restartFpm("php@8.3")}));
    EXPECT_EQ(values(), QList<double>({0.2, 0.95, 1.0}));

    progress.clear();
    machine.recorder->clear();
    kwtest::runTask(InstallPhpExtensionCommand(c, {}).execute(machine.recorder.get(), onProgress));
    EXPECT_FALSE(brewLines().join('\n').contains("install"));
    EXPECT_EQ(values(), QList<double>({0.2, 0.95, 1.0}));
}

TEST_F(BrewCommandsTest, RemovingAnExtensionPurgesOnlyItsOwnFile)
{
    const QString confD = "/opt/homebrew/etc/php/8.3/conf.d/";
    const QString own = confD + "20-xdebug.ini";
    const QString shared = confD + "20-apcu.ini";
    machine.fs->write(own, "; added by Homebrew\nzend_extension=\"xdebug.so\"\n", true);
    machine.fs->write(shared, "extension=\"apcu.so\"\napc.enabled=1\n", true);
    installPhp("8.3", "8.3.10", true, {{own, machine.fs->getStringFromFile(own)}, {shared, machine.fs->getStringFromFile(shared)}});

    RemovePhpExtensionCommand xdebug(c, {"xdebug", "8.3"});
    kwtest::runTask(xdebug.execute(machine.recorder.get(), onProgress));
    EXPECT_FALSE(machine.fs->fileExists(own));
    EXPECT_EQ(brewLines(), QStringList({extensionExports + brewPath + " remove 'xdebug@8.3' --force --ignore-dependencies",
                                        restartFpm("php@8.3")}));

    // A file that holds more than the extension line keeps it, commented out.
    installPhp("8.3", "8.3.10", true, {{shared, machine.fs->getStringFromFile(shared)}});
    kwtest::runTask(RemovePhpExtensionCommand(c, {"apcu", "8.3"}).purgeOrDisableExtension());
    EXPECT_EQ(machine.fs->getStringFromFile(shared), "; extension=\"apcu.so\"\napc.enabled=1\n");

    // A file that went with the formula (the list was read before the removal) leaves nothing to
    // switch off and nothing to tell: no toggle is tried on it.
    const QString gone = confD + "ext-redis.ini";
    machine.fs->write(gone, "extension=\"redis.so\"\n", true);
    installPhp("8.3", "8.3.10", true, {{gone, machine.fs->getStringFromFile(gone)}});
    machine.fs->remove(gone);
    Log::Capture log;
    RemovePhpExtensionCommand redis(c, {"redis", "8.3"});
    kwtest::runTask(redis.purgeOrDisableExtension());
    EXPECT_TRUE(redis.cleanupProblem.isEmpty()) << qPrintable(redis.cleanupProblem);
    EXPECT_TRUE(log.lines().filter("Could not toggle").isEmpty()) << qPrintable(log.lines().join('\n'));
    EXPECT_FALSE(machine.fs->fileExists(gone));

    machine.recorder->answerPrefix(extensionExports, Answer{{}, {}, 1});
    try {
        kwtest::runTask(RemovePhpExtensionCommand(c, {"apcu", "8.3"}).execute(machine.recorder.get(), onProgress));
        FAIL();
    } catch (const BrewCommandError& e) {
        EXPECT_EQ(e.error, localized("varozu.steps.failure"));
    }
}

TEST(BrewCommandLogging, CredentialsNeverReachTheLog)
{
    EXPECT_EQ(redactedForLog("==> Downloading https://jane:s3cret@ghcr.io/v2/x and https://ghcr.io/v2/y"),
              "==> Downloading https://***@ghcr.io/v2/x and https://ghcr.io/v2/y");
    EXPECT_EQ(redactedForLog("HOMEBREW_GITHUB_API_TOKEN=ghp_abc COMPOSER_AUTH='{\"a\":1}' HOMEBREW_NO_ASK=true"),
              "HOMEBREW_GITHUB_API_TOKEN=*** COMPOSER_AUTH=*** HOMEBREW_NO_ASK=true");

    Log::Verbosity previous = Log::shared().verbosity();
    Log::shared().setVerbosity(Log::Verbosity::performance);
    Log::Capture log;
    BrewCommandLog kept;
    BrewCommand::handleOutputLine("curl https://token@example.com/a", kept, {}, "T");
    Log::perf("curl https://token@example.com/a");
    Log::shared().setVerbosity(previous);
    EXPECT_FALSE(log.contains("token@"));
    EXPECT_TRUE(log.contains("curl https://***@example.com/a"));
    EXPECT_EQ(kept.lines(), QStringList({"curl https://token@example.com/a"}));
}

TEST(BrewCommandLogging, TheFakeCommandReportsItsWayToTheEnd)
{
    FakeCommand command("8.3");
    QList<double> values;
    kwtest::runTask(command.execute(nullptr, [&](const BrewCommandProgress& p) { values << p.value; }));
    EXPECT_EQ(values, QList<double>({0.5, 1.0}));
}

// Each command, for a happy path, a failing line and a time-out: its Homebrew line, the error it
// throws, and whether the PHP versions were reloaded afterwards (a reload replaces the sentinel
// list of available versions with what detection finds on the empty in-memory disk).
TEST_F(BrewCommandsTest, EveryCommandReloadsOnlyAfterSuccess)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<BrewCommand>()> make;
        QString line;
        QString failure;
        QString timeout;
    };
    const QString versionRemoval = installExports + brewPath + " remove 'php@8.1' --force --ignore-dependencies";
    const QList<Case> cases = {
        {"install version", [&] { return std::make_unique<ModifyPhpVersionCommand>(c, "I", QList{formula("8.3")}, QList<BrewPhpFormula>{}, std::nullopt); },
         installExports + brewPath + " install 'mirelkin/php/php@8.3' --force", "The command failed to run correctly.",
         "The command timed out after 15 minutes."},
        {"remove version", [&] { return std::make_unique<RemovePhpVersionCommand>(c, "php@8.1"); }, versionRemoval,
         "The command failed to run correctly.", "The command timed out after 5 minutes."},
        {"install extension", [&] { return std::make_unique<InstallPhpExtensionCommand>(c, QList<BrewPhpExtension>{{"redis", "8.3"}}); },
         extensionExports + brewPath + " install 'redis@8.3' --force", "The command failed to run correctly.",
         "The command timed out after 15 minutes."},
        {"remove extension", [&] { return std::make_unique<RemovePhpExtensionCommand>(c, BrewPhpExtension{"redis", "8.3"}); },
         extensionExports + brewPath + " remove 'redis@8.3' --force --ignore-dependencies",
         localized("varozu.steps.failure"), "The command timed out after 5 minutes."},
    };
    for (const Case& test : cases) {
        for (const char* outcome : {"ok", "fails", "times out"}) {
            const std::string label = std::string(test.name) + ", " + outcome;
            machine.recorder->clear();
            c->phpEnvs->setAvailablePhpVersions({"9.9"});
            const QString kind = QLatin1String(outcome);
            machine.recorder->answer(test.line, Answer{{"==> Pouring x"}, {}, kind == "fails" ? 1 : 0, kind == "times out"});
            std::optional<QString> error;
            try {
                kwtest::runTask(test.make()->execute(machine.recorder.get(), {}));
            } catch (const BrewCommandError& e) {
                error = e.error;
                EXPECT_EQ(e.log.first(), "==> Pouring x") << label;
            }
            EXPECT_TRUE(brewLines().contains(test.line)) << label;
            const bool reloaded = c->phpEnvs->availablePhpVersions() != QStringList({"9.9"});
            if (kind == "ok") {
                EXPECT_FALSE(error.has_value()) << label;
                EXPECT_TRUE(reloaded) << label;
            } else {
                EXPECT_EQ(error, kind == "fails" ? test.failure : test.timeout) << label;
                EXPECT_FALSE(reloaded) << label;
            }
        }
    }
}
