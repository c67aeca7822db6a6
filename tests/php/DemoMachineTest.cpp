/*
 * Checks that the demo machine document describes a machine on which the launch, Homebrew, Valet
 * and the ini lookups find what they ask for. The fixture reads the compiled-in document, applies
 * it to a container and makes that container the application's; its tests then repeat the steps of
 * the launch, or look straight at the files and prepared answers. The tests without the fixture
 * compare the documents themselves, with the compiled-in resource and with the generator script.
 */
#include "support/RunTask.h"

#include "app/App.h"
#include "core/process/CommandTracker.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableConfigurationLoader.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/PhpFormulaPackage.h"
#include "homebrew/HomebrewService.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/PhpInstallation.h"
#include "valet/Valet.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <gtest/gtest.h>

namespace {

// The folder is joined in at compile time, so the source tree must still be where it was when the
// tests were built.
const QString sourceDocument = QStringLiteral(KW_SOURCE_DIR "/Karstwell/resources/demo-machine.json");

// The demo machine in a container bound as the program binds it, with the loader applied, as the
// application's container; the process-wide state it touches is reset on both ends.
class DemoMachine : public ::testing::Test
{
protected:
    // The members below are initialised before this body, so the in-memory defaults and the
    // application's container are already in place. The container has to be bound before the
    // document is applied to it, and fs is taken last, so that it points at the file system the
    // container ends up with. The cast gives null for any other kind of file system.
    DemoMachine()
    {
        Stats::resetInMemoryStoreForTesting();
        container->bind(false, true);
        configuration = TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine);
        TestableConfigurationLoader::apply(configuration, *container);
        fs = std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem);
    }
    ~DemoMachine() override
    {
        // A destructor body runs before the members are destroyed, so the store is emptied while
        // the fixture's container is still the application's.
        Stats::resetInMemoryStoreForTesting();
    }

    // From here on, shell lines and commands are also recorded apart, so each can be checked
    // against its own table of answers.
    void recordRunsApart()
    {
        // Each wrapper is built around the object it replaces, so the answers still come from the
        // machine while the runs land in a tracker of their own. Runs made before this call are in
        // neither tracker.
        container->shell = std::make_shared<TrackedShell>(container->shell, shellRuns);
        container->command = std::make_shared<TrackedCommand>(container->command, commandRuns);
    }

    // Every shell line and command run since recordRunsApart that the machine does not answer. A
    // command is answered by the executable its links lead to, or read from the ini files.
    QStringList unanswered() const
    {
        QStringList missing;
        // A shell line has to equal its key to the letter, quotes and spaces included; unlike a
        // command, it is not resolved through links first.
        for (const LoggedCommand& run : shellRuns->commands())
            if (!configuration.shellOutput.contains(run.command))
                missing.append(QStringLiteral("shell: ") + run.command);
        for (const LoggedCommand& run : commandRuns->commands()) {
            // Everything before the first space is taken as the executable, so the paths of the
            // machine must not hold spaces.
            const QString executable = run.command.section(QLatin1Char(' '), 0, 0);
            // If /opt/homebrew/bin/php-config leads to a binary in the Cellar, the key is that
            // binary's path followed by " --version"; the part cut off with mid keeps its leading
            // space. A path that cannot be resolved is looked up as it was written.
            const QString resolved = fs->canonicalPath(executable).value_or(executable);
            const QString key = resolved + run.command.mid(executable.size());
            const bool readsIni = run.command.contains(QStringLiteral("ini_get"));
            if (!configuration.commandOutput.contains(key) && !readsIni)
                missing.append(QStringLiteral("command: ") + run.command);
        }
        return missing;
    }

    // The order of these members is a rule: scope takes the container in its initialiser, so the
    // container must be declared first. Destruction runs the other way round, which ends the scope
    // while the container still exists.
    UserDefaults::Scoped defaults{std::make_shared<UserDefaultsInMemory>()};
    // These values differ from the arm64 and /bin/zsh of the document, so the prefix /opt/homebrew
    // expected later shows that the document took effect.
    std::shared_ptr<Container> container =
        std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/sh"));
    App::ScopedContainer scope{container};
    TestableConfiguration configuration;
    std::shared_ptr<TestableFileSystem> fs;
    std::shared_ptr<CommandTracker> shellRuns = std::make_shared<CommandTracker>(500);
    std::shared_ptr<CommandTracker> commandRuns = std::make_shared<CommandTracker>(500);
};

// Holds what each launch step found, copied right after that step, so a test can check the steps
// one by one. An empty optional or a null active means that the step found nothing.
struct Detection
{
    QStringList taps;
    std::optional<QString> packageVersion;
    std::optional<QString> alias;
    bool valetInstalled = false;
    std::optional<VersionNumber> valetVersion;
    QSet<QString> available;
    std::shared_ptr<ActivePhpInstallation> active;
};

// What the launch does before the menu shows: taps, package, alias, Valet, detection, the linked PHP.
QCoro::Task<Detection> detectAsTheLaunchDoes(Container* c)
{
    // Each step is awaited before its result is read and before the next one starts, so none of
    // them overlap. The alias is settled before the versions are loaded, and formula names depend
    // on it.
    Detection d;
    co_await BrewDiagnostics::of(c).loadInstalledTaps();
    d.taps = BrewDiagnostics::of(c).installedTaps();
    co_await loadPhpFormulaPackage(c->phpEnvs.get());
    // Without a loaded package the pointer is null, which is recorded as no version instead of
    // being dereferenced.
    d.packageVersion =
        c->phpEnvs->homebrewPackage() ? c->phpEnvs->homebrewPackage()->version() : std::nullopt;
    co_await c->phpEnvs->determinePhpAlias();
    d.alias = c->phpEnvs->brewPhpAlias();
    d.valetInstalled = c->valet->installed();
    co_await c->valet->updateVersionNumber();
    c->valet->evaluateFeatureSupport();
    d.valetVersion = c->valet->version;
    d.available = co_await c->phpEnvs->reloadPhpVersions();
    d.active = co_await ActivePhpInstallation::load(c);
    // The environments and d.active share one object, so what the test reads from the one is also
    // the current install of the other. It is null when nothing is linked.
    c->phpEnvs->setCurrentInstall(d.active);
    co_return d;
}

QStringList paths(const QList<std::shared_ptr<PhpConfigurationFile>>& files)
{
    QStringList result;
    for (const auto& file : files)
        result.append(file->filePath);
    return result;
}

// Joins name and state into texts such as "imagick off", so that one list comparison checks the
// names, the states and their order together.
QStringList extensionStates(const QList<std::shared_ptr<PhpExtension>>& extensions)
{
    QStringList result;
    for (const auto& extension : extensions)
        result.append(extension->name +
                      (extension->enabled ? QStringLiteral(" on") : QStringLiteral(" off")));
    return result;
}

// Keeps the standard output alone; the error output and the exit state are dropped, so callers can
// judge a line by its text only.
QString shellOut(Container& c, const QString& line)
{
    return c.shell->sync(line).out;
}

} // namespace

TEST(DemoMachineDocument, TheCompiledInDocumentIsTheShippedOneAndReads)
{
    QFile shipped(sourceDocument);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QFile compiled(TestableConfigurationLoader::demoMachine);
    ASSERT_TRUE(compiled.open(QIODevice::ReadOnly)) << "the resource was not registered";
    // Compared byte for byte, so even a change of white space in the shipped document needs a
    // rebuild before this passes.
    EXPECT_EQ(compiled.readAll(), shipped.readAll());

    const TestableConfiguration demo = TestableConfigurationLoader::read(sourceDocument);
    EXPECT_EQ(demo.architecture, QStringLiteral("arm64"));
    EXPECT_EQ(demo.configuredShell, QStringLiteral("/bin/zsh"));
    // Written back and read again it is the same machine.
    EXPECT_TRUE(TestableConfiguration::fromJsonDocument(demo.toJsonDocument()) == demo);
}

TEST_F(DemoMachine, TheDetectionFindsFourVersionsWith84LinkedAndAsksNothingUnanswered)
{
    // Has to come before the detection, or its runs would miss the trackers and the check for
    // unanswered ones would have nothing to look at.
    recordRunsApart();
    // Opened ahead of the detection, since the checks at the end look for messages written while
    // it ran.
    Log::Capture log;
    const Detection d = kwtest::runTask(detectAsTheLaunchDoes(container.get()));

    EXPECT_EQ(container->paths->prefix(), QStringLiteral("/opt/homebrew"));
    EXPECT_TRUE(d.taps.contains(QStringLiteral("mirelkin/php")));
    EXPECT_EQ(d.packageVersion, QStringLiteral("8.4"));
    EXPECT_EQ(d.alias, QStringLiteral("8.4"));
    EXPECT_TRUE(d.valetInstalled);
    EXPECT_EQ(d.valetVersion, VersionNumber(4, 8, 1));
    EXPECT_TRUE(container->valet->features.contains(Valet::FeatureFlag::isolatedSites));

    auto* envs = container->phpEnvs.get();
    EXPECT_EQ(d.available, (QSet<QString>{"8.4", "8.3", "8.2", "8.1"}));
    // The set above says nothing of order; this list must run from the newest version to the
    // oldest.
    EXPECT_EQ(envs->availablePhpVersions(), (QStringList{"8.4", "8.3", "8.2", "8.1"}));
    EXPECT_TRUE(envs->incompatiblePhpVersions().isEmpty());

    const QMap<QString, VersionNumber> full = {{"8.4", VersionNumber(8, 4, 5)},
                                               {"8.3", VersionNumber(8, 3, 19)},
                                               {"8.2", VersionNumber(8, 2, 28)},
                                               {"8.1", VersionNumber(8, 1, 32)}};
    // The lookups below go by short version, so the count is checked first to rule out a fifth
    // entry that the loop would not notice.
    ASSERT_EQ(envs->cachedPhpInstallations().size(), 4);
    for (auto it = full.begin(); it != full.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto installation = envs->cachedPhpInstallations().value(it.key());
        ASSERT_TRUE(installation);
        EXPECT_EQ(installation->versionNumber, it.value());
        EXPECT_TRUE(installation->isHealthy);
        EXPECT_FALSE(installation->isMissingBinary);
        EXPECT_FALSE(installation->isPreRelease);
        ASSERT_FALSE(installation->iniFiles.isEmpty());
        EXPECT_EQ(installation->iniFiles.first()->filePath,
                  QStringLiteral("/opt/homebrew/etc/php/") + it.key() + QStringLiteral("/php.ini"));
        EXPECT_EQ(installation->formula(), it.key() == QLatin1String("8.4")
                                               ? QStringLiteral("php")
                                               : QStringLiteral("php@") + it.key());
    }
    EXPECT_EQ(extensionStates(envs->cachedPhpInstallations().value("8.2")->extensions()),
              QStringList{"opcache on"});

    // The linked version: 8.4.5, healthy, with the limits its last-loaded ini file sets.
    ASSERT_TRUE(d.active);
    EXPECT_EQ(d.active->version, VersionNumber(8, 4, 5));
    EXPECT_FALSE(d.active->hasErrorState);
    // An optional is compared with a plain value here, so missing limits fail the check and are
    // never dereferenced.
    EXPECT_EQ(d.active->limits, (ActivePhpInstallation::Limits{"512MB", "128MB", "128MB"}));
    EXPECT_EQ(d.active->formula(), QStringLiteral("php"));
    const QString confD = QStringLiteral("/opt/homebrew/etc/php/8.4/conf.d/");
    // php.ini comes first and the conf.d files follow by name, which puts php-memory-limits.ini
    // last.
    EXPECT_EQ(paths(d.active->iniFiles),
              (QStringList{"/opt/homebrew/etc/php/8.4/php.ini", confD + "error_log.ini",
                           confD + "ext-imagick.ini", confD + "ext-opcache.ini", confD + "ext-redis.ini",
                           confD + "ext-xdebug.ini", confD + "php-memory-limits.ini"}));
    // The extensions follow the order of the files above, and one that is switched off stays in
    // the list.
    EXPECT_EQ(extensionStates(d.active->extensions()),
              (QStringList{"imagick off", "opcache on", "redis on", "xdebug on"}));
    ASSERT_TRUE(envs->getConfigFile(QStringLiteral("memory_limit")));
    // The lookup leads from a key to the file that sets it, which for this key is a conf.d file
    // and not php.ini.
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("memory_limit"))->filePath, confD + "php-memory-limits.ini");
    ASSERT_TRUE(envs->getConfigFile(QStringLiteral("xdebug.mode")));
    EXPECT_EQ(envs->getConfigFile(QStringLiteral("xdebug.mode"))->get(QStringLiteral("xdebug.mode"))->value,
              QStringLiteral("debug,develop"));
    EXPECT_TRUE(envs->validateSwitch(QStringLiteral("8.4")));

    // The detection ended by writing the helper scripts into the machine's home folder.
    auto script = [&](const char* dotless) {
        // Script names carry the version without its dot, so "84" reads ks84 for 8.4. The script
        // of an installed version names its Cellar folder in single quotes; 7.4 is not on the
        // machine, and its script says so.
        return fs->getStringFromFile(QStringLiteral("~/.config/karstwell/bin/ks") + QLatin1String(dotless));
    };
    EXPECT_TRUE(script("84").contains(QStringLiteral("'/opt/homebrew/Cellar/php/8.4.5/bin'")));
    EXPECT_TRUE(script("81").contains(QStringLiteral("'/opt/homebrew/Cellar/php@8.1/8.1.32/bin'")));
    EXPECT_TRUE(script("74").contains(QStringLiteral("is not installed")));

    // Every line and command the detection ran has its answer in the document.
    kwtest::spinFor(20);
    // These lower bounds keep the next check honest, since empty trackers would also give an empty
    // list of unanswered runs. The application's own history takes both kinds, so it must hold at
    // least 8 + 13 = 21.
    EXPECT_GE(shellRuns->commands().size(), 8);
    EXPECT_GE(commandRuns->commands().size(), 13);
    EXPECT_GE(container->commandTracker->commands().size(), 21); // the application's own history
    const QStringList missing = unanswered();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
    // A gap in the document may show up as a log message alone, so these phrases must be absent
    // from everything captured since the start.
    EXPECT_FALSE(log.contains(QStringLiteral("has no output")));
    EXPECT_FALSE(log.contains(QStringLiteral("is not healthy")));
    EXPECT_FALSE(log.contains(QStringLiteral("could not be read")));
}

TEST_F(DemoMachine, HomebrewAndItsServicesAnswerAsOnAWorkingMac)
{
    // The single quotes are part of the text: prepared answers are found by the whole line, so it
    // must be quoted as the program quotes it.
    const QString brew = QStringLiteral("'/opt/homebrew/bin/brew'");
    EXPECT_TRUE(shellOut(*container, brew + " --version").startsWith(QStringLiteral("Homebrew 4.")));
    EXPECT_TRUE(fs->isExecutableFile(container->paths->brew()));

    // The document of "services info", which the services grid decodes.
    QStringList running;
    const QString info = shellOut(*container, QStringLiteral("sudo -n ") + brew +
                                                  " services info 'dnsmasq' 'nginx' 'mirelkin/php/php' --json");
    // Stopped services are left out, so a name checked below must be both listed and running. PHP
    // is asked for by its full tap name but expected under the short name php.
    for (const HomebrewService& service : HomebrewService::listFromJson(info.toUtf8()))
        if (service.running)
            running.append(service.name);
    for (const char* name : {"php", "nginx", "dnsmasq"})
        EXPECT_TRUE(running.contains(QLatin1String(name))) << name;

    // Homebrew's links lead where the checks expect: the versioned opt entries into their kegs,
    // the bin folder into the linked version, nginx into the plain formula.
    EXPECT_EQ(fs->getDestinationFileFromSymlink(QStringLiteral("/opt/homebrew/opt/php@8.4")),
              QStringLiteral("../Cellar/php/8.4.5"));
    EXPECT_EQ(fs->getDestinationFileFromSymlink(QStringLiteral("/opt/homebrew/opt/php@8.1")),
              QStringLiteral("../Cellar/php@8.1/8.1.32"));
    EXPECT_FALSE(BrewDiagnostics(container.get()).usesNginxFullFormula());
    for (const char* tool :
         {"/opt/homebrew/bin/php", "/opt/homebrew/bin/php-config", "/opt/homebrew/bin/php-cgi",
          "/opt/homebrew/sbin/php-fpm", "/opt/homebrew/opt/php@8.3/bin/php-cgi",
          "/opt/homebrew/opt/php@8.2/sbin/php-fpm"})
        EXPECT_TRUE(fs->isExecutableFile(QLatin1String(tool))) << tool;
    // Each version's FPM pool is Valet's already, so a switch has nothing to repair.
    for (const char* version : {"8.4", "8.3", "8.2", "8.1"}) {
        const QString config = QStringLiteral("/opt/homebrew/etc/php/") + QLatin1String(version);
        EXPECT_TRUE(fs->fileExists(config + "/php-fpm.d/valet-fpm.conf")) << version;
        EXPECT_FALSE(fs->fileExists(config + "/php-fpm.d/www.conf")) << version;
    }
}

TEST_F(DemoMachine, ValetHasItsConfigurationAndLinkedParkedSecuredAndIsolatedSites)
{
    // The final newline is expected too, as the shell's output is passed on untrimmed.
    EXPECT_EQ(shellOut(*container, QStringLiteral("valet --version")),
              QStringLiteral("Laravel Valet 4.8.1\n"));
    // Text that is not valid JSON gives a null document and then an empty object, so a broken
    // configuration shows as an empty tld below and not as a crash.
    const QJsonObject config =
        QJsonDocument::fromJson(fs->getStringFromFile(QStringLiteral("~/.config/valet/config.json")).toUtf8())
            .object();
    EXPECT_EQ(config.value(QStringLiteral("tld")).toString(), QStringLiteral("test"));
    QStringList served;
    for (const QJsonValue& path : config.value(QStringLiteral("paths")).toArray())
        served.append(path.toString());
    EXPECT_EQ(served, (QStringList{"/Users/user/.config/valet/Sites", "/Users/user/Sites"}));

    // Linked sites are links that lead to existing projects; parked ones are plain folders.
    for (const char* site : {"karstwell-docs", "acme-api"}) {
        const QString path = QStringLiteral("~/.config/valet/Sites/") + QLatin1String(site);
        EXPECT_TRUE(fs->isSymlink(path) && fs->anyExists(path)) << site;
    }
    for (const char* site : {"shop", "blog", "legacy-crm"})
        EXPECT_TRUE(fs->isDirectory(QStringLiteral("~/Sites/") + QLatin1String(site))) << site;
    EXPECT_TRUE(fs->getStringFromFile(QStringLiteral("~/.config/valet/Nginx/legacy-crm.test"))
                    .contains(QStringLiteral("ISOLATED_PHP_VERSION=php@8.1")));

    const QString certificate =
        fs->getStringFromFile(QStringLiteral("~/.config/valet/Certificates/acme-api.test.crt"));
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(certificate.toUtf8(), QSsl::Pem);
    // The list is empty when Qt could read no certificate, and first() must not be called then.
    // GTEST_SKIP leaves the test here; the checks above have already counted.
    if (parsed.isEmpty())
        GTEST_SKIP() << "no TLS backend to read certificates with";
    // The margin is measured from the day the test runs, so the certificate in the document has to
    // be replaced before its last year begins.
    EXPECT_GT(parsed.first().expiryDate(), QDateTime::currentDateTime().addYears(1));
    EXPECT_TRUE(
        parsed.first().subjectInfo(QSslCertificate::CommonName).contains(QStringLiteral("acme-api.test")));
}

TEST_F(DemoMachine, EveryAnsweredCommandIsAnExecutableAndEveryListedIniFileExists)
{
    // The version the tap offers uninstalled is installed first, as the version manager does.
    const QString install = QStringLiteral(
        "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_INSTALL_UPGRADE=true; "
        "export HOMEBREW_NO_INSTALL_CLEANUP=true; export HOMEBREW_NO_ASK=true; "
        "'/opt/homebrew/bin/brew' install 'mirelkin/php/php@8.0' --force");
    // The binary must be missing before the install and present after it, which shows that running
    // the line changes the file system and does not merely print something.
    EXPECT_FALSE(fs->isExecutableFile(QStringLiteral("/opt/homebrew/opt/php@8.0/bin/php")));
    // The order of the exports and the quoting must equal the document's key exactly; an unknown
    // line stops the test here, before it is run.
    ASSERT_TRUE(configuration.shellOutput.contains(install));
    kwtest::runTask(container->shell->pipe(install));
    EXPECT_TRUE(fs->isExecutableFile(QStringLiteral("/opt/homebrew/opt/php@8.0/bin/php")));
    for (auto it = configuration.commandOutput.begin(); it != configuration.commandOutput.end(); ++it) {
        const QString executable = it.key().section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(fs->isExecutableFile(executable)) << it.key().toStdString();
    }
    // Keys are matched by this ending, so the quoted PHP path in front of it may belong to any
    // version.
    const QString listing = QStringLiteral(" --ini | grep -E -o '(/[^ ]+\\.ini)'");
    int listings = 0;
    for (auto it = configuration.shellOutput.begin(); it != configuration.shellOutput.end(); ++it) {
        if (!it.key().endsWith(listing))
            continue;
        ++listings;
        // Each output line is one path, and skipping empty parts drops the piece behind the final
        // newline.
        for (const QString& file : it.value().output(true).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_TRUE(fs->fileExists(file)) << file.toStdString();
    }
    // Without this count, a reworded listing line would match no key and the loop would pass with
    // nothing checked. A document with more or fewer listings needs a new number here.
    EXPECT_EQ(listings, 6);
}

// The shipped documents are what the generator writes: a change of one without the other fails.
TEST(DemoMachineDocument, TheShippedDocumentsAreTheGeneratorsOutput)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The folder and the documents written into it are removed when this object goes out of scope,
    // also when an ASSERT returns early.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString source = QStringLiteral(KW_SOURCE_DIR);
    for (const QString& variant : {QString(), QStringLiteral("--without-php")}) {
        const QString written = scratch.filePath(QStringLiteral("machine") + variant + QStringLiteral(".json"));
        QStringList arguments{source + QStringLiteral("/scripts/make-demo-machine.py")};
        // The empty variant stands for the full machine. It is left out of the arguments, since an
        // empty one would still reach the script as an argument.
        if (!variant.isEmpty())
            arguments << variant;
        arguments << written;
        QProcess generator;
        generator.start(python, arguments);
        // Waits at most two minutes. It also returns false when the process could not start, so
        // the exit code is read only after a real end.
        ASSERT_TRUE(generator.waitForFinished(120000));
        ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
        QFile fresh(written);
        QFile shipped(source + (variant.isEmpty() ? QStringLiteral("/Karstwell/resources/demo-machine.json")
                                                  : QStringLiteral("/Karstwell/resources/demo-machine-without-php.json")));
        ASSERT_TRUE(fresh.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole documents.
        EXPECT_TRUE(fresh.readAll() == shipped.readAll()) << "run scripts/make-demo-machine.py " << variant.toStdString();
    }
}
