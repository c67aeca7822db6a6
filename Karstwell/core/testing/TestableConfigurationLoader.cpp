/*
 * Turns a test configuration into doubles and puts them into a container, so that the program runs
 * against a described machine. A location is picked from the arguments or the environment, its
 * bytes are read and parsed, and applyTo then replaces the container's parts one after another.
 * Reading can be started early on another thread: one mutex-guarded slot holds that pending read,
 * and readPrepared takes it when location and answer mode both match, else reads on the spot. A
 * document that cannot be read throws before the container is touched.
 */
#include "core/testing/TestableConfigurationLoader.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/files/RegularFile.h"
#include "core/settings/Preferences.h"
#include "core/settings/Stats.h"
#include "core/testing/TestableCommand.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "core/testing/TestableWebApi.h"
#include "core/testing/TrackableTestableCommand.h"
#include "core/testing/TrackableTestableShell.h"
#include "core/process/ReadAhead.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"

#include <QDir>
#include <QFile>
#include <QResource>
#include <future>
#include <mutex>

static void initDemoMachineResources()
{
    // The demonstration machine is compiled into the static library; register it before use.
    Q_INIT_RESOURCE(demo_machine);
}

namespace {

// Replaces a leading "~" only when it stands alone or before a slash: with home "/Users/user",
// "~/.zshrc" gives "/Users/user/.zshrc", while "~bob/x" and "/a/~" come back unchanged.
QString expandedHome(const QString& path, const QString& home)
{
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// Builds a new map because the keys change; the entries themselves are shared with the
// configuration. When a document names one file both as "~/x" and by its full path, the "~"
// spelling wins: "~" sorts after "/", so it is inserted last.
FakeFiles withHomeExpanded(const FakeFiles& files, const QString& home)
{
    FakeFiles result;
    for (auto it = files.begin(); it != files.end(); ++it)
        result.insert(expandedHome(it.key(), home), it.value());
    return result;
}

// The in-memory file system a configuration describes, "~" standing for its home folder.
std::shared_ptr<TestableFileSystem> fileSystemOf(const TestableConfiguration& configuration)
{
    const QString home = TestableConfigurationLoader::homeDirectory;
    return std::make_shared<TestableFileSystem>(withHomeExpanded(configuration.filesystem, home), home);
}

// True when there is a tracker and either runner records into it. The recording doubles count as
// well as the real tracked runners, so applying a second configuration to the same container keeps
// the recording.
bool recordsCommands(const Container& container)
{
    if (!container.commandTracker)
        return false;
    return std::dynamic_pointer_cast<TrackedShell>(container.shell) ||
           std::dynamic_pointer_cast<TrackableTestableShell>(container.shell) ||
           std::dynamic_pointer_cast<TrackedCommand>(container.command) ||
           std::dynamic_pointer_cast<TrackableTestableCommand>(container.command);
}

QHash<QString, FakeWebApiResponse> byUrlText(const QMap<QUrl, FakeWebApiResponse>& responses)
{
    // The web double looks requests up by the URL's text.
    QHash<QString, FakeWebApiResponse> result;
    for (auto it = responses.begin(); it != responses.end(); ++it)
        result.insert(it.key().toString(), it.value());
    return result;
}

void applyPreferences(const TestableConfiguration& configuration, Container& container)
{
    // Comes before the check for preferences, so a container without them gives a warning only
    // when there was something to apply.
    if (configuration.preferenceOverrides.isEmpty())
        return;
    if (!container.preferences) {
        Log::warn(
            "The test configuration's preference overrides were not applied: there are no preferences.");
        return;
    }
    for (auto it = configuration.preferenceOverrides.begin(); it != configuration.preferenceOverrides.end();
         ++it) {
        const bool storesBool = Preference::type(it.key()) == PreferenceType::boolean;
        const bool givesBool = it.value().kind() == PreferenceOverride::Kind::boolean;
        // A boolean preference holding a text would stop the program at its first reading.
        if (storesBool != givesBool) {
            Log::warn(QStringLiteral("The test configuration's override of `") + Preference::key(it.key()) +
                      QStringLiteral("` was skipped: it is not of the kind the preference stores."));
            // One override of the wrong kind does not hold back the others.
            continue;
        }
        // In force for this run; the user's stored setting is left as it is.
        container.preferences->setForThisRun(it.key(), it.value().value());
    }
}

void applyStatistics(const TestableConfiguration& configuration)
{
    const QString sponsorSeen = Stats::key(InternalStats::didSeeSponsorEncouragement);
    const QString lastVersion = Stats::key(InternalStats::lastGlobalPhpVersion);
    for (auto it = configuration.internalStatsOverrides.begin();
         it != configuration.internalStatsOverrides.end(); ++it) {
        // The configuration holds statistics as integers, so it has no fitting value for a text.
        // The remaining overrides are still stored.
        if (it.key() == lastVersion) {
            Log::warn(QStringLiteral("The test configuration's override of `") + lastVersion +
                      QStringLiteral("` was skipped: that statistic is a text."));
            continue;
        }
        // The one boolean statistic reads an integer as a truth value.
        if (it.key() == sponsorSeen)
            Stats::setInMemoryStore(QVariant(it.value() != 0), it.key());
        else
            Stats::setInMemoryStore(QVariant(it.value()), it.key());
    }
}

} // namespace

// Arguments win over the environment. An argument with nothing after the prefix is passed over,
// not taken as an answer: with "--configuration:" followed by "--configuration:/a.json" the result
// is "/a.json".
std::optional<QString> TestableConfigurationLoader::location(const QStringList& arguments,
                                                             const QProcessEnvironment& environment)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(argumentPrefix)) {
            const QString path = argument.mid(argumentPrefix.size());
            if (!path.isEmpty())
                return path;
        }
    }
    const QString fromEnvironment = environment.value(environmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return std::nullopt;
}

namespace {

// A configuration read, with its in-memory file system made (the slow part of applying it) when
// it was read ahead.
struct Prepared
{
    TestableConfiguration configuration;
    // Null when the read was not made ahead; applyTo then builds the file system itself.
    std::shared_ptr<TestableFileSystem> filesystem;
};

// The one read started ahead, until a read of its location takes it.
struct ReadAhead
{
    // Guards the three fields below, which the starting, waiting, dropping and taking calls share.
    std::mutex lock;
    QString location;
    TestableConfigurationLoader::Answers answers = TestableConfigurationLoader::Answers::decoded;
    // Its valid() is what tells whether the slot is filled; moving the future out empties it.
    std::future<Prepared> result;
};

// A local static is built at the first call, and the language makes that construction happen once
// even when several threads arrive together.
ReadAhead& readAheadSlot()
{
    static ReadAhead slot;
    return slot;
}

// The bytes of a document. A resource is used where it lies when it is stored uncompressed, and
// otherwise decompressed once.
QByteArray documentBytes(const QString& path)
{
    if (path.startsWith(QLatin1Char(':'))) {
        const QResource resource(path);
        // The size is checked before anything is decompressed, so a document over the limit is
        // never expanded in memory.
        if (resource.isValid() && resource.uncompressedSize() <= TestableConfigurationLoader::maximumSize) {
            // fromRawData makes no copy: the array points at the resource's own bytes, which must
            // stay registered for as long as the array is used.
            if (resource.compressionAlgorithm() == QResource::NoCompression)
                return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
            if (QByteArray bytes = resource.uncompressedData(); !bytes.isNull())
                return bytes;
        }
        throw TestableConfigurationError(
            QStringLiteral("The file %1 could not be read: the program holds no such document.").arg(path), QString());
    }
    // Only a regular file is read: a FIFO would hold the start for good (and with it the one
    // instance every later start finds), a device would never end. A test configuration is a
    // description of a machine, not a disk image: what is larger is refused before it is held.
    QString problem;
    std::optional<QByteArray> bytes = readRegularFile(path, TestableConfigurationLoader::maximumSize, &problem);
    if (!bytes)
        throw TestableConfigurationError(QStringLiteral("The file %1 could not be read: %2").arg(path, problem),
                                         QString());
    return *bytes;
}

// Runs on the caller's thread or on the read-ahead's, so it works from its arguments and leaves
// the slot alone.
TestableConfiguration readNow(const QString& location, TestableConfigurationLoader::Answers answers)
{
    initDemoMachineResources();
    // Here "~/" is the home folder of the user running the program, not the described machine's:
    // mid(1) keeps the slash, so "~/a.json" becomes the home path followed by "/a.json".
    const QString path =
        location.startsWith(QLatin1String("~/")) ? QDir::homePath() + location.mid(1) : location;
    const QByteArray bytes = documentBytes(path);
    if (answers == TestableConfigurationLoader::Answers::deferred)
        return TestableConfiguration::fromJsonDocumentDeferringAnswers(bytes);
    return TestableConfiguration::fromJsonDocument(bytes);
}

} // namespace

void TestableConfigurationLoader::readAhead(const QString& location, Answers answers)
{
    // Has to come before the lock below: dropReadAhead takes the same mutex, which a thread cannot
    // lock twice.
    dropReadAhead();
    ReadAhead& slot = readAheadSlot();
    std::scoped_lock lock(slot.lock);
    slot.location = location;
    slot.answers = answers;
    // The location is captured by value, since the caller's string may be gone while the reader
    // still runs.
    slot.result = startBeside([location, answers] {
        Prepared prepared{readNow(location, answers), nullptr};
        // Made from the configuration already stored in prepared, so both travel together to
        // whoever takes the result.
        prepared.filesystem = fileSystemOf(prepared.configuration);
        return prepared;
    });
}

// Waits but does not take: the result stays in the slot for the next matching read. The lock is
// held throughout, so other calls that use the slot block until the reader ends.
void TestableConfigurationLoader::waitForReadAhead()
{
    ReadAhead& slot = readAheadSlot();
    std::scoped_lock lock(slot.lock); // the reader never takes it
    if (slot.result.valid())
        slot.result.wait();
}

// The future is moved out under the lock and waited for after it is released, so the slot is free
// meanwhile. An error of the dropped read goes unreported, because wait() does not rethrow as
// get() does.
void TestableConfigurationLoader::dropReadAhead()
{
    std::future<Prepared> pending;
    {
        ReadAhead& slot = readAheadSlot();
        std::scoped_lock lock(slot.lock);
        pending = std::move(slot.result);
        slot.location.clear();
    }
    if (pending.valid())
        pending.wait();
}

namespace {

// What read() gives, with the file system a read-ahead made.
Prepared readPrepared(const QString& location, TestableConfigurationLoader::Answers answers)
{
    std::future<Prepared> ahead;
    {
        ReadAhead& slot = readAheadSlot();
        std::scoped_lock lock(slot.lock);
        // Location and answer mode must both match; otherwise the pending read stays where it is
        // for a later call.
        if (slot.result.valid() && slot.location == location && slot.answers == answers) {
            ahead = std::move(slot.result);
            slot.location.clear();
        }
    }
    // Done outside the lock, as get() blocks until the reader ends. It also rethrows the reader's
    // error, so a read made ahead fails at the same place as one made now.
    if (ahead.valid())
        return ahead.get();
    return Prepared{readNow(location, answers), nullptr};
}

} // namespace

// Keeps only the configuration; a file system made ahead is discarded here, whereas load passes it
// on.
TestableConfiguration TestableConfigurationLoader::read(const QString& location, Answers answers)
{
    return readPrepared(location, answers).configuration;
}

void TestableConfigurationLoader::load(const QString& location, Answers answers, Container& container)
{
    Prepared prepared = readPrepared(location, answers);
    applyTo(prepared.configuration, std::move(prepared.filesystem), container);
}

void TestableConfigurationLoader::apply(const TestableConfiguration& configuration, Container& container)
{
    applyTo(configuration, nullptr, container);
}

// The order counts: the recording state is looked up first, then context and file system are set,
// then Paths and the runners that build on them.
void TestableConfigurationLoader::applyTo(const TestableConfiguration& configuration,
                                          std::shared_ptr<TestableFileSystem> filesystem, Container& container)
{
    // Must be asked before the runners are replaced, since the answer depends on the types of the
    // old ones.
    const bool tracked = recordsCommands(container);

    // The described machine's context, without a second report of it: the launch names the
    // machine in effect once.
    SystemContext context = container.systemContext;
    context.architecture = configuration.architecture;
    context.layout = configuration.systemLayout.value_or(platform::SystemLayout::macOS);
    // Without a configured shell, the container's present shell values stay in the context.
    if (configuration.configuredShell) {
        context.shell.configured = *configuration.configuredShell;
        context.shell.resolved = SystemContext::resolveShell(*configuration.configuredShell);
    }
    container.systemContext = context;

    if (!filesystem)
        filesystem = fileSystemOf(configuration);
    container.filesystem = filesystem;
    // The prefix follows the described architecture and the home folder the new file system.
    container.paths = std::make_shared<Paths>(&container);

    const QString path = configuration.shellPath.value_or(TestableShell::defaultPath);
    // Both runners are given the same file system object as the container, so a file changed
    // through one is seen by the others.
    if (tracked) {
        container.shell = std::make_shared<TrackableTestableShell>(
            container.commandTracker, configuration.shellOutput, configuration.allowsDelayedShellCommands,
            path, filesystem);
        container.command =
            std::make_shared<TrackableTestableCommand>(container.commandTracker,
                                                                       configuration.commandOutput, filesystem);
    } else {
        container.shell = std::make_shared<TestableShell>(
            configuration.shellOutput, configuration.allowsDelayedShellCommands, path, filesystem);
        container.command = std::make_shared<TestableCommand>(configuration.commandOutput, filesystem);
    }
    // Either branch above has just stored this kind of shell, so the cast needs no check at run
    // time.
    if (configuration.deferredShellOutput)
        std::static_pointer_cast<TestableShell>(container.shell)->deferExpectations(configuration.deferredShellOutput);
    container.webApi = std::make_shared<TestableWebApi>(byUrlText(configuration.apiGetResponses),
                                                        byUrlText(configuration.apiPostResponses));

    applyPreferences(configuration, container);
    applyStatistics(configuration);
    // Replaces the whole set: features enabled earlier and not listed in this configuration are
    // off afterwards.
    ProgramState::shared().features =
        QSet<ProgramFeatureFlag>(configuration.enabledFeatures.cbegin(), configuration.enabledFeatures.cend());
}

// Reading is finished before applyTo starts, so a failed read leaves the container as it was.
TestableConfigurationLoader::Outcome
TestableConfigurationLoader::loadForLaunch(Container& container, const QStringList& arguments,
                                           const QProcessEnvironment& environment)
{
    const auto named = location(arguments, environment);
    if (!named)
        return Outcome::none;
    Prepared prepared;
    try {
        // Answers are decoded in full here, so a broken one is reported now and not when the shell
        // first asks for it.
        prepared = readPrepared(*named, Answers::decoded);
    } catch (const TestableConfigurationError& error) {
        Log::err(QStringLiteral("The test configuration ") + *named +
                 QStringLiteral(" could not be read and was not applied: ") + error.description());
        return Outcome::failed;
    }
    applyTo(prepared.configuration, std::move(prepared.filesystem), container);
    Log::info(QStringLiteral("Karstwell is running against the test configuration ") + *named +
              QStringLiteral("."));
    return Outcome::applied;
}

void TestableConfigurationLoader::applyPhpInstallationChange(
    const TestableConfiguration::PhpInstallationChange& change, Container& container)
{
    auto command = std::dynamic_pointer_cast<TestableCommand>(container.command);
    if (!command) {
        Log::warn("The PHP installation change was not applied: the command runner is not the double.");
        return;
    }
    Log::info(QStringLiteral("Applying the PHP installation change announced by `") +
              change.notificationName + QStringLiteral("`."));
    // Merging leaves answers for commands the change does not mention in force.
    command->mergeOutputs(change.commandOutputs);
}
