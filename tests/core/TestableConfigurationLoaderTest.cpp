/*
 * Checks how a machine described in a JSON document takes the place of the real one in a
 * Container: how its location is chosen, how it is read, ahead or on demand, and how it is
 * applied. LoaderTest clears the process-wide state around its tests, which create a container and
 * mostly make it current through App::ScopedContainer before loading. apply puts the doubles into
 * the container, while loadForLaunch covers the path from arguments to doubles and reports an
 * outcome. The failure tests compare the container's objects before and after, to show that
 * nothing was replaced.
 */
#include "core/testing/TestableConfigurationLoader.h"
#include "app/App.h"
#include "core/process/CommandTracker.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/files/RealFileSystem.h"
#include "core/settings/Stats.h"
#include "core/testing/DeferredShellAnswers.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TrackableTestableCommand.h"
#include "core/testing/TrackableTestableShell.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The description most tests share. preferenceOverrides and apiGetResponses are flat lists in
// which a key is followed by its value. Some entries are of the wrong kind on purpose: a string
// for the switch `allow_protocol_for_integrations` and the integer 8 for the text statistic
// `last_global_php_version`.
const char* describedMachine = R"({
  "architecture": "x86_64",
  "configuredShell": "/bin/sh",
  "shellPath": "/usr/local/bin:/usr/bin:/bin",
  "filesystem": {
    "~/.config/valet/config.json": {"type": {"text": {}}, "content": "{\"tld\": \"test\", \"paths\": []}", "readOnly": false},
    "/usr/local/bin/brew": {"type": {"binary": {}}, "readOnly": false}
  },
  "shellOutput": {
    "valet --version": {"items": [{"delay": 0, "output": "Laravel Valet 4.1.2\n", "stream": {"stdOut": {}}}], "transactions": []}
  },
  "commandOutput": {"/usr/local/bin/php-config --version": "8.3.9"},
  "allowsDelayedShellCommands": false,
  "preferenceOverrides": [
    "display_misc", {"bool": {"_0": false}},
    "icon_type_to_display", {"string": {"_0": "elephant"}},
    "allow_protocol_for_integrations", {"string": {"_0": "yes"}}
  ],
  "internalStatsOverrides": {"times_launched": 9, "did_see_sponsor_encouragement": 1, "last_global_php_version": 8},
  "enabledFeatures": ["placeholder"],
  "apiGetResponses": ["https://karstwell.test/api/v1/update-check", {"statusCode": 418, "headers": {"X-Tea": "pot"}, "data": "aGk=", "requestDuration": 0}],
  "apiPostResponses": []
})";

// Parses the document again at each call, so a test can change its copy without touching
// another's.
TestableConfiguration described()
{
    return TestableConfiguration::fromJsonDocument(QByteArray(describedMachine));
}

// Keeps every process-wide state the loader touches apart from other tests.
class LoaderTest : public ::testing::Test
{
protected:
    // Runs after the members are initialized, so the scoped defaults are already in place when the
    // stores are cleared.
    LoaderTest()
    {
        Stats::resetInMemoryStoreForTesting();
        App::shared().features.clear();
        previousVerbosity = Log::shared().verbosity();
        // Tests search the captured log, so the level must not depend on what was set before.
        Log::shared().setVerbosity(Log::Verbosity::info);
    }
    // The body runs before the members are destroyed, so the scoped defaults are still in force
    // during this cleanup.
    ~LoaderTest() override
    {
        Log::shared().setVerbosity(previousVerbosity);
        Stats::resetInMemoryStoreForTesting();
        App::shared().features.clear();
    }

    // Must be declared before scopedDefaults, whose initializer uses it; destruction then goes in
    // the opposite order.
    std::shared_ptr<UserDefaultsInMemory> defaults = std::make_shared<UserDefaultsInMemory>();
    UserDefaults::Scoped scopedDefaults{defaults};
    Log::Verbosity previousVerbosity;
};

} // namespace

TEST(TestableConfigurationLocation, ArgumentWinsOverTheEnvironmentAndEmptyNamesCountAsNone)
{
    QProcessEnvironment withVariable;
    withVariable.insert(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"), QStringLiteral("/from/env.json"));
    QProcessEnvironment emptyVariable;
    // Set but empty, which is different from not being set; the loader has to treat both as no
    // configuration.
    emptyVariable.insert(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"), QString());
    const QProcessEnvironment none;

    struct Case
    {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
        // std::nullopt means that no configuration was named, which is not the same as an empty
        // path.
        std::optional<QString> expected;
    };
    // The option's prefix ends at its first colon and the rest is taken as it stands:
    // `--configuration::/demo-machine.json` gives the Qt resource path `:/demo-machine.json`, and
    // a space in the path is kept. Of two such arguments the first wins. Without the colon, or
    // with a single dash, an argument does not count.
    const Case cases[] = {
        {"neither", {QStringLiteral("Karstwell")}, none, std::nullopt},
        {"environment", {QStringLiteral("Karstwell")}, withVariable, QStringLiteral("/from/env.json")},
        {"argument",
         {QStringLiteral("Karstwell"), QStringLiteral("--configuration:/a b/c.json")},
         none,
         QStringLiteral("/a b/c.json")},
        {"argument over environment",
         {QStringLiteral("Karstwell"), QStringLiteral("--configuration::/demo-machine.json")},
         withVariable,
         QStringLiteral(":/demo-machine.json")},
        {"first argument",
         {QStringLiteral("--configuration:/one"), QStringLiteral("--configuration:/two")},
         none,
         QStringLiteral("/one")},
        {"empty argument falls back",
         {QStringLiteral("--configuration:")},
         withVariable,
         QStringLiteral("/from/env.json")},
        {"empty variable", {}, emptyVariable, std::nullopt},
        {"other arguments",
         {QStringLiteral("--configuration"), QStringLiteral("-configuration:/x")},
         none,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the cases share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TestableConfigurationLoader::location(c.arguments, c.environment), c.expected);
    }
}

TEST(TestableConfigurationLocation, UnreadableFileIsAReadingError)
{
    try {
        // Reports failure by throwing, so the FAIL below is reached only if the missing file was
        // accepted.
        TestableConfigurationLoader::read(QStringLiteral("/nonexistent/karstwell/configuration.json"));
        FAIL() << "a missing file was read";
    } catch (const TestableConfigurationError& error) {
        // Only the beginning is fixed; the message may go on with the reason.
        EXPECT_TRUE(
            error.message().startsWith(QStringLiteral("The file /nonexistent/karstwell/configuration.json "
                                                      "could not be read")))
            << error.message().toStdString();
    }
}

TEST_F(LoaderTest, TrackedContainerGetsTheRecordingDoublesOfTheDescribedMachine)
{
    // Starts with another architecture and shell than the document names, so the values checked
    // below cannot be left over from here.
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    // Bound this way, the container has preferences and gets the recording doubles; with
    // bind(true, false), in the next test, it has neither.
    container->bind(false, true);
    App::ScopedContainer scope(container);
    // Opened before apply, because the skipped preference is logged while the description is being
    // applied.
    Log::Capture log;

    TestableConfigurationLoader::apply(described(), *container);

    // System context and paths follow the description.
    EXPECT_EQ(container->systemContext.architecture, QStringLiteral("x86_64"));
    EXPECT_EQ(container->systemContext.shell.configured, QStringLiteral("/bin/sh"));
    EXPECT_EQ(container->systemContext.shell.resolved, QStringLiteral("/bin/sh"));
    // The prefix follows the architecture: x86_64 leads to /usr/local here, arm64 to /opt/homebrew
    // in the next test.
    EXPECT_EQ(container->paths->prefix(), QStringLiteral("/usr/local"));
    EXPECT_EQ(container->paths->homePath(), TestableConfigurationLoader::homeDirectory);

    // The file system is in memory, with "~" of the document expanded to the fake home.
    auto fs = std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem);
    // Stops the test if the cast fails, since the pointer is used right after.
    ASSERT_TRUE(fs);
    // The stored key is the expanded path. The next line asks with "~", so the lookup has to
    // expand it as well.
    EXPECT_TRUE(fs->storedFiles().contains(QStringLiteral("/Users/user/.config/valet/config.json")));
    EXPECT_TRUE(fs->fileExists(QStringLiteral("~/.config/valet/config.json")));
    // The document marks this entry as binary, and that is what makes it executable here.
    EXPECT_TRUE(fs->isExecutableFile(QStringLiteral("/usr/local/bin/brew")));

    // Shell and command answer from the description and record into the container's history.
    auto shell = std::dynamic_pointer_cast<TrackableTestableShell>(container->shell);
    auto command = std::dynamic_pointer_cast<TrackableTestableCommand>(container->command);
    ASSERT_TRUE(shell && command);
    // The same tracker object and not an equal one: what the doubles record must show up in the
    // container's own history.
    EXPECT_EQ(shell->commandTracker, container->commandTracker);
    EXPECT_EQ(shell->filesystem, fs);
    EXPECT_EQ(shell->PATH(), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    // The output keeps the line break at its end; sync does not trim it.
    EXPECT_EQ(shell->sync(QStringLiteral("valet --version")).out, QStringLiteral("Laravel Valet 4.1.2\n"));
    // The answer is found by the program and its arguments joined with spaces, here
    // `/usr/local/bin/php-config --version`.
    EXPECT_EQ(
        command->execute(QStringLiteral("/usr/local/bin/php-config"), {QStringLiteral("--version")}, false),
        QStringLiteral("8.3.9"));
    // The history may fill up only once the event loop runs, so the test waits for both entries.
    // The exact count afterwards would also catch a command recorded twice.
    kwtest::spinUntil([&] { return container->commandTracker->commands().size() >= 2; });
    EXPECT_EQ(container->commandTracker->commands().size(), 2);

    // The web double answers the described URL.
    const WebApiResponse response = kwtest::runTask(
        container->webApi->get(QUrl(QStringLiteral("https://karstwell.test/api/v1/update-check")), {}, 5s));
    // Status and body are those of the document, so the answer came from the double and not from
    // the network.
    EXPECT_EQ(response.statusCode, 418);
    EXPECT_EQ(response.data, QByteArray("hi"));

    // Preference overrides reach the cache only; one of the wrong kind is skipped.
    EXPECT_FALSE(container->preferences->isEnabled(PreferenceName::displayMisc));
    EXPECT_EQ(container->preferences->cachedText(PreferenceName::iconTypeToDisplay),
              QStringLiteral("elephant"));
    EXPECT_FALSE(container->preferences->isEnabled(PreferenceName::allowProtocolForIntegrations));
    // A wrong kind is logged and passed over instead of ending the load, so the remaining
    // overrides still take effect.
    EXPECT_TRUE(log.contains(QStringLiteral("override of `allow_protocol_for_integrations` was skipped")));
    // The stored preferences stay as they were, so a described machine leaves no settings behind
    // for a later start.
    EXPECT_FALSE(defaults->storedValue(QStringLiteral("display_misc")));
    EXPECT_FALSE(defaults->storedValue(QStringLiteral("icon_type_to_display")));

    // Statistics live in the in-memory store; the text statistic refuses an integer.
    EXPECT_EQ(Stats::integer(QStringLiteral("times_launched")), 9);
    // The document gives the number 1 here, which reads as true.
    EXPECT_TRUE(Stats::boolean(QStringLiteral("did_see_sponsor_encouragement")));
    // The document gives the number 8; it is not turned into the text "8", so there is no value at
    // all.
    EXPECT_FALSE(Stats::string(QStringLiteral("last_global_php_version")));
    EXPECT_FALSE(defaults->storedValue(QStringLiteral("times_launched")));

    // The constructor emptied the set, so equality also shows that no further feature was switched
    // on.
    EXPECT_EQ(App::shared().features, QSet<App::FeatureFlag>{App::FeatureFlag::placeholder});
}

TEST_F(LoaderTest, UntrackedContainerGetsThePlainDoublesAndKeepsItsPreferencesAbsent)
{
    auto container = std::make_shared<Container>(QStringLiteral("x86_64"), QStringLiteral("/bin/zsh"));
    container->bind(true, false);
    App::ScopedContainer scope(container);
    Log::Capture log;

    TestableConfiguration configuration = described();
    // Now the container starts as x86_64 and the description says arm64, so the /opt/homebrew
    // prefix below can only follow from the description.
    configuration.architecture = QStringLiteral("arm64");
    // Without a path in the description, the shell falls back to TestableShell::defaultPath, which
    // is checked below.
    configuration.shellPath.reset();
    TestableConfigurationLoader::apply(configuration, *container);

    EXPECT_TRUE(std::dynamic_pointer_cast<TestableShell>(container->shell));
    // Casting to the plain type would also succeed for a class derived from it, so the recording
    // type is ruled out separately.
    EXPECT_FALSE(std::dynamic_pointer_cast<TrackableTestableShell>(container->shell));
    EXPECT_TRUE(std::dynamic_pointer_cast<TestableCommand>(container->command));
    EXPECT_FALSE(std::dynamic_pointer_cast<TrackableTestableCommand>(container->command));
    EXPECT_EQ(container->shell->PATH(), TestableShell::defaultPath);
    EXPECT_EQ(container->paths->prefix(), QStringLiteral("/opt/homebrew"));
    // The overrides do not bring a preferences object into being. They are dropped, and the log
    // says so.
    EXPECT_FALSE(container->preferences);
    EXPECT_TRUE(log.contains(QStringLiteral("preference overrides were not applied")));
}

TEST_F(LoaderTest, MalformedDocumentAtLaunchIsReportedAndNothingIsApplied)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.json"));
    // Starts from a valid document, so the broken list is its only mistake.
    QJsonObject document = described().toJson();
    // A name followed by an empty object. A value must have exactly one key that names its kind,
    // so the error points at the second entry, `preferenceOverrides[1]`.
    QJsonArray broken;
    broken.append(QStringLiteral("display_misc"));
    broken.append(QJsonObject());
    document.insert(QStringLiteral("preferenceOverrides"), broken);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
    // Closed first, so that the buffered text is on disk when the loader opens the file.
    file.close();

    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->bind(false, true);
    App::ScopedContainer scope(container);
    // Keeping these pointers also keeps the old objects alive, so a new one cannot turn up at the
    // same address and pass for them.
    const auto filesystem = container->filesystem;
    const auto shell = container->shell;
    Log::Capture log;

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"), path);
    EXPECT_EQ(
        TestableConfigurationLoader::loadForLaunch(*container, {QStringLiteral("Karstwell")}, environment),
        TestableConfigurationLoader::Outcome::failed);

    // The architecture comes earlier in the description than the broken entry would suggest by its
    // effects, yet it is not applied either: a document that fails to parse changes nothing
    // checked here.
    EXPECT_EQ(container->filesystem, filesystem);
    EXPECT_EQ(container->shell, shell);
    EXPECT_EQ(container->systemContext.architecture, QStringLiteral("arm64"));
    EXPECT_TRUE(App::shared().features.isEmpty());
    EXPECT_EQ(Stats::integer(QStringLiteral("times_launched")), 0);
    EXPECT_TRUE(
        log.contains(QStringLiteral("could not be read and was not applied: Invalid number of keys found, "
                                    "expected one. (at preferenceOverrides[1])")));
}

TEST_F(LoaderTest, AnEndlessOrHugeFileIsUnreadableAndNothingIsApplied)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit the 512 MB data limit this test sets";
#endif
    // In a child with a small memory limit: reading /dev/zero whole would end it with bad_alloc.
    const pid_t child = ::fork();
    if (child == 0) try {
        // 512 * 1024 * 1024 is 536870912 bytes, as both the soft and the hard limit.
        rlimit limit{512L * 1024 * 1024, 512L * 1024 * 1024};
        ::setrlimit(RLIMIT_DATA, &limit);
        auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        container->bind(false, true);
        App::ScopedContainer scope(container);
        const auto filesystem = container->filesystem;
        Log::Capture log;
        // /dev/zero delivers bytes without end, so the loader must refuse it by its type instead
        // of reading until memory runs out.
        const auto outcome = TestableConfigurationLoader::loadForLaunch(
            *container, {QStringLiteral("Karstwell"), QStringLiteral("--configuration:/dev/zero")}, {});
        // The child cannot pass gtest results to its parent, so the checks are folded into its
        // exit code: 0 when they hold, 1 when one fails and 2 when an exception escapes.
        const bool ok = outcome == TestableConfigurationLoader::Outcome::failed && container->filesystem == filesystem
                        && log.contains(QStringLiteral("could not be read: it is not a regular file"));
        ::_exit(ok ? 0 : 1);
    } catch (...) {
        ::_exit(2);
    }
    int status = 0;
    // Waits for the child and collects its status, so no finished process is left behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the loader ended the program (signal " << WTERMSIG(status) << ")";
    // The exit code has a meaning only after a normal exit. An end by signal becomes -1, which
    // cannot equal 0.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST_F(LoaderTest, AFifoNamedAsTheConfigurationIsRefusedWithoutWaitingForAWriter)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("configuration.json"));
    // A real FIFO that nobody writes to: a plain blocking open for reading would wait on it
    // forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->bind(false, true);
    App::ScopedContainer scope(container);
    const auto filesystem = container->filesystem;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KARSTWELL_TEST_CONFIGURATION"), fifo);
    // The same FIFO is named once by the argument with an empty environment and once by the
    // variable, so both ways of naming a file are held to the same refusal.
    for (const auto& [arguments, named] :
         std::vector<std::pair<QStringList, QProcessEnvironment>>{{{QStringLiteral("Karstwell"), QStringLiteral("--configuration:") + fifo}, {}},
                                                                 {{QStringLiteral("Karstwell")}, environment}}) {
        // A capture for each round, so the second cannot pass on a message from the first.
        Log::Capture log;
        // Read ahead as the start reads it, then taken: neither waits for a writer that never comes.
        TestableConfigurationLoader::readAhead(fifo);
        EXPECT_EQ(TestableConfigurationLoader::loadForLaunch(*container, arguments, named),
                  TestableConfigurationLoader::Outcome::failed);
        EXPECT_EQ(container->filesystem, filesystem);
        // The launch message wraps the message of the read, so the path appears twice.
        EXPECT_TRUE(log.contains(QStringLiteral("The test configuration ") + fifo +
                                 QStringLiteral(" could not be read and was not applied: The file ") + fifo +
                                 QStringLiteral(" could not be read: it is not a regular file")))
            << log.lines().join('\n').toStdString();
    }
}

TEST_F(LoaderTest, LaunchWithoutAConfigurationLeavesTheContainerAlone)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->bind(true, false);
    const auto filesystem = container->filesystem;
    // Outcome::none keeps a start without a configuration apart from one whose configuration
    // failed.
    EXPECT_EQ(TestableConfigurationLoader::loadForLaunch(*container, {QStringLiteral("Karstwell")},
                                                         QProcessEnvironment()),
              TestableConfigurationLoader::Outcome::none);
    EXPECT_EQ(container->filesystem, filesystem);
    // This bind puts in the real file system, and without a configuration it has to stay.
    EXPECT_TRUE(std::dynamic_pointer_cast<RealFileSystem>(container->filesystem));
}

TEST_F(LoaderTest, LaunchArgumentAppliesTheNamedDocument)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("machine.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(describedMachine);
    file.close();

    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->bind(false, true);
    App::ScopedContainer scope(container);
    // The option is the first entry of the list, with no program name before it; the loader finds
    // it there too.
    EXPECT_EQ(TestableConfigurationLoader::loadForLaunch(
                  *container, {QStringLiteral("--configuration:") + path}, QProcessEnvironment()),
              TestableConfigurationLoader::Outcome::applied);
    EXPECT_TRUE(std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem));
    // Changed from arm64, so the document was applied and not merely read.
    EXPECT_EQ(container->systemContext.architecture, QStringLiteral("x86_64"));
}

TEST_F(LoaderTest, InstallationChangeJoinsTheCommandAnswers)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    App::ScopedContainer scope(container);
    TestableConfiguration configuration = described();
    // A second answer that the change below does not mention, to show what happens to the others.
    configuration.commandOutput.insert(QStringLiteral("/usr/local/bin/php -v"),
                                       QStringLiteral("PHP 8.3.9 (cli)"));
    TestableConfigurationLoader::apply(configuration, *container);

    // Carries only the answers that differ after the change: `php-config --version` goes from
    // 8.3.9 to 8.2.20.
    TestableConfigurationLoader::applyPhpInstallationChange(
        {QStringLiteral("PhpInstallationChanged"),
         {{QStringLiteral("/usr/local/bin/php-config --version"), QStringLiteral("8.2.20")}}},
        *container);

    EXPECT_EQ(container->command->execute(QStringLiteral("/usr/local/bin/php-config"),
                                          {QStringLiteral("--version")}, false),
              QStringLiteral("8.2.20"));
    // Still answered as before, so the new answers are merged into the old ones and do not replace
    // the whole table.
    EXPECT_EQ(
        container->command->execute(QStringLiteral("/usr/local/bin/php"), {QStringLiteral("-v")}, false),
        QStringLiteral("PHP 8.3.9 (cli)"));
}

// A read started ahead is what the next read of its location gets, the document as it was then;
// a read of another location reads anew, and a failed read ahead fails that read the same way.
TEST_F(LoaderTest, AReadAheadIsTakenByTheReadOfItsLocationOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("machine.json"));
    // Truncates the file, so that the short "{}" does not leave the end of a longer document
    // behind it. The QFile closes when the lambda returns, which puts the text on disk before the
    // next read.
    const auto writeDocument = [&path](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeDocument(describedMachine);

    TestableConfigurationLoader::readAhead(path);
    // The read of another location does not take it.
    EXPECT_EQ(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine).architecture,
              QStringLiteral("arm64"));
    TestableConfigurationLoader::dropReadAhead(); // it has finished: the document may change now
    // The valid document is read ahead and dropped before the file is overwritten. The next read
    // must therefore meet "{}" and throw; had it used the dropped result, it would have succeeded.
    TestableConfigurationLoader::readAhead(path);
    TestableConfigurationLoader::dropReadAhead();
    writeDocument("{}");
    EXPECT_THROW(TestableConfigurationLoader::read(path), TestableConfigurationError) << "a dropped read was used";

    writeDocument(describedMachine);
    TestableConfigurationLoader::readAhead(path);
    const TestableConfiguration first = TestableConfigurationLoader::read(path);
    EXPECT_TRUE(first == described());

    // Stands outside the try block: the failure must not surface here but in the read that takes
    // the result.
    TestableConfigurationLoader::readAhead(folder.filePath(QStringLiteral("missing.json")));
    try {
        TestableConfigurationLoader::read(folder.filePath(QStringLiteral("missing.json")));
        FAIL() << "a missing file was read";
    } catch (const TestableConfigurationError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("could not be read"))) << error.message().toStdString();
    }
}

// The demonstration machine is compiled in uncompressed and read where it lies, without a copy;
// what it holds is the same as through a copy of its bytes read as a file.
TEST(TestableConfigurationLocation, TheBuiltInMachineReadsTheSameInPlaceAsCopied)
{
    // A resource path opens through QFile like a file, which gives the test its own copy of the
    // bytes to parse.
    QFile resource(TestableConfigurationLoader::demoMachine);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray copy = resource.readAll();
    EXPECT_TRUE(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine) ==
                TestableConfiguration::fromJsonDocument(copy));
}

// The program reads the built-in machines with their answers deferred: every answer of both reads,
// and the machines are what reading them whole gives.
TEST(TestableConfigurationLocation, TheBuiltInMachinesReadDeferredAsWhole)
{
    for (const QString& location : {TestableConfigurationLoader::demoMachine, QStringLiteral(":/demo-machine-without-php.json")}) {
        SCOPED_TRACE(location.toStdString());
        // Not const, because the answers are filled in below before the comparison.
        TestableConfiguration deferred =
            TestableConfigurationLoader::read(location, TestableConfigurationLoader::Answers::deferred);
        // Stops the test here if nothing was deferred, since the pointer is dereferenced next.
        ASSERT_TRUE(deferred.deferredShellOutput);
        // Brings the deferred form into the shape of a whole read: the decoded answers go where
        // that read puts them, and the deferred object is removed, so the comparison sees like
        // against like.
        deferred.shellOutput = deferred.deferredShellOutput->decodeAll();
        deferred.deferredShellOutput.reset();
        EXPECT_TRUE(deferred == TestableConfigurationLoader::read(location));
    }
    // A read-ahead serves only a read of its own kind.
    TestableConfigurationLoader::readAhead(TestableConfigurationLoader::demoMachine,
                                           TestableConfigurationLoader::Answers::deferred);
    // The pending read-ahead is a deferred one, so this whole read must not be given it. The read
    // after it asks for deferred answers and has to get them.
    EXPECT_FALSE(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine).deferredShellOutput);
    EXPECT_TRUE(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine,
                                                  TestableConfigurationLoader::Answers::deferred)
                    .deferredShellOutput);
}

// Loading a machine gives what reading and applying it gives, whether a read-ahead (which makes the
// file system on its own thread) is taken or not.
TEST_F(LoaderTest, LoadingTheBuiltInMachineAheadGivesWhatApplyingItGives)
{
    // Builds a machine through load, with or without a read-ahead just before it. The scope ends
    // with the lambda, so the container is returned without still being the current one.
    const auto machineOf = [](bool ahead) {
        auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        App::ScopedContainer scope(container);
        if (ahead)
            TestableConfigurationLoader::readAhead(TestableConfigurationLoader::demoMachine,
                                                   TestableConfigurationLoader::Answers::deferred);
        TestableConfigurationLoader::load(TestableConfigurationLoader::demoMachine,
                                          TestableConfigurationLoader::Answers::deferred, *container);
        return container;
    };
    // The reference: the same machine read whole and then applied in two steps, without a
    // read-ahead.
    auto applied = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    {
        App::ScopedContainer scope(applied);
        TestableConfigurationLoader::apply(TestableConfigurationLoader::read(TestableConfigurationLoader::demoMachine),
                                           *applied);
    }
    // The file systems are separate objects, so their stored files are what gets compared.
    const FakeFiles expected = std::dynamic_pointer_cast<TestableFileSystem>(applied->filesystem)->storedFiles();
    const QString line = QStringLiteral("valet --version");
    // With true the load can take the waiting read, with false it has to read for itself; the
    // result must be the same.
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read now");
        const auto loaded = machineOf(ahead);
        const auto fs = std::dynamic_pointer_cast<TestableFileSystem>(loaded->filesystem);
        ASSERT_TRUE(fs);
        // Compares the two file maps through FakeFileMaps::equal, so a file system made on the
        // other thread is held to the reference file by file.
        EXPECT_TRUE(FakeFileMaps::equal(fs->storedFiles(), expected));
        EXPECT_EQ(loaded->paths->homePath(), TestableConfigurationLoader::homeDirectory);
        // The loaded machine has its answers deferred and the reference has them whole, so equal
        // results show that the deferred answer decodes to the same thing when it is asked for.
        EXPECT_EQ(loaded->shell->sync(line), applied->shell->sync(line));
    }
}
