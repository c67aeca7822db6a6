/*
 * Checks PHP detection against the real Debian PHP 8.2, reached through symlinks that imitate a
 * Homebrew prefix inside a temporary folder. The fixture builds that tree for each test, points a
 * container at it and installs the container as the application's own. The tests then reload the
 * versions and compare the cached installation, the active one and the log with what the same
 * binary prints when it is run directly, so no patch number is written down here. Two tests swap
 * the keg's php-config for a script that hangs or fails, which a private tree allows without
 * touching the system's tools.
 */
#include "support/RunTask.h"
#include "support/TempHome.h"

#include "app/App.h"
#include "core/process/CommandProtocol.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "php/switching/PhpHelper.h"
#include "php/installations/PhpInstallation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <QFileInfo>
#include <csignal>
#include "core/process/RunBlocking.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Blocks for at most 10 s. The trimming drops the newline a tool prints last, which would
// otherwise end up in the keg's path. Exit status and error output are ignored, and a program that
// cannot start gives an empty string.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The target is stored as given and need not exist; a relative one is resolved from the folder
// that holds the link. Throws when something is already there.
void link(const QString& target, const QString& at)
{
    std::filesystem::create_symlink(target.toStdString(), at.toStdString());
}

// Bundles the results so that a single runTask() call can return them. Either pointer can be null,
// so tests assert them before use.
struct RealDetection
{
    QSet<QString> detected;
    std::shared_ptr<PhpInstallation> installation;
    std::shared_ptr<ActivePhpInstallation> active;
};

// The cache is read after the reload has been awaited, because the reload fills it. value() gives
// a null pointer when 8.2 was not detected. The container is passed as a raw pointer, so the
// caller must keep it alive until the task ends.
QCoro::Task<RealDetection> detectAndLoad(Container* container)
{
    RealDetection result;
    result.detected = co_await container->phpEnvs->reloadPhpVersions();
    result.installation = container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.2"));
    result.active = co_await ActivePhpInstallation::load(container);
    co_return result;
}

// Debian's PHP 8.2 dressed up as a Homebrew installation: a prefix in a temporary folder, the
// cellar keg linking to the real tools, the opt entry linking to the keg, and the bin folder
// linking the version.
class RealPhpDetection : public kwtest::TempHomeTest
{
protected:
    // Builds the folder tree first and the container second. On a skip, the container and both
    // scopes stay null and the test body does not run.
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/php8.2")) || !QFile::exists(QStringLiteral("/usr/bin/php-config8.2")))
            GTEST_SKIP() << "Debian's php8.2 is not installed";
        version = run(QStringLiteral("/usr/bin/php-config8.2"), {QStringLiteral("--version")});

        prefix = tmp.path() + QStringLiteral("/homebrew");
        const QString keg = prefix + QStringLiteral("/Cellar/php@8.2/") + version;
        QDir().mkpath(keg + QStringLiteral("/bin"));
        QDir().mkpath(prefix + QStringLiteral("/opt"));
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        // Each tool gets two links. For php, the keg's bin/php points to /usr/bin/php8.2, and the
        // prefix's bin/php points to the keg's. The skip check does not cover php-cgi8.2; where it
        // is absent, its links are still made and just lead nowhere.
        for (const auto& [name, tool] : {std::pair{"php", "php8.2"}, {"php-config", "php-config8.2"}, {"php-cgi", "php-cgi8.2"}}) {
            link(QStringLiteral("/usr/bin/") + QLatin1String(tool), keg + QStringLiteral("/bin/") + QLatin1String(name));
            // Relative to the prefix's bin folder, so ../Cellar resolves inside the temporary
            // prefix.
            link(QStringLiteral("../Cellar/php@8.2/") + version + QStringLiteral("/bin/") + QLatin1String(name),
                 prefix + QStringLiteral("/bin/") + QLatin1String(name));
        }
        link(QStringLiteral("../Cellar/php@8.2/") + version, prefix + QStringLiteral("/opt/php@8.2"));
        QDir().mkpath(tmp.path() + QStringLiteral("/links"));

        container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        // Set before bind(), so that whatever is bound finds the temporary prefix already in
        // place.
        container->homebrewPrefixOverride = prefix;
        container->bind(false, false);
        scoped = std::make_unique<App::ScopedContainer>(container);
        links = std::make_unique<PhpHelper::ScopedLinkFolder>(tmp.path() + QStringLiteral("/links"));
    }

    // Members are destroyed in reverse order: the link folder and the container's scope end first,
    // then the container, and the temporary folder goes after them.
    QTemporaryDir tmp;
    QString version;
    QString prefix;
    std::shared_ptr<Container> container;
    std::unique_ptr<App::ScopedContainer> scoped;
    std::unique_ptr<PhpHelper::ScopedLinkFolder> links;
};

} // namespace

TEST_F(RealPhpDetection, AHangingToolMakesItsVersionUnhealthyAndDetectionGoesOn)
{
    // The keg's php-config hangs, as a broken installation's tools can.
    const QString tool = prefix + QStringLiteral("/Cellar/php@8.2/") + version + QStringLiteral("/bin/php-config");
    // The tool is a symlink into /usr/bin. It has to go first, because opening it for writing
    // would follow the link to the system's file.
    ASSERT_TRUE(QFile::remove(tool));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    const QString pids = tmp.filePath(QStringLiteral("hung.pids"));
    // The shell notes its process id and then exec turns that same process into sleep, so the
    // noted id is the one to kill. Appending keeps the ids of several runs.
    script.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 20\n").arg(pids).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The timeout is static and shared by all installations, so it is put back straight after the
    // detection, before an assertion can leave the test.
    const Seconds saved = PhpInstallation::probeTimeout;
    PhpInstallation::probeTimeout = 1s;
    Log::Capture log;
    QElapsedTimer timer;
    timer.start();
    const QSet<QString> detected = kwtest::runTask(container->phpEnvs->reloadPhpVersions());
    PhpInstallation::probeTimeout = saved;
    EXPECT_LT(timer.elapsed(), 19000) << "the 20 s hang was waited for";
    // A version whose tool hangs is still listed; it only loses its healthy state.
    EXPECT_EQ(detected, QSet<QString>({QStringLiteral("8.2")}));
    const auto installation = container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.2"));
    ASSERT_TRUE(installation);
    EXPECT_FALSE(installation->isHealthy);
    EXPECT_TRUE(log.contains(QStringLiteral("PHP 8.2 did not answer within 1 s and is not healthy.")));

    // The hung tool ends here: its probe must not outlive the machine it reads.
    ASSERT_TRUE(kwtest::spinUntil([&] { return QFileInfo(pids).size() > 0; }, 60000));
    QFile listed(pids);
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    // The file ends with a newline, so split() yields an empty last entry, which converts to 0.
    // The check skips it, since kill() with 0 would signal the test's own process group.
    for (const QByteArray& pid : listed.readAll().split('\n'))
        if (pid.trimmed().toLongLong() > 0)
            ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL);
    EXPECT_TRUE(kwtest::spinUntil([] { return blockingPool().activeThreadCount() == 0; }, 60000));
}

// A php-config that fails, prints garbage or prints nothing is reported with what it did (its
// exit status and error output), never with the marker text that stands for a missing answer.
TEST_F(RealPhpDetection, AFailingPhpConfigIsReportedWithItsExitStatusAndErrorOutput)
{
    const QString tool = prefix + QStringLiteral("/Cellar/php@8.2/") + version + QStringLiteral("/bin/php-config");
    // The log names the tool by its opt path, although the script is written into the Cellar; the
    // opt link leads to the same file.
    const QString asRun = prefix + QStringLiteral("/opt/php@8.2/bin/php-config --version");
    struct Case
    {
        const char* name;
        QByteArray script;
        QString said;
    };
    // The garbage starts with octal 377, the byte 0xFF, which cannot occur in UTF-8. The killed
    // script sends SIGKILL to its own shell, so it ends without an exit status of its own.
    const std::vector<Case> cases = {
        {"exit 1", "#!/bin/sh\necho 'php-config: the build configuration is missing' >&2\nexit 1\n",
         QStringLiteral("`%1` ended with exit status 1: php-config: the build configuration is missing").arg(asRun)},
        {"garbage", "#!/bin/sh\nprintf '\\377\\376\\000\\201'\n", QStringLiteral("`%1` printed bytes that are not text.").arg(asRun)},
        {"nothing", "#!/bin/sh\nexit 0\n", QStringLiteral("`%1` printed nothing.").arg(asRun)},
        {"a killed one", "#!/bin/sh\nkill -9 $$\n", QStringLiteral("`%1` was ended by a signal.").arg(asRun)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the symlink in the first round and the previous round's script in later ones.
        QFile::remove(tool);
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(c.script);
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // A fresh capture for each round, so a message from an earlier case cannot satisfy this
        // one.
        Log::Capture log;
        const QSet<QString> detected = kwtest::runTask(container->phpEnvs->reloadPhpVersions());
        EXPECT_EQ(detected, QSet<QString>({QStringLiteral("8.2")}));
        const auto installation = container->phpEnvs->cachedPhpInstallations().value(QStringLiteral("8.2"));
        ASSERT_TRUE(installation);
        EXPECT_FALSE(installation->isHealthy);
        EXPECT_TRUE(log.contains(QStringLiteral("Could not parse php-config output for PHP 8.2: ") + c.said))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("KARSTWELL_"))) << log.lines().join('\n').toStdString();
    }
}

TEST_F(RealPhpDetection, DetectsDebiansPhpWithItsVersionIniFilesAndExtensions)
{
    // Guards the rest: with another prefix, the checks would describe some other installation.
    ASSERT_EQ(container->paths->optPath(), prefix + QStringLiteral("/opt"));
    const RealDetection result = kwtest::runTask(detectAndLoad(container.get()));

    EXPECT_EQ(result.detected, QSet<QString>({QStringLiteral("8.2")}));
    EXPECT_EQ(container->phpEnvs->availablePhpVersions(), QStringList({QStringLiteral("8.2")}));
    ASSERT_TRUE(result.installation);
    EXPECT_EQ(result.installation->versionNumber.text(), version);
    EXPECT_TRUE(result.installation->isHealthy);
    EXPECT_FALSE(result.installation->isMissingBinary);
    EXPECT_FALSE(result.installation->isPreRelease);

    // The ini files PHP itself says it loads, in its order.
    const QString php = QStringLiteral("/usr/bin/php8.2");
    // The main php.ini comes first, then the scanned files, which PHP prints separated by a comma
    // and a newline; hence the split and the trim.
    QStringList expectedFiles = {run(php, {QStringLiteral("-r"), QStringLiteral("echo php_ini_loaded_file();")})};
    for (const QString& scanned :
         run(php, {QStringLiteral("-r"), QStringLiteral("echo php_ini_scanned_files();")}).split(QLatin1Char(',')))
        if (!scanned.trimmed().isEmpty())
            expectedFiles.append(scanned.trimmed());
    QStringList files;
    for (const auto& file : result.installation->iniFiles)
        files.append(file->filePath);
    EXPECT_EQ(files, expectedFiles);

    // Every extension PHP reports as loaded from an ini line is listed as enabled.
    QStringList enabled;
    for (const auto& extension : result.installation->extensions())
        if (extension->enabled)
            enabled.append(extension->name);
    // The second call, with true, adds the Zend extensions, which the plain list can name
    // differently or omit.
    const QStringList loaded =
        run(php, {QStringLiteral("-r"), QStringLiteral("echo implode(\"\\n\", array_map('strtolower', "
                                                       "array_merge(get_loaded_extensions(), get_loaded_extensions(true))));")})
            .split(QLatin1Char('\n'));
    // Without an enabled extension the loop below would pass without checking anything.
    ASSERT_FALSE(enabled.isEmpty());
    // Checked in one direction, because built-in modules such as Core are loaded without an ini
    // line. The prefixed form matches opcache, which PHP reports as Zend OPcache.
    for (const QString& name : enabled)
        EXPECT_TRUE(loaded.contains(name.toLower()) || loaded.contains(QStringLiteral("zend ") + name.toLower()))
            << name.toStdString();

    // The linked version, loaded the way the status menu loads it.
    ASSERT_TRUE(result.active);
    ASSERT_TRUE(result.active->version.has_value());
    EXPECT_EQ(result.active->version->text(), version);
    EXPECT_FALSE(result.active->hasErrorState);
    const QString memoryLimit = run(php, {QStringLiteral("-r"), QStringLiteral("echo ini_get('memory_limit');")});
    // PHP's raw value goes through the same formatting, so both sides have one notation.
    EXPECT_EQ(result.active->limits->memory_limit, ActivePhpInstallation::formatLimit(memoryLimit));
    EXPECT_EQ(result.active->iniFiles.size(), expectedFiles.size());
    EXPECT_EQ(container->phpEnvs->getConfigFile(QStringLiteral("memory_limit")), nullptr); // not stored yet
    container->phpEnvs->setCurrentInstall(result.active);
    ASSERT_NE(container->phpEnvs->getConfigFile(QStringLiteral("memory_limit")), nullptr);

    // Detection ends with the helper scripts; the installed version's puts its keg first.
    QFile script(home.file(QStringLiteral(".config/karstwell/bin/ks82")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(script.readAll()).contains(QStringLiteral("Cellar/php@8.2/") + version));
}

// No detection runs first: reading a value needs just the container and the linked PHP.
TEST_F(RealPhpDetection, AnIniValueIsReadThroughTheRealPhp)
{
    EXPECT_EQ(ActivePhpInstallation::readIniValue(container.get(), QStringLiteral("precision")),
              run(QStringLiteral("/usr/bin/php8.2"), {QStringLiteral("-r"), QStringLiteral("echo ini_get('precision');")}));
    // A key that would break out of PHP code stays a plain, unknown key: PHP prints nothing.
    EXPECT_EQ(ActivePhpInstallation::readIniValue(container.get(), QStringLiteral("x'); echo('pwned")),
              CommandProtocol::fileHandleReadFailure);
}
