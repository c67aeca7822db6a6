/*
 * Checks what a ValetSite learns about its project from the files around it: certificate, Nginx
 * configuration, Composer and Valet files, and marker files. Most tests use the Sites fixture,
 * which writes files into the in-memory machine and then loads the site "shop" from them. Files,
 * linked PHP and favourites must be in place before a load, and changes made later count once
 * loadFileDetails runs again. Some tests reload the same site on purpose, to show which details
 * are replaced and which are kept.
 */
#include "ValetMachine.h"

#include "core/files/Paths.h"
#include "php/installations/PhpInstallation.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "valet/ValetSite.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Lies inside one of the two folders that ValetMachine serves.
const QString project = QStringLiteral("/Users/jane/Sites/shop");

struct Sites : ::testing::Test
{
    // Builds a new site and reads its files straight away, so everything it should find must be
    // written first. With an alias the site counts as linked, without one as parked.
    std::shared_ptr<ValetSite> load(std::optional<QString> alias = std::nullopt)
    {
        auto site = std::make_shared<ValetSite>(machine.container.get(), QStringLiteral("shop"), project,
                                                QStringLiteral("test"), alias);
        kwtest::runTask(site->loadFileDetails());
        return site;
    }
    void isolatedTo(const QString& marker)
    {
        machine.file(QStringLiteral("/Users/jane/.config/valet/Nginx/shop.test"),
                     QStringLiteral("# ISOLATED_PHP_VERSION=") + marker + QStringLiteral("\nserver {}\n"));
    }
    void installed(const QString& version)
    {
        // Works on a copy, which has to be handed back for the new entry to count.
        auto installations = machine.container->phpEnvs->cachedPhpInstallations();
        installations.insert(version, std::make_shared<PhpInstallation>(machine.container.get(), version,
                                                                        PhpInstallation::Probe()));
        machine.container->phpEnvs->setCachedPhpInstallations(installations);
    }
    kwtest::ValetMachine machine;
};

} // namespace

TEST_F(Sites, AFolderWithoutFilesIsAPlainUnsecuredSite)
{
    machine.fs->createIntermediateDirectories(project);
    const auto site = load();
    EXPECT_EQ(site->secured, false);
    EXPECT_EQ(site->certificateExpiryDate, std::nullopt);
    EXPECT_EQ(site->url(), QUrl(QStringLiteral("http://shop.test")));
    // The type of a project that was not recognised; in an ordered list it falls behind names such
    // as "WordPress".
    EXPECT_EQ(site->getListableType(), QStringLiteral("ZZZ"));
    EXPECT_EQ(site->getListableKind(), QStringLiteral("parked"));
    EXPECT_EQ(site->preferredPhpVersion, QStringLiteral("???"));
    EXPECT_EQ(site->preferredPhpVersionSource, PhpVersionSource::unknown);
    // With no linked PHP and no isolation there is no version to name.
    EXPECT_EQ(site->servingPhpVersion(), QStringLiteral("???"));
    EXPECT_EQ(site->absolutePathRelative(), QStringLiteral("~/Sites/shop"));
    // The identifier holds both domain and path. Favourites are matched by this exact text, so
    // changing its form would lose the stored ones.
    EXPECT_EQ(site->listIdentifier(), QStringLiteral("site:domain:shop.test|path:") + project);
    EXPECT_TRUE(site->driverDeterminedByComposer);
}

TEST_F(Sites, TheCertificateSetsTheTlsStateAndAnExpiredOneIsWarnedAbout)
{
    // Both dates lie in the past, so the certificate is expired whenever the test runs. Its end
    // date is the one expected below.
    machine.file(QStringLiteral("/Users/jane/.config/valet/Certificates/shop.test.crt"),
                 kwtest::makeCertificate(QStringLiteral("shop.test"), QStringLiteral("20200101000000Z"),
                                         QStringLiteral("20210101000000Z")));
    kwtest::InfoLog log;
    const auto site = load();
    EXPECT_EQ(site->secured, true);
    EXPECT_EQ(site->getListableCertificateExpiryDate(),
              QDateTime(QDate(2021, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(site->url(), QUrl(QStringLiteral("https://shop.test")));
    // Exactly one match: a single load must not repeat the warning.
    EXPECT_EQ(
        log.lines()
            .filter(QStringLiteral("[W] Certificate for shop.test expired at: 2021-01-01 00:00:00 +0000."))
            .size(),
        1);

    // A certificate that cannot be decoded still marks the site as secured, without a date.
    machine.file(QStringLiteral("/Users/jane/.config/valet/Certificates/shop.test.crt"),
                 QStringLiteral("garbage"));
    // The same object is loaded again, so the missing date below also shows that the one from 2021
    // was cleared.
    kwtest::runTask(site->loadFileDetails());
    EXPECT_EQ(site->secured, true);
    EXPECT_EQ(site->certificateExpiryDate, std::nullopt);
}

TEST_F(Sites, ThePhpVersionComesFromValetsFilesBeforeComposer)
{
    struct Case
    {
        const char* name;
        std::optional<QString> composer, valetrc, valetphprc;
        QString version;
        PhpVersionSource source;
    };
    // The sources in order of precedence: .valetrc, .valetphprc, Composer's platform setting,
    // Composer's requirement. A .valetrc that is there but names no PHP still rules out
    // .valetphprc, so the second case ends at "^8.1" from Composer and not at 8.1. Versions from
    // Valet's files lose their "php@" prefix, while Composer's values are kept as written: "8.2.0"
    // keeps its patch number and "^8.1" its caret.
    const std::vector<Case> cases = {
        {".valetrc over composer", QStringLiteral(R"({"require": {"php": "^8.1"}})"),
         QStringLiteral("PHP=\"php@8.2\"\n"), std::nullopt, QStringLiteral("8.2"), PhpVersionSource::valetrc},
        {".valetrc without PHP ignores .valetphprc", QStringLiteral(R"({"require": {"php": "^8.1"}})"),
         QStringLiteral("OTHER=1\n"), QStringLiteral("8.1"), QStringLiteral("^8.1"),
         PhpVersionSource::require},
        {".valetphprc alone", std::nullopt, std::nullopt, QStringLiteral("php@8.1\n"), QStringLiteral("8.1"),
         PhpVersionSource::valetphprc},
        {"platform over require",
         QStringLiteral(R"({"config": {"platform": {"php": "8.2.0"}}, "require": {"php": "^8.1"}})"),
         std::nullopt, std::nullopt, QStringLiteral("8.2.0"), PhpVersionSource::platform},
        {"broken composer.json", QStringLiteral("{"), std::nullopt, std::nullopt, QStringLiteral("???"),
         PhpVersionSource::unknown},
    };
    for (const Case& c : cases) {
        // Each case needs its own machine, as files left by an earlier case would change which
        // source wins.
        kwtest::ValetMachine fresh;
        const auto write = [&](const QString& name, const std::optional<QString>& text) {
            // No value means that the file does not exist, which is not the same as an empty file.
            if (text)
                fresh.file(project + name, *text);
        };
        fresh.fs->createIntermediateDirectories(project);
        write(QStringLiteral("/composer.json"), c.composer);
        write(QStringLiteral("/.valetrc"), c.valetrc);
        write(QStringLiteral("/.valetphprc"), c.valetphprc);
        kwtest::InfoLog log;
        auto site = std::make_shared<ValetSite>(fresh.container.get(), QStringLiteral("shop"), project,
                                                QStringLiteral("test"));
        kwtest::runTask(site->loadFileDetails());
        EXPECT_EQ(site->preferredPhpVersion, c.version) << c.name;
        EXPECT_EQ(site->preferredPhpVersionSource, c.source) << c.name;
        // A case without composer.json compares unequal to any text, so this applies to the broken
        // file alone.
        if (c.composer == QStringLiteral("{")) {
            EXPECT_TRUE(log.capture.contains(
                QStringLiteral("[E] Could not parse the Composer JSON file for: ") + project));
        }
    }
}

TEST_F(Sites, CompatibilityIsWorkedOutAgainstTheServingVersion)
{
    // Allows 7.4 and later 7.x versions, or any 8.x. The steps below try it with 8.3, which the
    // second half allows, 7.3, which neither half allows, and 7.4, which the first half allows.
    machine.file(project + QStringLiteral("/composer.json"),
                 QStringLiteral(R"({"require": {"php": "^7.4 || ^8.0"}})"));
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 3, 4));
    auto site = load();
    // The linked version is 8.3.4, but the serving version is given without the patch number.
    EXPECT_EQ(site->servingPhpVersion(), QStringLiteral("8.3"));
    EXPECT_TRUE(site->isCompatibleWithPreferredPhpVersion);

    // Isolated to a version that is not installed: logged, kept, and used.
    isolatedTo(QStringLiteral("php@7.3"));
    kwtest::InfoLog log;
    kwtest::runTask(site->loadFileDetails());
    EXPECT_EQ(site->isolatedVersion, QStringLiteral("7.3"));
    EXPECT_EQ(site->servingPhpVersion(), QStringLiteral("7.3"));
    EXPECT_FALSE(site->hasIsolatedPhpInstallation());
    EXPECT_FALSE(site->isCompatibleWithPreferredPhpVersion);
    EXPECT_TRUE(log.capture.contains(QStringLiteral(
        "[E] The PHP version 7.3 is isolated for the site shop but that PHP version is unavailable.")));

    // composer.json deleted: the constraint stays, compatibility follows the version serving now.
    installed(QStringLiteral("7.4"));
    // Written without a dot, the marker is still read as 7.4 and matches the installation added
    // above.
    isolatedTo(QStringLiteral("74"));
    machine.fs->remove(project + QStringLiteral("/composer.json"));
    kwtest::runTask(site->loadFileDetails());
    EXPECT_EQ(site->preferredPhpVersion, QStringLiteral("^7.4 || ^8.0"));
    EXPECT_TRUE(site->hasIsolatedPhpInstallation());
    EXPECT_TRUE(site->isCompatibleWithPreferredPhpVersion);

    // No active PHP and no isolation: nothing serves the site.
    machine.fs->remove(QStringLiteral("/Users/jane/.config/valet/Nginx/shop.test"));
    // The isolation has to go as well as the linked PHP, since an isolated version would still
    // serve the site.
    kwtest::linkPhp(machine.container.get(), std::nullopt);
    kwtest::runTask(site->loadFileDetails());
    EXPECT_EQ(site->servingPhpVersion(), QStringLiteral("???"));
    EXPECT_FALSE(site->isCompatibleWithPreferredPhpVersion);
}

TEST_F(Sites, TheProjectTypeComesFromComposerBeforeMarkerFiles)
{
    // Statamic is built on Laravel, so such projects require both packages and the more specific
    // one must win.
    machine.file(project + QStringLiteral("/composer.json"),
                 QStringLiteral(R"({"require": {"laravel/framework": "^11", "statamic/cms": "^5"}})"));
    // Present from the start, but ignored as long as composer.json names a known project type.
    machine.file(project + QStringLiteral("/wp-config.php"), QString());
    EXPECT_EQ(load()->driver, QStringLiteral("Statamic"));
    machine.fs->remove(project + QStringLiteral("/composer.json"));
    const auto wordpress = load();
    EXPECT_EQ(wordpress->getListableType(), QStringLiteral("WordPress"));
    // The type came from wp-config.php here, with composer.json gone, and the flag is true all the
    // same.
    EXPECT_TRUE(wordpress->driverDeterminedByComposer);
}

TEST_F(Sites, AFavouriteAndALinkShowInTheRow)
{
    machine.fs->createIntermediateDirectories(project);
    // ValetMachine's lookup reads this shared list each time it is asked, so appending to it is
    // enough.
    machine.favorites->append(QStringLiteral("site:domain:shop.test|path:") + project);
    const auto site = load(QStringLiteral("/Users/jane/.config/valet/Sites/shop"));
    EXPECT_TRUE(site->getListableFavorited());
    EXPECT_EQ(site->getListableKind(), QStringLiteral("linked"));
    // The address is put together on each call from the current configuration, so a loaded site
    // loses it as soon as the configuration is gone.
    machine.valet->config.reset();
    EXPECT_EQ(site->url(), std::nullopt);
}

TEST(FakeValetSite, ReadsNoFileAndEvaluatesAnEmptyConstraint)
{
    kwtest::ValetMachine machine;
    // The linked 8.4 differs from the 8.2 passed to the site, so the serving version below shows
    // that the given one wins.
    kwtest::linkPhp(machine.container.get(), VersionNumber(8, 4, 1));
    const FakeValetSite site(machine.container.get(), QStringLiteral("demo"), QStringLiteral("test"),
                             QStringLiteral("~/Code/demo"), true, QString(), QStringLiteral("Laravel (^12)"),
                             true, QStringLiteral("8.2"));
    EXPECT_EQ(site.preferredPhpVersionSource, PhpVersionSource::unknown);
    // A site without a constraint is evaluated too and comes out as not compatible, although a
    // serving version is known.
    EXPECT_FALSE(site.isCompatibleWithPreferredPhpVersion);
    EXPECT_EQ(site.aliasPath, QStringLiteral("~/Code/demo"));
    EXPECT_EQ(site.servingPhpVersion(), QStringLiteral("8.2"));
    EXPECT_FALSE(site.favorited);
}
