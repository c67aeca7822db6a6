/*
 * Checks what a PHP installation concludes from the output of its tools: version, pre-release and
 * missing-binary flags, health, formula name and extensions. A Probe holds the raw answers, either
 * filled in by hand or gathered from a fake machine, and the PhpInstallation constructor
 * interprets them. Conclusions are partly visible only in the log, and they are written during
 * construction, so an InfoLog has to exist before the installation is made.
 */
#include "FakePhpMachine.h"

#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"

#include <gtest/gtest.h>

using kwtest::FakePhp;
using kwtest::FakePhpMachine;
using kwtest::InfoLog;

namespace {

struct ProbeCase
{
    const char* name;
    // An absent value and an empty one are different answers. Absent means the tool is not there;
    // empty means it ran and printed nothing, which for the health output makes the installation
    // unhealthy.
    std::optional<QString> versionOutput;
    std::optional<QString> healthOutput;
    VersionNumber expectedVersion;
    bool preRelease;
    bool missingBinary;
    bool healthy;
    // A line the log must show ("" for none in particular).
    QString logLine;
};

// Names 8.3.12 even in the case for 8.5.0-dev, where 8.5.0 is expected: the version is taken from
// the php-config answer and not from this text.
const QString banner = QStringLiteral("PHP 8.3.12 (cli) (built: Oct  1 2024) (NTS)\nCopyright (c) The PHP Group");

} // namespace

TEST(PhpInstallation, TheProbeDecidesVersionFlagsAndHealth)
{
    FakePhpMachine machine;
    // When php-config is missing or prints no version, the number falls back to the requested
    // "8.3" without a patch part. Only the unparsable output counts against health. A missing php
    // leaves the installation healthy, and the word "dyld" alone does no harm without the message
    // about a library that was not loaded.
    const std::vector<ProbeCase> cases = {
        {"released version", QStringLiteral("8.3.12"), banner, VersionNumber(8, 3, 12), false, false, true, ""},
        {"development build", QStringLiteral("8.5.0-dev"), banner, VersionNumber(8, 5, 0), true, false, true, ""},
        {"php-config missing", std::nullopt, banner, VersionNumber(8, 3), false, true, true, ""},
        {"php missing: no health tests", QStringLiteral("8.3.12"), std::nullopt, VersionNumber(8, 3, 12), false, false,
         true, ""},
        {"php-config prints no version", QStringLiteral("php-config: \"broken\"\n"), banner, VersionNumber(8, 3), false,
         false, false, QStringLiteral("[E] Could not parse php-config output for PHP 8.3: \"php-config: \\\"broken\\\"\\n\"")},
        {"no output", QStringLiteral("8.3.12"), QStringLiteral(""), VersionNumber(8, 3, 12), false, false, false,
         QStringLiteral("[E] No output. PHP 8.3 is not healthy!")},
        {"read failure marker", QStringLiteral("8.3.12"), QStringLiteral("KARSTWELL_FILE_HANDLE_READ_FAILURE"),
         VersionNumber(8, 3, 12), false, false, false, QStringLiteral("[E] No output. PHP 8.3 is not healthy!")},
        {"crashed", QStringLiteral("8.3.12"), QStringLiteral("KARSTWELL_COMMAND_UNCAUGHT_SIGNAL"), VersionNumber(8, 3, 12),
         false, false, false, QStringLiteral("[E] Uncaught signal, PHP 8.3 is not healthy!")},
        {"dyld library missing", QStringLiteral("8.3.12"),
         QStringLiteral("dyld[123]: Library not loaded: /opt/homebrew/opt/icu4c/lib/libicuio.74.dylib"),
         VersionNumber(8, 3, 12), false, false, false, QStringLiteral("[E] dyld error, PHP 8.3 is not healthy!")},
        {"dyld mentioned without a missing library", QStringLiteral("8.3.12"), banner + QStringLiteral("\ndyld: note"),
         VersionNumber(8, 3, 12), false, false, true, ""},
        {"messages name the version php-config reported", QStringLiteral("8.4.1"), QStringLiteral(""),
         VersionNumber(8, 4, 1), false, false, false, QStringLiteral("[E] No output. PHP 8.4 is not healthy!")},
    };
    for (const ProbeCase& c : cases) {
        InfoLog log;
        PhpInstallation::Probe probe;
        probe.versionOutput = c.versionOutput;
        probe.healthOutput = c.healthOutput;
        // Each case asks for "8.3", so the last one, where php-config reports 8.4.1, shows that
        // the messages use the reported version.
        const PhpInstallation installation(machine.container.get(), QStringLiteral("8.3"), probe);
        EXPECT_EQ(installation.versionNumber, c.expectedVersion) << c.name;
        EXPECT_EQ(installation.isPreRelease, c.preRelease) << c.name;
        EXPECT_EQ(installation.isMissingBinary, c.missingBinary) << c.name;
        EXPECT_EQ(installation.isHealthy, c.healthy) << c.name;
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.lines().contains(c.logLine)) << c.name << "\n" << log.lines().join('\n').toStdString();
        }
        // A healthy result must come without any error line, including the cases where a tool is
        // missing.
        if (c.healthy) {
            EXPECT_TRUE(log.matching(QStringLiteral("[E] ")).isEmpty()) << c.name;
        }
    }
}

TEST(PhpInstallation, SeveralHealthFailuresAreEachLogged)
{
    FakePhpMachine machine;
    InfoLog log;
    PhpInstallation::Probe probe;
    probe.versionOutput = QStringLiteral("8.2.1");
    // One output carries both failure signs, so the checks must not stop at the first: two lines
    // are expected in the log.
    probe.healthOutput = QStringLiteral("KARSTWELL_COMMAND_UNCAUGHT_SIGNAL dyld: Library not loaded: libx");
    const PhpInstallation installation(machine.container.get(), QStringLiteral("8.2"), probe);
    EXPECT_FALSE(installation.isHealthy);
    EXPECT_EQ(log.matching(QStringLiteral("is not healthy!")).size(), 2);
}

TEST(PhpInstallation, FormulaIsPlainPhpOnlyForTheAliasVersion)
{
    FakePhpMachine machine;
    PhpInstallation::Probe probe;
    const PhpInstallation php84(machine.container.get(), QStringLiteral("8.4"), probe);
    const PhpInstallation php83(machine.container.get(), QStringLiteral("8.3"), probe);

    EXPECT_EQ(php84.formula(), QStringLiteral("php@8.4"));
    EXPECT_EQ(php83.formula(), QStringLiteral("php@8.3"));

    // The alias is set after both objects were made and their answers still change, so formula()
    // has to look it up on each call and not store it at construction.
    machine.container->phpEnvs->setBrewPhpAlias(QStringLiteral("8.4"));
    EXPECT_EQ(php84.formula(), QStringLiteral("php"));
    EXPECT_EQ(php83.formula(), QStringLiteral("php@8.3"));
}

TEST(PhpInstallation, GatheringRunsTheVersionedToolsAndReadsTheListedIniFilesInOrder)
{
    FakePhpMachine machine;
    FakePhp php = FakePhp::healthy(QStringLiteral("8.3"), 12);
    const QString etc = QStringLiteral("/opt/homebrew/etc/php/8.3");
    // The order of these files and of the lines inside them is the order expected of the
    // extensions at the end.
    php.iniFiles = {
        {etc + QStringLiteral("/php.ini"), QStringLiteral("[PHP]\n;extension=bz2.so\nextension=\"gd.so\"\n")},
        {etc + QStringLiteral("/conf.d/ext-xdebug.ini"), QStringLiteral("zend_extension=\"xdebug.so\"\n")},
        {etc + QStringLiteral("/conf.d/ext-redis.ini"), QStringLiteral("; extension=\"redis.so\"\n")},
    };
    machine.addPhp(php);
    // A listed file that cannot be read is left out.
    machine.answerShell(FakePhpMachine::iniListingLine(machine.opt() + QStringLiteral("/php@8.3/bin/php")),
                        etc + QStringLiteral("/php.ini\n") + etc + QStringLiteral("/conf.d/missing.ini\n") + etc +
                            QStringLiteral("/conf.d/ext-xdebug.ini\n") + etc + QStringLiteral("/conf.d/ext-redis.ini\n"));

    const PhpInstallation::Probe probe = PhpInstallation::Probe::gather(machine.container.get(), QStringLiteral("8.3"));
    EXPECT_EQ(probe.versionOutput, QStringLiteral("8.3.12"));
    ASSERT_TRUE(probe.healthOutput.has_value());
    EXPECT_TRUE(probe.healthOutput->startsWith(QStringLiteral("PHP 8.3.12 (cli)")));
    // Four paths are listed but conf.d/missing.ini has no contents on the machine, so three files
    // remain, still in the listed order.
    ASSERT_EQ(probe.iniFiles.size(), 3);
    // The initializer gathers exactly the same answers.
    const PhpInstallation::Probe made(machine.container.get(), QStringLiteral("8.3"));
    EXPECT_EQ(made.versionOutput, probe.versionOutput);
    EXPECT_EQ(made.healthOutput, probe.healthOutput);
    ASSERT_EQ(made.iniFiles.size(), probe.iniFiles.size());
    for (qsizetype i = 0; i < made.iniFiles.size(); ++i) {
        EXPECT_EQ(made.iniFiles[i].path, probe.iniFiles[i].path);
        EXPECT_EQ(made.iniFiles[i].contents, probe.iniFiles[i].contents);
    }

    InfoLog log;
    const PhpInstallation installation(machine.container.get(), QStringLiteral("8.3"), probe);
    QStringList names;
    // Each name gets "+" or "-" for its state, so a single comparison covers names, order and
    // state across all three files.
    for (const auto& extension : installation.extensions())
        names.append(extension->name + (extension->enabled ? QStringLiteral("+") : QStringLiteral("-")));
    EXPECT_EQ(names, QStringList({"bz2-", "gd+", "xdebug+", "redis-"}));
    // The log names just the enabled extensions: bz2 and redis are commented out and do not
    // appear.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("PHP 8.3 has the following extensions enabled: [\"gd\", \"xdebug\"]")));
}

TEST(PhpInstallation, GatheringWithoutToolsLeavesTheAnswersAbsent)
{
    FakePhpMachine machine;
    FakePhp php;
    // Only the version is filled in, so this machine has no php-config, php or ini answers to give
    // for 8.1.
    php.version = QStringLiteral("8.1");
    machine.addPhp(php);
    const PhpInstallation::Probe probe = PhpInstallation::Probe::gather(machine.container.get(), QStringLiteral("8.1"));
    EXPECT_FALSE(probe.versionOutput.has_value());
    EXPECT_FALSE(probe.healthOutput.has_value());
    EXPECT_TRUE(probe.iniFiles.isEmpty());

    InfoLog log;
    const PhpInstallation installation(machine.container.get(), QStringLiteral("8.1"), probe);
    EXPECT_TRUE(installation.isMissingBinary);
    // Missing tools are reported through isMissingBinary and not as bad health, since there was no
    // output to judge.
    EXPECT_TRUE(installation.isHealthy);
    // The line is logged even with nothing to list, with empty brackets.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("PHP 8.1 has the following extensions enabled: []")));
}
