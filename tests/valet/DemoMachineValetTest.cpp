/*
 * Fills a container from the demo machine's configuration, runs a coroutine that reloads PHP and
 * then Valet, and compares the sites and the proxy with a fixed table. The coroutine gets the raw
 * container pointer, while the test keeps the shared pointer alive until it has finished.
 * Favorites and statistics are reached through static calls, so the test sets them before the
 * reload and puts them back straight after it.
 */
#include "ValetMachine.h"

#include "core/settings/Stats.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "php/installations/ActivePhpInstallation.h"
#include "support/RunTask.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <gtest/gtest.h>

namespace {

// Each step is awaited before the next starts: the PHP versions and the active installation are in
// place before the site scan, and the configuration is loaded before the sites that depend on it.
// The pointer must stay valid until the task ends, because the coroutine reads it again after each
// suspension.
QCoro::Task<> launchReload(Container* c)
{
    co_await c->phpEnvs->reloadPhpVersions();
    auto install = co_await ActivePhpInstallation::load(c);
    c->phpEnvs->setCurrentInstall(std::move(install));
    co_await c->valet->updateVersionNumber();
    c->valet->validateVersion();
    // The flag covers the configuration and site steps; the version steps above run before it is
    // raised.
    c->valet->isBusy = true;
    co_await c->valet->loadConfiguration();
    co_await c->valet->reloadSites();
    c->valet->isBusy = false;
}

} // namespace

// The demo machine's Valet, scanned as the launch does it, through the test configuration.
TEST(DemoMachineValet, ScansToTheExpectedSitesAndProxy)
{
    Stats::resetInMemoryStoreForTesting();
    UserDefaults::Scoped defaults{std::make_shared<UserDefaultsInMemory>()};
    auto container = std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/sh"));
    App::ScopedContainer scope{container};
    container->bind(false, true);
    TestableConfigurationLoader::apply(
        TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine), *container);
    // Must be set before the scan. The lookup is cleared again before the checks, yet shop is
    // still expected to be a favorite, so the mark is settled during the reload.
    ValetFavorites::setLookup(
        [] { return QStringList({QStringLiteral("site:domain:shop.test|path:/Users/user/Sites/shop")}); });

    kwtest::runTask(launchReload(container.get()));
    ValetFavorites::setLookup({});
    Stats::resetInMemoryStoreForTesting();

    const Valet& valet = *container->valet;
    ASSERT_TRUE(valet.config.has_value());
    EXPECT_TRUE(valet.features.contains(Valet::FeatureFlag::isolatedSites));
    struct Expected
    {
        QString name, kind;
        bool secured;
        QString constraint;
        PhpVersionSource source;
        QString type, serving;
        bool favorite;
    };
    // Rows are compared by position, so their order matters: the linked sites come first, then the
    // parked ones, by name within each group.
    const QList<Expected> expected = {
        {QStringLiteral("acme-api"), QStringLiteral("linked"), true, QStringLiteral("^8.3"),
         PhpVersionSource::require, QStringLiteral("Laravel"), QStringLiteral("8.4"), false},
        {QStringLiteral("karstwell-docs"), QStringLiteral("linked"), false, QStringLiteral("8.3"),
         PhpVersionSource::valetphprc, QStringLiteral("ZZZ"), QStringLiteral("8.4"), false},
        {QStringLiteral("blog"), QStringLiteral("parked"), false, QStringLiteral("???"),
         PhpVersionSource::unknown, QStringLiteral("WordPress"), QStringLiteral("8.4"), false},
        // Its .valetrc writes the key in small letters, which Valet does not read as the PHP key.
        {QStringLiteral("legacy-crm"), QStringLiteral("parked"), false, QStringLiteral("~8.1.0"),
         PhpVersionSource::require, QStringLiteral("ZZZ"), QStringLiteral("8.1"), false},
        {QStringLiteral("shop"), QStringLiteral("parked"), false, QStringLiteral("^8.2"),
         PhpVersionSource::require, QStringLiteral("Laravel"), QStringLiteral("8.4"), true},
    };
    // Stops the test on a different count, since the loop below indexes the scanned sites with the
    // table's length.
    ASSERT_EQ(valet.sites.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ValetSite& site = *valet.sites.at(i);
        const Expected& e = expected.at(i);
        EXPECT_EQ(site.name, e.name);
        EXPECT_EQ(site.getListableKind(), e.kind) << e.name.toStdString();
        EXPECT_EQ(site.getListableSecured(), e.secured) << e.name.toStdString();
        EXPECT_EQ(site.preferredPhpVersion, e.constraint) << e.name.toStdString();
        EXPECT_EQ(site.preferredPhpVersionSource, e.source) << e.name.toStdString();
        EXPECT_EQ(site.getListableType(), e.type) << e.name.toStdString();
        // The serving version can differ from the wanted one: karstwell-docs asks for 8.3 but is
        // served by 8.4, while legacy-crm asks for ~8.1.0 and gets 8.1.
        EXPECT_EQ(site.servingPhpVersion(), e.serving) << e.name.toStdString();
        EXPECT_EQ(site.favorited, e.favorite) << e.name.toStdString();
    }
    // The first site is acme-api, the one secured row. The date is optional, and an empty optional
    // compares less than a date, so a missing certificate date fails here too.
    EXPECT_TRUE(valet.sites.first()->certificateExpiryDate > QDateTime::currentDateTimeUtc());
    // Index 3 is legacy-crm: ~8.1.0 allows 8.1 patch releases but not 8.2, and the site is served
    // by 8.1.
    EXPECT_TRUE(valet.sites.at(3)->isCompatibleWithPreferredPhpVersion);
    ASSERT_EQ(valet.proxies.size(), 1);
    EXPECT_EQ(valet.proxies.first()->listIdentifier(),
              QStringLiteral("proxy:domain:vite.test|target:http://127.0.0.1:5173"));
    EXPECT_FALSE(valet.proxies.first()->secured);
    EXPECT_TRUE(valet.domainsWithExpiredCertificates().isEmpty());
}
