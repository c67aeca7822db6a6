// The two ownership repairs give Homebrew's folders back to the user (here uid 65534) and nothing
// else: a link in Homebrew's folders that leads to a system folder, or a folder swapped by the
// user's own process while the approval is open, never hands a folder outside the Cellar to the
// user. Root really runs the approved lines here (CI runs as root).
#include "app/App.h"
#include "core/AlertableError.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "homebrew/Actions.h"
#include "homebrew/BrewPermissionFixer.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "platform/AdministratorRoad.h"
#include "support/RunTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t user = 65534;

// The road with the approval answered by `approval` (which may race it) and the approved line
// run by /bin/sh as root; a line that fails throws as the real road does.
struct RootRoad : PrivilegedCommandRunner
{
    std::function<void()> whileApproving;
    QStringList ran;
    QString err;

protected:
    QCoro::Task<bool> approve(PrivilegedCommandReason, QString) override
    {
        if (whileApproving)
            whileApproving();
        co_return true;
    }
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason) override
    {
        ran << line;
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        sh.waitForFinished(30000);
        err = QString::fromUtf8(sh.readAllStandardError());
        if (sh.exitCode() != 0)
            throw AdminPrivilegeError(AdminPrivilegeError::Kind::applescriptNilError);
        co_return QString::fromUtf8(sh.readAllStandardOutput());
    }
};

// Who owns every item below a folder (links not followed).
QMap<QString, QString> owners(const QString& folder)
{
    QMap<QString, QString> result;
    auto note = [&result](const QString& path) {
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            result.insert(path, QStringLiteral("%1:%2").arg(info.st_uid).arg(info.st_gid));
    };
    note(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        note(it.next());
    return result;
}

uid_t ownerOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

void write(const QString& path, const QByteArray& content = "x\n", int mode = 0644)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void chownTree(const QString& path, uid_t uid)
{
    ::lchown(QFile::encodeName(path).constData(), uid, uid);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
}

// As the user's own process: the user (65534) runs the script.
bool asTheUser(const QString& script)
{
    QProcess setpriv;
    setpriv.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                              QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"),
                                              QStringLiteral("-c"), script});
    return setpriv.waitForFinished(10000) && setpriv.exitCode() == 0;
}

// A Homebrew of the user's whose kegs root took over, beside system folders root owns.
class OwnershipRepair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::getuid() != 0)
            GTEST_SKIP() << "root changes the owners here";
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "setpriv is not installed";
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        PrivilegedCommandRunner::setOwnerForTesting(user);

        // Root's: what stands for /etc and /usr, and folders named like the formulae.
        for (const char* file : {"etc/passwd", "etc/nginx/nginx.conf", "usr/bin/php", "usr/sbin/php-fpm",
                                 "nginx/conf", "dnsmasq/conf", "php/conf"})
            write(system() + "/" + file);

        // The user's Homebrew; the kegs inside the Cellar are root's after a `sudo brew`.
        write(prefix() + "/bin/brew", "#!/bin/sh\nexit 0\n", 0755);
        for (const char* file : {"Cellar/nginx/1.27/bin/nginx", "Cellar/nginx/1.27/share/index.html",
                                 "Cellar/dnsmasq/2.90/sbin/dnsmasq", "Cellar/php/8.3.1/bin/php",
                                 "Cellar/php/8.3.1/sbin/php-fpm", "Cellar/php@8.2/8.2.9/bin/php"})
            write(prefix() + "/" + file);
        chownTree(prefix(), user);
        for (const char* keg : {"Cellar/nginx", "Cellar/dnsmasq", "Cellar/php", "Cellar/php@8.2"})
            chownTree(prefix() + "/" + keg, 0);
        // A link inside a keg to a system folder: never followed.
        ASSERT_EQ(::symlink(QFile::encodeName(system() + "/etc").constData(),
                            QFile::encodeName(prefix() + "/Cellar/nginx/1.27/etc").constData()),
                  0);
        QDir().mkpath(prefix() + "/opt");
        ::lchown(QFile::encodeName(prefix() + "/opt").constData(), user, user);
        link("../Cellar/php/8.3.1", prefix() + "/opt/php");
        link("../Cellar/php@8.2/8.2.9", prefix() + "/opt/php@8.2");

        container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        scoped.emplace(container);
        container->homebrewPrefixOverride = prefix();
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->paths = std::make_shared<Paths>(container.get());
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->phpEnvs->setBrewPhpAlias(QStringLiteral("8.3"));
        container->phpEnvs->setAvailablePhpVersions({QStringLiteral("8.3"), QStringLiteral("8.2")});
        QMap<QString, std::shared_ptr<PhpInstallation>> installed;
        for (const QString& version : {QStringLiteral("8.3"), QStringLiteral("8.2")}) {
            PhpInstallation::Probe probe;
            probe.versionOutput = version + QStringLiteral(".1");
            probe.healthOutput = QStringLiteral("PHP ") + version + QStringLiteral(".1 (cli)");
            installed.insert(version, std::make_shared<PhpInstallation>(container.get(), version, probe));
        }
        container->phpEnvs->setCachedPhpInstallations(installed);
        road = std::make_shared<RootRoad>();
        container->privilegedCommandRunner = road;
        systemBefore = owners(system());
    }
    void TearDown() override
    {
        if (container)
            container->privilegedCommandRunner = nullptr;
        scoped.reset();
    }

    void link(const QString& target, const QString& at)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
        ::lchown(QFile::encodeName(at).constData(), user, user);
    }
    QString system() const { return dir.path() + "/system"; }
    QString prefix() const { return dir.path() + "/homebrew"; }

    // Runs the repair; what it threw, by kind.
    enum class Ended { done, refused, failed };
    Ended repair(std::function<QCoro::Task<>()> step)
    {
        try {
            kwtest::runTask(step());
        } catch (const PrivilegedLineRefused&) {
            return Ended::refused;
        } catch (const AdminPrivilegeError&) {
            return Ended::failed;
        }
        return Ended::done;
    }
    QCoro::Task<> statusMenuRepair() { return Actions(container.get()).fixHomebrewPermissions(); }
    QCoro::Task<> removalRepair()
    {
        BrewPermissionFixer fixer(container.get());
        co_await fixer.fixPermissions();
    }

    QTemporaryDir dir;
    std::shared_ptr<Container> container;
    std::optional<App::ScopedContainer> scoped;
    std::shared_ptr<RootRoad> road;
    QMap<QString, QString> systemBefore;
};

} // namespace

TEST_F(OwnershipRepair, TheStatusMenusRepairGivesEveryKegBackAndNothingOutsideTheCellar)
{
    EXPECT_EQ(repair([this] { return statusMenuRepair(); }), Ended::done) << road->err.toStdString();
    for (const char* item : {"Cellar/nginx", "Cellar/nginx/1.27/bin/nginx", "Cellar/dnsmasq/2.90/sbin",
                             "Cellar/php/8.3.1/sbin/php-fpm", "Cellar/php@8.2/8.2.9/bin/php"})
        EXPECT_EQ(ownerOf(prefix() + "/" + item), user) << item;
    EXPECT_EQ(owners(system()), systemBefore);
}

// The removal of a PHP version gives its keg's bin and sbin back when root owns them.
TEST_F(OwnershipRepair, TheRemovalsRepairGivesTheKegsFoldersBackAndNothingOutsideTheCellar)
{
    EXPECT_EQ(repair([this] { return removalRepair(); }), Ended::done) << road->err.toStdString();
    EXPECT_EQ(ownerOf(prefix() + "/Cellar/php/8.3.1/bin/php"), user);
    EXPECT_EQ(ownerOf(prefix() + "/Cellar/php@8.2/8.2.9/bin"), user);
    EXPECT_EQ(owners(system()), systemBefore);
}

// A link the user put in Homebrew's folders points at a system folder that root owns: the repair
// is refused when its line is built, and nothing runs.
TEST_F(OwnershipRepair, ALinkToASystemFolderIsRefusedBeforeAnythingRuns)
{
    struct Case
    {
        const char* what;
        const char* replaced; // a keg or an opt link, made a link to a system folder
        const char* target;
        bool removal;
    } cases[] = {
        {"the Cellar's nginx leads to etc", "Cellar/nginx", "etc", false},
        {"the Cellar's dnsmasq leads to the root of the system", "Cellar/dnsmasq", "", false},
        {"opt/php leads to usr (its bin is usr/bin)", "opt/php", "usr", true},
        {"opt/php@8.2 leads to usr", "opt/php@8.2", "usr", true},
    };
    for (const Case& c : cases) {
        const QString at = prefix() + "/" + c.replaced;
        const QString aside = at + ".kept";
        ASSERT_TRUE(QFile::rename(at, aside)) << c.what;
        link(system() + (*c.target ? "/" : "") + c.target, at);
        road->ran.clear();
        EXPECT_EQ(repair([this, &c] { return c.removal ? removalRepair() : statusMenuRepair(); }), Ended::refused)
            << c.what;
        EXPECT_TRUE(road->ran.isEmpty()) << c.what;
        EXPECT_EQ(owners(system()), systemBefore) << c.what;
        ASSERT_TRUE(QFile::remove(at));
        ASSERT_TRUE(QFile::rename(aside, at));
    }
}

// While the approval is open, the user's own process renames the Cellar and puts a link, or a
// folder of links, in its place. The approved line is the right one; root still changes nothing
// outside the Cellar.
TEST_F(OwnershipRepair, TheCellarSwappedWhileTheApprovalIsOpenLeadsRootNowhere)
{
    const QString cellar = prefix() + "/Cellar";
    struct Case
    {
        const char* what;
        QString swap; // run as the user while the approval is open
        bool removal;
    } cases[] = {
        {"the Cellar becomes a link to the system", "mv '" + cellar + "' '" + cellar + ".moved' && ln -s '" + system() +
                                                        "' '" + cellar + "'",
         false},
        {"the Cellar becomes a folder of links to the system folders",
         "mv '" + cellar + "' '" + cellar + ".moved' && mkdir '" + cellar + "' && for f in nginx dnsmasq php php@8.2; do ln -s '" +
             system() + "/'$f '" + cellar + "/'$f; done",
         false},
        {"a keg becomes a link while the version removal waits",
         "mv '" + cellar + "' '" + cellar + ".moved' && mkdir -p '" + cellar + "/php' && ln -s '" + system() + "/usr' '" +
             cellar + "/php/8.3.1'",
         true},
    };
    for (const Case& c : cases) {
        road->whileApproving = [&c] { EXPECT_TRUE(asTheUser(c.swap)) << c.what; };
        road->ran.clear();
        const Ended ended = repair([this, &c] { return c.removal ? removalRepair() : statusMenuRepair(); });
        EXPECT_NE(ended, Ended::done) << c.what;
        EXPECT_FALSE(road->ran.isEmpty()) << c.what << ": the swap was to happen after the checks passed";
        EXPECT_EQ(owners(system()), systemBefore) << c.what;
        road->whileApproving = nullptr;
        ASSERT_TRUE(asTheUser("rm -rf '" + cellar + "' && mv '" + cellar + ".moved' '" + cellar + "'")) << c.what;
    }
}

// A file of root's given a second name inside a keg (the user can do that on a system without
// protected hard links) keeps its owner: the repair says so and fails.
TEST_F(OwnershipRepair, AFileWithAnotherNameOutsideTheCellarKeepsItsOwner)
{
    ASSERT_EQ(::link(QFile::encodeName(system() + "/etc/passwd").constData(),
                     QFile::encodeName(prefix() + "/Cellar/nginx/1.27/passwd").constData()),
              0);
    EXPECT_EQ(repair([this] { return statusMenuRepair(); }), Ended::failed);
    EXPECT_TRUE(road->err.contains("has another name elsewhere")) << road->err.toStdString();
    EXPECT_EQ(owners(system()), systemBefore);
    EXPECT_EQ(ownerOf(prefix() + "/Cellar/nginx/1.27/bin/nginx"), user);
}

// The helper alone, started as root with requests no line of the program makes.
TEST_F(OwnershipRepair, TheHelperRefusesWhatIsNotBelowAFolderOfTheUsers)
{
    const QString owner = QStringLiteral("%1:%1").arg(user);
    const QString cellar = prefix() + "/Cellar";
    struct Case
    {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"a system folder given as the Cellar", {"--owner", owner, "--within", system(), system() + "/etc"}},
        {"a target outside the folder", {"--owner", owner, "--within", cellar, system() + "/etc"}},
        {"a target that climbs out", {"--owner", owner, "--within", cellar, cellar + "/../../system/etc"}},
        {"the folder itself as the target", {"--owner", owner, "--within", cellar, cellar}},
        {"a link on the way to the folder", {"--owner", owner, "--within", prefix() + "/opt/php", prefix() + "/opt/php/bin"}},
        {"a relative folder", {"--owner", owner, "--within", "homebrew/Cellar", "homebrew/Cellar/nginx"}},
        {"an owner that is not numbers", {"--owner", "nobody:nogroup", "--within", cellar, cellar + "/nginx"}},
        {"no target", {"--owner", owner, "--within", cellar}},
    };
    for (const Case& c : cases) {
        QProcess helper;
        helper.start(platform::ownershipHelper(), c.arguments);
        ASSERT_TRUE(helper.waitForFinished(10000)) << c.what;
        EXPECT_EQ(helper.exitCode(), 2) << c.what << ": " << helper.readAllStandardError().toStdString();
        EXPECT_EQ(owners(system()), systemBefore) << c.what;
        EXPECT_EQ(ownerOf(cellar + "/nginx/1.27/bin/nginx"), 0u) << c.what;
    }
    // A keg that is not there is nothing to do.
    QProcess helper;
    helper.start(platform::ownershipHelper(), {"--owner", owner, "--within", cellar, cellar + "/nginx", cellar + "/absent"});
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(ownerOf(cellar + "/nginx/1.27/bin/nginx"), user);
    EXPECT_EQ(ownerOf(cellar + "/nginx/1.27/etc"), 0u); // a link keeps its owner, and leads nowhere
    EXPECT_EQ(owners(system()), systemBefore);
}
