/*
 * Covers the basics of the Valet object on an in-memory machine: whether it is installed, which
 * version it reports, and which features follow from that version. The tests are mostly tables,
 * with a new Machine for each row because Valet keeps what it has found out. Single checks after
 * the tables then show what is kept when the same object is asked or evaluated again. Results are
 * read from Valet's fields and, for the features, from the log captured by InfoLog.
 */
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "support/InMemoryMachine.h"
#include "support/RunTask.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"

#include <gtest/gtest.h>

namespace {

// Members are initialised before the constructor body runs, so scoped has already put the
// container in place when Valet is built. Being declared last, it is also undone first, before
// valet is released.
struct Machine : kwtest::InMemoryMachine
{
    Machine()
    {
        valet = std::make_shared<Valet>(container.get());
        container->valet = valet;
    }

    std::shared_ptr<Valet> valet;
    // "~" is the home of the application's container.
    App::ScopedContainer scoped{container};
};

class InfoLog
{
public:
    // The old verbosity is read before the body changes it, so the destructor can put it back for
    // the tests that follow.
    InfoLog() : m_previous(Log::shared().verbosity()) { Log::shared().setVerbosity(Log::Verbosity::info); }
    ~InfoLog() { Log::shared().setVerbosity(m_previous); }
    Log::Capture capture;

private:
    Log::Verbosity m_previous;
};

} // namespace

TEST(ValetInstalled, NeedsTheCommandFileAndValetsConfigurationFolder)
{
    struct Case
    {
        const char* name;
        int command; // 0 none, 1 a file, 2 a folder named valet
        int config;  // 0 none, 1 a folder, 2 a plain file
        bool expected;
    };
    // The two paths are judged differently. The command must be a file, so a folder of that name
    // does not count, while for the configuration it is enough that something exists at the path,
    // even a plain file.
    const std::vector<Case> cases = {
        {"both there", 1, 1, true},
        {"configuration is a plain file", 1, 2, true},
        {"no configuration", 1, 0, false},
        {"no command", 0, 1, false},
        {"a folder named valet in the bin folder", 2, 1, false},
    };
    for (const Case& c : cases) {
        Machine machine;
        if (c.command == 1)
            machine.fs->write(QStringLiteral("/opt/homebrew/bin/valet"), QStringLiteral("#!/usr/bin/env php"), true);
        if (c.command == 2)
            machine.fs->createIntermediateDirectories(QStringLiteral("/opt/homebrew/bin/valet"));
        if (c.config == 1)
            machine.fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet"));
        if (c.config == 2)
            machine.fs->write(QStringLiteral("/Users/jane/.config/valet"), QString(), true);
        EXPECT_EQ(machine.valet->installed(), c.expected) << c.name;
    }
}

TEST(ValetInstalled, TheFirstAnswerHoldsUntilItIsWritten)
{
    Machine machine;
    EXPECT_FALSE(machine.valet->installed());
    // With these two in place a new object would answer true, as in the first case above. The
    // false that follows is the answer kept from the first call.
    machine.fs->write(QStringLiteral("/opt/homebrew/bin/valet"), QString(), true);
    machine.fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet"));
    EXPECT_FALSE(machine.valet->installed());
    // Writing the value replaces the kept answer without looking at the files again.
    machine.valet->setInstalled(true);
    EXPECT_TRUE(machine.valet->installed());
}

TEST(ValetVersion, IsReadFromWhatFollowsLaravelValet)
{
    struct Case
    {
        const char* name;
        QString output;
        std::optional<VersionNumber> expected;
    };
    // Only what comes after the name "Laravel Valet" is searched. In the last case 8.3.1 stands
    // before the name and must not be taken for Valet's version.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Laravel Valet 4.1.2\n"), VersionNumber(4, 1, 2)},
        {"without patch", QStringLiteral("Laravel Valet 2.16"), VersionNumber(2, 16)},
        {"after Composer's notice", QStringLiteral("Composer detected issues in your platform\n\nLaravel Valet 3.3.2\n"),
         VersionNumber(3, 3, 2)},
        {"no version after the name", QStringLiteral("Laravel Valet\n"), std::nullopt},
        {"only the text before the name has a version", QStringLiteral("PHP 8.3.1\nLaravel Valet dev-master"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        Machine machine;
        // Starts from a known version, so the cases that expect none show that it is cleared and
        // not merely left unset.
        machine.valet->version = VersionNumber(1, 0, 0);
        machine.shell->setExpectation(QStringLiteral("valet --version"), BatchFakeShellOutput::instant(c.output));
        kwtest::runTask(machine.valet->updateVersionNumber());
        EXPECT_EQ(machine.valet->version, c.expected) << c.name;
    }

    // Output without the name keeps the version it had.
    Machine machine;
    machine.valet->version = VersionNumber(3, 0, 0);
    machine.shell->setExpectation(QStringLiteral("valet --version"),
                                  BatchFakeShellOutput::instant(QString(), QStringLiteral("zsh: command not found: valet")));
    kwtest::runTask(machine.valet->updateVersionNumber());
    EXPECT_EQ(machine.valet->version, VersionNumber(3, 0, 0));
}

TEST(ValetFeatures, SiteIsolationComesWithValetThreeAndFour)
{
    struct Case
    {
        std::optional<VersionNumber> version;
        bool isolated;
        QString line;
    };
    // Versions 2, 3 and 4 are known, and site isolation comes with 3 and 4. Anything outside that
    // range, such as 1.9 or 5.0, gets an error line and no feature, just as an unknown version
    // does.
    const std::vector<Case> cases = {
        {std::nullopt, false, QStringLiteral("[E] Cannot determine features, as the version was not determined.")},
        {VersionNumber(3, 3, 2), true, QStringLiteral("You are running Valet v3. Support for site isolation is available.")},
        {VersionNumber(4, 1, 2), true, QStringLiteral("You are running Valet v4. Support for site isolation is available.")},
        {VersionNumber(2, 16, 2), false, QStringLiteral("You are running Valet v2. Support for site isolation is disabled.")},
        {VersionNumber(5, 0), false, QStringLiteral("[E] This version of Valet is not supported.")},
        {VersionNumber(1, 9), false, QStringLiteral("[E] This version of Valet is not supported.")},
    };
    for (const Case& c : cases) {
        // The features add up over evaluations, so a machine shared between rows would carry
        // isolatedSites from version 3 into the row for version 2.
        Machine machine;
        machine.valet->version = c.version;
        InfoLog log;
        machine.valet->evaluateFeatureSupport();
        EXPECT_EQ(machine.valet->features.contains(Valet::FeatureFlag::isolatedSites), c.isolated) << c.line.toStdString();
        EXPECT_TRUE(log.capture.lines().contains(c.line)) << c.line.toStdString();
    }

    // Evaluations only add.
    Machine machine;
    machine.valet->version = VersionNumber(4, 0, 0);
    machine.valet->evaluateFeatureSupport();
    // Version 2 does not bring site isolation itself, so the single flag below is left from the
    // evaluation with version 4.
    machine.valet->version = VersionNumber(2, 0, 0);
    machine.valet->evaluateFeatureSupport();
    EXPECT_EQ(machine.valet->features, QList<Valet::FeatureFlag>({Valet::FeatureFlag::isolatedSites}));
}

TEST(ValetSite, StartsWithoutAnIsolatedVersion)
{
    Machine machine;
    const ValetSite site(machine.container.get(), QStringLiteral("shop"), QStringLiteral("/Users/jane/Sites/shop"),
                         QStringLiteral("test"));
    EXPECT_EQ(site.container, machine.container.get());
    EXPECT_FALSE(site.isolatedVersion.has_value());
    EXPECT_FALSE(site.aliasPath.has_value());
    // Creating a site does not list it: Valet's own list stays empty.
    EXPECT_TRUE(machine.valet->sites.isEmpty());
}
