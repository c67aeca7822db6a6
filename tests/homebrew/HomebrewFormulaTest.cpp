/*
 * Checks how a formula compares, hashes and finds its entry in a service list, how the php and
 * nginx formulae take their names from the state of a machine, and how the installed taps are read
 * and kept. Several tests are tables of named cases, where the case name is printed when an
 * expectation fails. The tests that depend on a machine first put package data, links or scripted
 * shell output into an in-memory one and then ask the code under test, so the state must be
 * complete before the formula is built or the taps are loaded.
 */
#include "app/App.h"
#include "core/Container.h"
#include "homebrew/HomebrewFormula.h"
#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "homebrew/BrewDiagnostics.h"
#include "php/installations/PhpEnvironments.h"
#include "support/InMemoryMachine.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The in-memory machine with the PHP environments the formulae ask about.
struct Machine : kwtest::InMemoryMachine
{
    // The environments take a raw pointer to the container that will hold them, which works
    // because the base part is constructed before this body runs.
    Machine() { container->phpEnvs = std::make_shared<PhpEnvironments>(container.get()); }

    // An absent value is passed on as nullopt, which stands for no linked PHP.
    void link(const std::optional<QString>& linked)
    {
        kwtest::linkPhp(container.get(), linked ? VersionNumber::parse(*linked) : std::nullopt);
    }
};

HomebrewService service(const QString& name)
{
    return HomebrewService(name, QStringLiteral("homebrew.mxcl.") + name, true, true);
}

} // namespace

// Name and elevation make up the identity of a formula. Values that compare equal must also hash
// alike, or a QSet could hold both.
TEST(HomebrewFormula, EqualityAndHashIgnoreTheServicePrefix)
{
    const HomebrewFormula plain(QStringLiteral("php"), true);
    const HomebrewFormula prefixed(QStringLiteral("php"), true, QStringLiteral("php@"));
    const HomebrewFormula unelevated(QStringLiteral("php"), false);
    EXPECT_EQ(plain, prefixed);
    EXPECT_EQ(qHash(plain), qHash(prefixed));
    EXPECT_NE(plain, unelevated);
    // plain and prefixed collapse into one element while unelevated stays apart, so three values
    // leave two.
    EXPECT_EQ(QSet<HomebrewFormula>({plain, prefixed, unelevated}).size(), 2);
    EXPECT_EQ(prefixed.description(), QStringLiteral("php"));
}

// With a prefix, the highest version among the entries that start with it wins, then the exact
// name, then nothing. Without a prefix only the exact name counts.
TEST(HomebrewFormula, FindsItsServiceEntry)
{
    struct Case
    {
        const char* name;
        HomebrewFormula formula;
        QStringList services;
        std::optional<QString> expected;
    };
    // No entry is called just php@, so a case with this formula can succeed only through the
    // prefix.
    const HomebrewFormula phpFamily(QStringLiteral("php@"), true, QStringLiteral("php@"));
    // Versions compare by number: 8.10 beats 8.2 although it sorts lower as text. 8.2 and 8.2.0
    // are equal, so the one listed first stays.
    const std::vector<Case> cases = {
        {"exact name", HomebrewFormula(QStringLiteral("nginx")), {"dnsmasq", "nginx", "nginx"}, QStringLiteral("nginx")},
        {"no entry", HomebrewFormula(QStringLiteral("nginx-full")), {"nginx", "dnsmasq"}, std::nullopt},
        {"a name that only starts alike does not count without a prefix", HomebrewFormula(QStringLiteral("php")),
         {"php@8.3", "php"}, QStringLiteral("php")},
        {"highest version by numbers", phpFamily, {"php@8.1", "php@8.10", "php@8.2"}, QStringLiteral("php@8.10")},
        {"equal versions keep the earlier entry", phpFamily, {"php@8.2", "php@8.2.0", "php@7.4"}, QStringLiteral("php@8.2")},
        {"a prefix match beats the exact name", HomebrewFormula(QStringLiteral("php"), true, QStringLiteral("php@")),
         {"php", "php@7.4"}, QStringLiteral("php@7.4")},
        {"exact name when no entry has the prefix", HomebrewFormula(QStringLiteral("php"), true, QStringLiteral("php@")),
         {"nginx", "php"}, QStringLiteral("php")},
        {"empty list", phpFamily, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        QList<HomebrewService> services;
        for (const QString& name : c.services)
            services.append(service(name));
        const auto found = c.formula.matchingServices(services);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.expected) << c.name;
    }
    // Of two entries with the same name the first is the one returned.
    const QList<HomebrewService> twins = {HomebrewService(QStringLiteral("nginx"), QStringLiteral("first"), true, true),
                                          HomebrewService(QStringLiteral("nginx"), QStringLiteral("second"), true, true)};
    EXPECT_EQ(HomebrewFormula(QStringLiteral("nginx")).matchingServices(twins)->service_name, QStringLiteral("first"));
}

TEST(HomebrewFormula, ThePhpFormulaIsVersionedOnlyOnceHomebrewAndTheLinkedVersionAreKnown)
{
    struct Case
    {
        const char* name;
        std::optional<QString> packageStable;
        std::optional<QString> alias;
        std::optional<QString> linked;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"no package information yet", std::nullopt, QStringLiteral("8.4"), QStringLiteral("8.3"), "php"},
        {"linked version is not the alias", QStringLiteral("8.4.6"), QStringLiteral("8.4"), QStringLiteral("8.3"),
         "php@8.3"},
        {"linked version is the alias", QStringLiteral("8.4.6"), QStringLiteral("8.4"), QStringLiteral("8.4.6"), "php"},
        {"nothing linked", QStringLiteral("8.4.6"), QStringLiteral("8.4"), std::nullopt, "php"},
    };
    for (const Case& c : cases) {
        Machine machine;
        if (c.packageStable)
            machine.container->phpEnvs->setHomebrewPackage(kwtest::phpPackage(*c.packageStable));
        machine.container->phpEnvs->setBrewPhpAlias(c.alias);
        machine.link(c.linked);
        const HomebrewFormula formula = HomebrewFormula::php(machine.container.get());
        EXPECT_EQ(formula.name, c.expected) << c.name;
        EXPECT_TRUE(formula.elevated) << c.name;
        EXPECT_FALSE(formula.servicePrefix.has_value()) << c.name;
    }

    Machine noEnvironments;
    // Empties what the constructor of Machine filled in, so the factory has to cope with a null
    // phpEnvs.
    noEnvironments.container->phpEnvs.reset();
    EXPECT_EQ(HomebrewFormula::php(noEnvironments.container.get()).name, QStringLiteral("php"));
}

// The name is read from the target of the bin/nginx link: a path through Cellar/nginx-full gives
// nginx-full. A regular file has no target and counts as nginx, just like a missing one.
TEST(HomebrewFormula, NginxComesFromNginxFullOnlyWhenItsLinkSaysSo)
{
    struct Case
    {
        const char* name;
        std::optional<QString> target; // where bin/nginx links to; absent: no nginx
        // Used only with an absent target, because both would occupy /opt/homebrew/bin/nginx.
        bool plainFile;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"nginx-full", QStringLiteral("/opt/homebrew/Cellar/nginx-full/1.27.0/bin/nginx"), false, "nginx-full"},
        {"nginx", QStringLiteral("/opt/homebrew/Cellar/nginx/1.27.0/bin/nginx"), false, "nginx"},
        {"no nginx installed", std::nullopt, false, "nginx"},
        {"a plain file, not a link", std::nullopt, true, "nginx"},
    };
    for (const Case& c : cases) {
        Machine machine;
        if (c.target) {
            machine.fs->write(*c.target, QStringLiteral("binary"), true);
            machine.fs->createSymlink(QStringLiteral("/opt/homebrew/bin/nginx"), *c.target);
        }
        if (c.plainFile)
            machine.fs->write(QStringLiteral("/opt/homebrew/bin/nginx"), QStringLiteral("binary"), true);
        const HomebrewFormula formula = HomebrewFormula::nginx(machine.container.get());
        EXPECT_EQ(formula.name, c.expected) << c.name;
        EXPECT_TRUE(formula.elevated) << c.name;
        // The diagnostics have to agree with the factory about the same machine.
        EXPECT_EQ(BrewDiagnostics(machine.container.get()).usesNginxFullFormula(), c.expected == "nginx-full") << c.name;
    }
}

namespace {
// Loads and reads in one coroutine so that runTask can hand back the list. The object behind the
// pointer must live until the task has ended.
QCoro::Task<QStringList> loadTaps(BrewDiagnostics* diagnostics)
{
    co_await diagnostics->loadInstalledTaps();
    co_return diagnostics->installedTaps();
}
} // namespace

// Only standard output counts: the warning on standard error adds no entry, the blank line is
// dropped and the printed order is kept.
TEST(BrewDiagnostics, InstalledTapsAreTheNonEmptyLinesOfBrewTapAsPrinted)
{
    Machine machine;
    const QString line = shellQuote(QStringLiteral("/opt/homebrew/bin/brew")) + QStringLiteral(" tap");
    machine.shell->setExpectation(
        line, BatchFakeShellOutput::instant(QStringLiteral("homebrew/services\nmirelkin/php\n\nmirelkin/extensions\n"),
                                            QStringLiteral("Warning: a tap warning\n")));
    BrewDiagnostics diagnostics(machine.container.get());
    // The getter does not load anything itself, so the list is empty until loadInstalledTaps has
    // run.
    EXPECT_TRUE(diagnostics.installedTaps().isEmpty());
    EXPECT_EQ(kwtest::runTask(loadTaps(&diagnostics)),
              QStringList({"homebrew/services", "mirelkin/php", "mirelkin/extensions"}));

    // A listing that prints nothing empties the list.
    machine.shell->setExpectation(line, BatchFakeShellOutput::instant(QString()));
    EXPECT_TRUE(kwtest::runTask(loadTaps(&diagnostics)).isEmpty());
}

// Taps set through one call of of() are seen by the next call for the same container, but not by a
// call for another one.
TEST(BrewDiagnostics, EachContainerHasItsOwnOverItself)
{
    Machine first;
    Machine second;
    EXPECT_EQ(BrewDiagnostics::of(first.container.get()).container, first.container.get());
    BrewDiagnostics::of(first.container.get()).setInstalledTaps({QStringLiteral("mirelkin/php")});
    EXPECT_EQ(BrewDiagnostics::of(first.container.get()).installedTaps(), QStringList({"mirelkin/php"}));
    EXPECT_EQ(BrewDiagnostics::of(second.container.get()).container, second.container.get());
    EXPECT_TRUE(BrewDiagnostics::of(second.container.get()).installedTaps().isEmpty());
}
