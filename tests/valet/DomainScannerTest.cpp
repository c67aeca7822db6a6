/*
 * Checks how folders, links and nginx files turn into site and proxy objects. Most tests build a
 * small Valet home in a machine's in-memory file system, hand its container to a scanner, run the
 * returned task to its end and inspect the list. One test goes through a real temporary folder and
 * the Valet object instead, and another covers the scanner with fixed demonstration domains. The
 * scanner keeps a pointer to the container, so the machine must outlive it, and files, favorites
 * and configuration have to be in place before the scan is run.
 */
#include "ValetMachine.h"

#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RunBlocking.h"
#include "core/testing/TestableCommand.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "valet/FakeDomainScanner.h"
#include "valet/ValetDomainScanner.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString sitesFolder = QStringLiteral("/Users/jane/.config/valet/Sites");
const QString nginxFolder = QStringLiteral("/Users/jane/.config/valet/Nginx");

} // namespace

// One scan meets each kind of entry: a plain folder, a dot folder, an absolute link, a relative
// link, a dangling link and a plain file. A folder that does not exist is scanned along with them,
// to show that it does not spoil the results of the other.
TEST(ValetDomainScanner, FoldersAndLinksBecomeSitesAndPlainFilesNothing)
{
    kwtest::ValetMachine machine;
    machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/a"));
    // A leading dot does not exclude a folder here, unlike the hidden nginx file in the proxy test
    // below.
    machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/.git"));
    machine.fs->createIntermediateDirectories(QStringLiteral("/elsewhere/b2"));
    // Link and target have different names on purpose, so the checks can tell which of them gives
    // the site its name.
    machine.fs->createSymlink(sitesFolder + QStringLiteral("/b"), QStringLiteral("/elsewhere/b2"));
    machine.fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet/projects/rel"));
    // Read from the Sites folder, "../projects/rel" leads to
    // /Users/jane/.config/valet/projects/rel, the folder made just above.
    machine.fs->createSymlink(sitesFolder + QStringLiteral("/rel"), QStringLiteral("../projects/rel"));
    machine.fs->createSymlink(sitesFolder + QStringLiteral("/gone"), QStringLiteral("/nowhere"));
    machine.file(sitesFolder + QStringLiteral("/notes.txt"), QStringLiteral("hello"));

    // Created before the scan so that it catches the messages the scan writes.
    kwtest::InfoLog log;
    ValetDomainScanner scanner(machine.container.get());
    const auto sites =
        kwtest::runTask(scanner.resolveSites({sitesFolder, QStringLiteral("/Users/jane/Missing")}));

    QStringList found = kwtest::siteNames(sites);
    // Order is not the subject here, so it is levelled out; the last test in these scanner tests
    // checks it.
    found.sort();
    EXPECT_EQ(found, QStringList({QStringLiteral(".git"), QStringLiteral("a"), QStringLiteral("b"),
                                  QStringLiteral("rel")}));
    for (const auto& site : sites) {
        if (site->name == QLatin1String("a")) {
            // An alias path is set just for sites reached through a link; a plain folder has none.
            EXPECT_EQ(site->aliasPath, std::nullopt);
        }
        if (site->name == QLatin1String("b")) {
            // The site is called "b" after the link, while its absolute path is the target "b2"
            // and the alias path keeps the link's own place.
            EXPECT_EQ(site->absolutePath, QStringLiteral("/elsewhere/b2"));
            EXPECT_EQ(site->aliasPath, sitesFolder + QStringLiteral("/b"));
        }
        // A relative link is read from the link's own folder.
        if (site->name == QLatin1String("rel")) {
            EXPECT_EQ(site->absolutePath, QStringLiteral("/Users/jane/.config/valet/projects/rel"));
        }
        EXPECT_EQ(site->tld, QStringLiteral("test"));
    }
    // The dangling link is reported once and skipped, and the scan carries on with the remaining
    // entries.
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("[W] Could not parse the site: ") + sitesFolder +
                          QStringLiteral("/gone, skipping"))
                  .size(),
              1);
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("[E] Unexpected error getting contents of /Users/jane/Missing: "))
                  .size(),
              1);
    // A plain file is passed over silently, unlike the dangling link, which leaves a warning.
    EXPECT_FALSE(log.capture.contains(QStringLiteral("notes.txt")));
}

TEST(ValetDomainScanner, NoConfigurationNoSite)
{
    kwtest::ValetMachine machine;
    machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/a"));
    // The folder exists, so it is the missing configuration that makes the lookup below give null.
    machine.valet->config.reset();
    ValetDomainScanner scanner(machine.container.get());
    EXPECT_EQ(kwtest::runTask(scanner.resolveSite(sitesFolder + QStringLiteral("/a"))), nullptr);
    // No folders to scan gives an empty list rather than an error.
    EXPECT_TRUE(kwtest::runTask(scanner.resolveSites({})).isEmpty());
}

TEST(ValetDomainScanner, OnlyNginxFilesWithATargetAreProxies)
{
    kwtest::ValetMachine machine;
    machine.file(nginxFolder + QStringLiteral("/shop.test"),
                 QStringLiteral("server {\n  location / { proxy_pass http://127.0.0.1:8080/; }\n}\n"));
    // Passes requests to a socket with fastcgi_pass and has no proxy_pass, so it describes no
    // proxy.
    machine.file(nginxFolder + QStringLiteral("/blog.test"),
                 QStringLiteral("server { fastcgi_pass unix:/x.sock; }\n"));
    // Has a valid proxy_pass target, so its absence from the result shows that hidden files are
    // skipped.
    machine.file(nginxFolder + QStringLiteral("/.hidden.test"),
                 QStringLiteral("proxy_pass http://127.0.0.1:1;"));
    // A favorite is matched by its whole identifier, domain and target together, and must be
    // listed before the scan because the proxy carries the mark afterwards.
    machine.favorites->append(QStringLiteral("proxy:domain:shop.test|target:http://127.0.0.1:8080"));
    ValetDomainScanner scanner(machine.container.get());
    const auto proxies = kwtest::runTask(scanner.resolveProxies(nginxFolder));
    ASSERT_EQ(proxies.size(), 1);
    const auto& shop = proxies.first();
    // Domain and ending both come from the file name: "shop.test" gives "shop" and "test".
    EXPECT_EQ(shop->domain, QStringLiteral("shop"));
    EXPECT_EQ(shop->tld, QStringLiteral("test"));
    EXPECT_EQ(shop->target, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(shop->listIdentifier(), QStringLiteral("proxy:domain:shop.test|target:http://127.0.0.1:8080"));
    EXPECT_EQ(shop->url(), QUrl(QStringLiteral("http://shop.test")));
    EXPECT_TRUE(shop->favorited);
    EXPECT_FALSE(shop->secured);
    EXPECT_EQ(shop->getListableName(), shop->getListableAbsolutePath());
    EXPECT_EQ(shop->getListableKind(), QStringLiteral("proxy"));
    EXPECT_EQ(shop->getListablePhpVersion(), QString());

    // Logging starts after the first scan, so what is captured belongs to the unreadable folder
    // below.
    kwtest::InfoLog log;
    EXPECT_TRUE(kwtest::runTask(scanner.resolveProxies(QStringLiteral("/Users/jane/none"))).isEmpty());
    EXPECT_TRUE(
        log.capture.contains(QStringLiteral("[E] Could not read Nginx directory at /Users/jane/none.")));
}

TEST(FakeDomainScanner, ListsTheDemonstrationDomainsWhateverIsAsked)
{
    kwtest::ValetMachine machine;
    {
        // The inner block finishes with this scanner before the environment variable is set; the
        // second scanner further down is built with the variable present.
        FakeDomainScanner scanner(machine.container.get());
        EXPECT_EQ(
            kwtest::siteNames(kwtest::runTask(scanner.resolveSites({QStringLiteral("/x")}))),
            QStringList({QStringLiteral("larament"), QStringLiteral("symfony"), QStringLiteral("tempest"),
                         QStringLiteral("drupal"), QStringLiteral("wordpress"), QStringLiteral("concord"),
                         QStringLiteral("gen-ai-mcp")}));
        // Single lookups give null, although the same scanner lists seven sites for the same path.
        EXPECT_EQ(kwtest::runTask(scanner.resolveSite(QStringLiteral("/x"))), nullptr);
        const auto proxies = kwtest::runTask(scanner.resolveProxies(QStringLiteral("/x")));
        ASSERT_EQ(proxies.size(), 1);
        EXPECT_EQ(proxies.first()->target, QStringLiteral("http://127.0.0.1:9999"));
        for (const auto& site : scanner.sites)
            EXPECT_EQ(site->certificateExpiryDate, std::nullopt);
        // Index 3 is drupal, the demonstration site isolated to its own PHP version.
        EXPECT_EQ(scanner.sites.at(3)->isolatedVersion, QStringLiteral("8.2"));
    }
    // Has to come before the next scanner: its sites are read straight after construction, with no
    // resolve call in between, so the dates are already settled there.
    kwtest::ScopedEnv expired("KARSTWELL_FAKE_EXPIRED_CERTIFICATES", QByteArray());
    FakeDomainScanner scanner(machine.container.get());
    // Second 0 of the epoch is the start of 1970, a date long expired. The first site gets it,
    // while the next one still has none.
    EXPECT_EQ(scanner.sites.first()->certificateExpiryDate, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(scanner.sites.at(1)->certificateExpiryDate, std::nullopt);
}

// A real Valet home on disk, scanned through the program's own file system.
TEST(ValetDomainScanner, ScansARealValetHome)
{
    kwtest::TempHome home;
    // Creates the parent folders first, since opening a file for writing does not. The file is
    // closed when the lambda returns, so its content is on disk before the scan. A failed
    // assertion in here leaves the lambda, not the whole test.
    const auto write = [&](const QString& relative, const QByteArray& content) {
        const QString path = home.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const QString h = home.path();
    // One arg call replaces each %1 with the temporary home, so the scanned folders and the
    // default site lie inside it.
    write(QStringLiteral(".config/valet/config.json"),
          QStringLiteral(
              R"({"tld": "test", "paths": ["%1/.config/valet/Sites", "%1/Sites"], "default": "%1/Default"})")
              .arg(h)
              .toUtf8());
    write(QStringLiteral("Sites/shop/composer.json"),
          R"({"require": {"php": "^8.2", "laravel/framework": "^11.0"}})");
    write(QStringLiteral("Sites/blog/.valetphprc"), "php@8.1\n");
    write(QStringLiteral("Sites/blog/wp-config.php"), "<?php\n");
    // Lies outside both configured folders, so the scan can reach it just through the link made
    // below.
    write(QStringLiteral("Projects/api/.valetrc"), "PHP=php@8.3\n");
    write(QStringLiteral("Default/index.php"), "<?php\n");
    // The folder must exist before a link can be created in it.
    QDir().mkpath(home.file(QStringLiteral(".config/valet/Sites")));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("Projects/api")),
                            home.file(QStringLiteral(".config/valet/Sites/api"))));
    write(QStringLiteral(".config/valet/Certificates/shop.test.crt"),
          kwtest::makeCertificate(QStringLiteral("shop.test"), QStringLiteral("20240101000000Z"),
                                  QStringLiteral("20340101000000Z"))
              .toLatin1());
    // Has no proxy_pass, so this file adds no proxy; the vite file next to it does.
    write(QStringLiteral(".config/valet/Nginx/shop.test"), "server { listen 443 ssl; }\n");
    write(QStringLiteral(".config/valet/Nginx/vite.test"),
          "location / { proxy_pass http://127.0.0.1:5173; }\n");

    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    container->paths = std::make_shared<Paths>(container.get());
    container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
    container->valet = std::make_shared<Valet>(container.get());
    App::ScopedContainer scoped(container);
    // An empty lookup keeps favorites stored elsewhere out of the scan.
    ValetFavorites::setLookup([] { return QStringList(); });

    // Loading comes before the site reload because the scanner finds no sites without a
    // configuration.
    kwtest::runTask(container->valet->loadConfiguration());
    ASSERT_TRUE(container->valet->config.has_value());
    kwtest::runTask(container->valet->reloadSites());
    ValetFavorites::setLookup({});

    const auto& sites = container->valet->sites;
    // The scanned sites follow their real folders, so api under Projects comes before blog and
    // shop under Sites. Default would precede Projects by path, yet stands last: the default site
    // is added after the scanned ones.
    ASSERT_EQ(kwtest::siteNames(sites), QStringList({QStringLiteral("api"), QStringLiteral("blog"),
                                                     QStringLiteral("shop"), QStringLiteral("Default")}));
    EXPECT_EQ(sites.at(0)->getListableKind(), QStringLiteral("linked"));
    EXPECT_EQ(sites.at(0)->preferredPhpVersion, QStringLiteral("8.3"));
    // The source names the file that decided the version: .valetrc for api, .valetphprc for blog.
    EXPECT_EQ(sites.at(0)->preferredPhpVersionSource, PhpVersionSource::valetrc);
    EXPECT_EQ(sites.at(1)->preferredPhpVersionSource, PhpVersionSource::valetphprc);
    EXPECT_EQ(sites.at(1)->driver, QStringLiteral("WordPress"));
    EXPECT_EQ(sites.at(2)->driver, QStringLiteral("Laravel"));
    EXPECT_EQ(sites.at(2)->secured, true);
    EXPECT_TRUE(sites.at(2)->certificateExpiryDate.has_value());
    EXPECT_EQ(sites.at(2)->preferredPhpVersion, QStringLiteral("^8.2"));
    // Two nginx files were written, but just the one with a target counts.
    ASSERT_EQ(container->valet->proxies.size(), 1);
    EXPECT_EQ(container->valet->proxies.first()->domain, QStringLiteral("vite"));
}

// On a machine whose tools all answer from memory a few sites and proxies are read on the main
// thread and more on the pool: either way the scan finds what it finds on any other machine.
TEST(ValetDomainScanner, AMachineInMemoryScansAsAnyOther)
{
    // The two counts lie on either side of the limit between reading on the main thread and
    // reading on the pool.
    for (const int count : {3, 40}) {
        SCOPED_TRACE(count);
        kwtest::ValetMachine machine;
        for (int i = 0; i < count; ++i) {
            machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/site%1").arg(i));
            machine.file(nginxFolder + QStringLiteral("/proxy%1.test").arg(i),
                         QStringLiteral("proxy_pass http://127.0.0.1:%1;\n").arg(8000 + i));
        }
        ValetDomainScanner scanner(machine.container.get());
        // Results are kept in the order the scanner gives them, so the comparison at the end
        // covers order as well as content.
        const auto scan = [&] {
            QStringList sites = kwtest::siteNames(kwtest::runTask(scanner.resolveSites({sitesFolder})));
            QStringList proxies;
            for (const auto& proxy : kwtest::runTask(scanner.resolveProxies(nginxFolder)))
                proxies << proxy->domain + QLatin1Char('>') + proxy->target;
            return std::pair{sites, proxies};
        };
        // With no command tool the machine does not count as answering from memory, which gives
        // the scan to compare against. The tool is put back before the second scan.
        machine.container->command.reset();
        const auto onThePool = scan();
        machine.container->command = std::make_shared<TestableCommand>(QHash<QString, QString>(), machine.fs);
        // Without this check the second scan could take the same way as the first, and the
        // comparison would prove nothing.
        ASSERT_TRUE(answersFromMemory(machine.container.get()));
        const auto inMemory = scan();
        // Two equally empty results would also match, so the sizes are checked on their own.
        EXPECT_EQ(onThePool.first.size(), count);
        EXPECT_EQ(onThePool.second.size(), count);
        EXPECT_EQ(inMemory, onThePool);
    }
}

// Runs with 3 and with 43 sites, so the order is checked both for a small scan and for one whose
// reads may finish out of turn.
TEST(ValetDomainScanner, HandsTheSitesOverInTheOrderValetKeepsThemByFolder)
{
    // Links point anywhere: listed as "a", "b", "c", the folders are /z/a, /Users/.../Sites/b, /m/c.
    for (const int others : {0, 40}) {
        SCOPED_TRACE(others);
        kwtest::ValetMachine machine;
        machine.fs->createIntermediateDirectories(QStringLiteral("/z/a"));
        machine.fs->createIntermediateDirectories(QStringLiteral("/m/c"));
        machine.fs->createSymlink(sitesFolder + QStringLiteral("/a"), QStringLiteral("/z/a"));
        machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/b"));
        machine.fs->createSymlink(sitesFolder + QStringLiteral("/c"), QStringLiteral("/m/c"));
        // Enough sites that their files are read beside the main thread.
        for (int i = 0; i < others; ++i)
            machine.fs->createIntermediateDirectories(sitesFolder + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0')));
        ValetDomainScanner scanner(machine.container.get());
        const auto sites = kwtest::runTask(scanner.resolveSites({sitesFolder}));
        QStringList folders;
        for (const auto& site : sites)
            folders << site->absolutePath;
        QStringList sorted = folders;
        // Case matters here: capital letters sort before small ones, so /Users/jane comes before
        // /m/c and /z/a. Ignoring case, /m/c would come first.
        sorted.sort(Qt::CaseSensitive);
        EXPECT_EQ(folders, sorted);
        // The extra folders all lie under /Users, so whatever their number the last two places
        // belong to the link targets checked next.
        ASSERT_EQ(folders.size(), 3 + others);
        EXPECT_EQ(folders.mid(folders.size() - 2), (QStringList{QStringLiteral("/m/c"), QStringLiteral("/z/a")}));
    }
}
