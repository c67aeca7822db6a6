#include "core/AlertableError.h"
#include "core/process/BrewRunner.h"
#include "core/testing/TestableFileSystem.h"
#include "homebrew/Actions.h"
#include "HomebrewMachine.h"
#include "support/PhpFixtures.h"
#include "support/RunTask.h"
#include "support/RecordingAdministrator.h"
#include "platform/AdministratorRoad.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct ActionsTest : ::testing::Test
{
    kwtest::HomebrewMachine machine;
    Container* c = machine.container.get();

    QString line(QStringList arguments) const { return brewCommandLine(*c->paths, arguments, true); }
    QString restart(const QString& formula) const { return line({"services", "restart", formula}); }

    void useNginxFull()
    {
        machine.fs->createIntermediateDirectories(QStringLiteral("/opt/homebrew/Cellar/nginx-full/1.27/bin"));
        machine.fs->createSymlink(QStringLiteral("/opt/homebrew/bin/nginx"),
                                  QStringLiteral("../Cellar/nginx-full/1.27/bin/nginx"));
    }
};

} // namespace

TEST_F(ActionsTest, RestartsTheFormulaOfAVersion)
{
    c->phpEnvs->setBrewPhpAlias(QStringLiteral("8.3"));
    kwtest::runTask(Actions(c).restartPhpFpm(QStringLiteral("8.3")));
    kwtest::runTask(Actions(c).restartPhpFpm(QStringLiteral("8.2")));
    c->phpEnvs->setBrewPhpAlias(std::nullopt);
    kwtest::runTask(Actions(c).restartPhpFpm(QStringLiteral("8.3")));
    // Anything but major.minor never reaches a line.
    kwtest::runTask(Actions(c).restartPhpFpm(QStringLiteral("8.3; rm -rf ~")));
    EXPECT_EQ(machine.recorder->lines(), QStringList({restart("php"), restart("php@8.2"), restart("php@8.3")}));
}

TEST_F(ActionsTest, RestartsAndStopsTheServices)
{
    useNginxFull();
    kwtest::runTask(Actions(c).restartNginx());
    kwtest::runTask(Actions(c).restartDnsMasq());
    kwtest::runTask(Actions(c).stopValetServices());
    EXPECT_EQ(machine.recorder->lines(),
              QStringList({restart("nginx-full"), restart("dnsmasq"), line({"services", "stop", "php"}),
                           line({"services", "stop", "nginx-full"}), line({"services", "stop", "dnsmasq"})}));
}

TEST_F(ActionsTest, PermissionRepairQuotesEveryWordAndStartsTheServicesAgain)
{
    c->phpEnvs->setBrewPhpAlias(QStringLiteral("8.3"));
    c->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.3"), QStringLiteral("8.2")});
    auto runner = std::make_shared<kwtest::RecordingAdministrator>();
    runner->onThisComputer = false; // the described machine's paths
    c->privilegedCommandRunner = runner;
    kwtest::runTask(Actions(c).fixHomebrewPermissions());
    const QStringList scripts = runner->lines;
    EXPECT_EQ(runner->reasons, QList<PrivilegedCommandReason>{PrivilegedCommandReason::homebrewOwnership});

    const QString brew = "'/opt/homebrew/bin/brew'";
    QStringList expected;
    for (const char* f : {"nginx", "dnsmasq", "php", "php@8.2"})
        expected << brew + " services stop '" + f + "'";
    // One root step gives every Cellar folder to the user's uid and group, never past a link.
    QString owners = "'" + platform::ownershipHelper() + "' --owner '" +
                     QStringLiteral("%1:%2").arg(::getuid()).arg(*platform::ownerGroup(::getuid())) +
                     "' --within '/opt/homebrew/Cellar'";
    for (const char* f : {"nginx", "dnsmasq", "php", "php@8.2"})
        owners += " '/opt/homebrew/Cellar/" + QString::fromLatin1(f) + "'";
    expected << owners;
    for (const char* f : {"nginx", "dnsmasq", "php"})
        expected << brew + " services start '" + f + "'";
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0], expected.join(" && "));

    // Without an administrator road nothing runs.
    c->privilegedCommandRunner = nullptr;
    EXPECT_THROW(kwtest::runTask(Actions(c).fixHomebrewPermissions()), AdminPrivilegeError);
}

TEST_F(ActionsTest, PermissionRepairRefusesAVersionThatIsNoVersion)
{
    c->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.3'; reboot; '")});
    EXPECT_THROW(Actions(c).fixHomebrewPermissionsScript(), KarstwellError);
}

TEST_F(ActionsTest, RevealsTheFoldersInTheFileManager)
{
    Actions actions(c);
    actions.openGenericPhpConfigFolder();
    actions.openPhpConfigFolder(QStringLiteral("8.3"));
    actions.openGlobalComposerFolder();
    machine.recorder->setExports({{QStringLiteral("COMPOSER_HOME"), QStringLiteral("~/.config/composer")}});
    actions.openGlobalComposerFolder();
    actions.openValetConfigFolder();
    actions.openAppConfigFolder();
    QStringList paths;
    for (const QUrl& url : machine.ui->revealed)
        paths << url.toLocalFile();
    EXPECT_EQ(paths, QStringList({"/opt/homebrew/etc/php", "/opt/homebrew/etc/php/8.3/php.ini",
                                  "/Users/jane/.composer/composer.json", "/Users/jane/.config/composer/composer.json",
                                  "/Users/jane/.config/valet", "/Users/jane/.config/karstwell"}));
}

TEST_F(ActionsTest, FixMyValetSwitchesThenRestartsInOrder)
{
    // No alias and nothing installed: no switch is possible, but every restart still runs.
    kwtest::runTask(Actions(c).fixMyValet());
    const QStringList lines = machine.recorder->lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3), QStringList({restart("dnsmasq"), restart("php"), restart("nginx")}));
}

// php-cgi runs for real: the page lands in a private folder and a failure is an error, never a
// stale page.
struct PhpInfoTest : ::testing::Test
{
    QTemporaryDir prefix;
    std::shared_ptr<Container> container;

    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/php-cgi8.2")))
            GTEST_SKIP() << "php-cgi8.2 is not installed";
        QDir(prefix.path()).mkpath(QStringLiteral("bin"));
        container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        container->homebrewPrefixOverride = prefix.path();
        container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
        container->paths = std::make_shared<Paths>(container.get());
    }
};

TEST_F(PhpInfoTest, RendersThePageIntoAPrivateFolder)
{
    QFile::link(QStringLiteral("/usr/bin/php-cgi8.2"), prefix.filePath(QStringLiteral("bin/php-cgi")));
    const QUrl first = kwtest::runTask(Actions(container.get()).createTempPhpInfoFile());
    const QUrl second = kwtest::runTask(Actions(container.get()).createTempPhpInfoFile());
    ASSERT_TRUE(first.isLocalFile());
    EXPECT_NE(first, second);
    QFile page(first.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("PHP Version"));
    const QFileInfo folder(QFileInfo(first.toLocalFile()).dir().absolutePath() + QStringLiteral("/.."));
    EXPECT_EQ(QFileInfo(folder.canonicalFilePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(PhpInfoTest, AFailingPhpCgiIsAnError)
{
    EXPECT_THROW(kwtest::runTask(Actions(container.get()).createTempPhpInfoFile()), PhpInfoError);
    QFile script(prefix.filePath(QStringLiteral("bin/php-cgi")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho broken >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_THROW(kwtest::runTask(Actions(container.get()).createTempPhpInfoFile()), PhpInfoError);
}
