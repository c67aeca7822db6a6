/*
 * Finds the PHP versions under Homebrew's opt folder and keeps what is known about them for the
 * rest of the program. A reload waits for the one before it, lists the folder, probes each version
 * on worker threads, and then replaces the version lists and the installation cache together on
 * the main thread. The version behind the plain php formula is worked out separately, first from
 * the package and then from php-config. Constraint matching and the fallback version read the
 * results of a reload, while switch validation and the ini lookup need a current installation to
 * be set first.
 */
#include "php/installations/PhpEnvironments.h"

#include "core/process/CommandProtocol.h"
#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Stats.h"
#include "core/TextUtilities.h"
#include "php/installations/ActivePhpInstallation.h"
#include "core/DebugText.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/switching/PhpHelper.h"
#include "php/installations/PhpInstallation.h"
#include "php/switching/PhpSwitcherDelegate.h"
#include "core/versions/PhpVersionNumberCollection.h"
#include "core/versions/VersionExtractor.h"
#include "valet/Valet.h"
#include "valet/ValetPhpEnvironment.h"

#include <QFuture>
#include <QPromise>
#include <algorithm>
#include <vector>

// One detection that later reloads wait for. It is finished however the detection ends.
struct PhpEnvironments::Detection
{
    // The promise is started before its future is handed out, because QFuture relies on the
    // started state to tell a running computation from one that never began.
    Detection()
    {
        promise.start();
        future = promise.future();
    }
    void finish() { promise.finish(); }

    QPromise<void> promise;
    QFuture<void> future;
};

namespace {

// A probe that did not answer in time stands for an installation that is not healthy; detection
// goes on without waiting for it any longer.
std::optional<PhpInstallation::Probe> timedOutAsUnhealthy(std::optional<std::optional<PhpInstallation::Probe>> answer,
                                                          const QString& version)
{
    // The outer optional is empty when the time limit passed; the inner one is empty when the
    // probe ran but had nothing to describe. Only the first case becomes an unhealthy probe, the
    // second is passed on as empty and the caller leaves the version out.
    if (answer)
        return std::move(*answer);
    Log::err(QStringLiteral("PHP ") + version + QStringLiteral(" did not answer within ") +
             QString::number(PhpInstallation::probeTimeout.count()) +
             QStringLiteral(" s and is not healthy."));
    // Setting only the flag is enough: the PhpInstallation constructor tests it before it looks at
    // the absent version output, which would otherwise read as a missing binary.
    PhpInstallation::Probe probe;
    probe.timedOut = true;
    return probe;
}


// A QSet has no dependable order, so the list is sorted here. The comparison must stay strict
// (greater, not greater or equal), as std::sort requires.
QStringList newestFirst(const QSet<QString>& versions)
{
    QStringList list = versions.values();
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return versionCompare(a, b) == std::strong_ordering::greater; });
    return list;
}

} // namespace

namespace {

// The Valet subsystem asks for the active PHP, the installed versions and the busy mark through
// its own interface; the container's PHP environments answer.
void answerValet()
{
    // The callbacks capture nothing and look up the environments through the container on each
    // call, so one registration serves every container. Each tests for null and then answers with
    // no version, "not installed", or no action.
    ValetPhpEnvironment::install({
        [](Container* c) -> std::optional<VersionNumber> {
            const auto envs = c->phpEnvs;
            return envs && envs->currentInstall() ? envs->currentInstall()->version : std::nullopt;
        },
        [](Container* c, const QString& version) { return c->phpEnvs && c->phpEnvs->cachedPhpInstallations().contains(version); },
        [](Container* c, bool busy) {
            if (c->phpEnvs)
                c->phpEnvs->setBusy(busy);
        },
    });
}

} // namespace

PhpEnvironments::PhpEnvironments(Container* c) : container(c)
{
    // A function-local static is initialised once, so the callbacks are registered with the first
    // object and not again for later ones.
    static const bool answering = (answerValet(), true);
    Q_UNUSED(answering);
}

PhpEnvironments::~PhpEnvironments() = default;

void PhpEnvironments::setDelegate(QObject* delegate)
{
    m_delegate = delegate;
}

PhpSwitcherDelegate* PhpEnvironments::delegate() const
{
    // This casts across from QObject to the delegate interface. The result is null when no
    // delegate was set, when the object has been destroyed (QPointer clears itself), or when it
    // does not implement the interface, so callers must test it.
    return dynamic_cast<PhpSwitcherDelegate*>(m_delegate.data());
}

void PhpEnvironments::setBusy(bool busy)
{
    // The value is stored before the signal goes out, so a directly connected slot already reads
    // the new state. Setting the same value again emits again.
    m_isBusy = busy;
    Q_EMIT busyChanged();
}

void PhpEnvironments::setCurrentInstall(std::shared_ptr<ActivePhpInstallation> install)
{
    m_currentInstall = std::move(install);
    Q_EMIT installationChanged();
}

QString PhpEnvironments::formulaName(const PhpEnvironments* environments, const QString& version)
{
    if (environments) {
        if (const auto alias = environments->brewPhpAlias(); alias && *alias == version)
            return QStringLiteral("php");
    }
    return QStringLiteral("php@") + version;
}

std::optional<QString> PhpEnvironments::brewPhpAlias() const
{
    // The copy is made while the lock is held, so a reader on another thread does not see the text
    // while it is being replaced.
    std::scoped_lock lock(m_aliasLock);
    return m_brewPhpAlias;
}

void PhpEnvironments::setBrewPhpAlias(std::optional<QString> alias)
{
    std::scoped_lock lock(m_aliasLock);
    m_brewPhpAlias = std::move(alias);
}

// Works in two steps, so that an answer is available while php-config still runs: the package's
// version is stored at once, then replaced by what the installed binary reports. If the package
// says 8.4 but php-config reports 8.3, the alias ends as 8.3.
QCoro::Task<> PhpEnvironments::determinePhpAlias()
{
    const std::optional<QString> brewVersion = m_homebrewPackage ? m_homebrewPackage->version() : std::nullopt;
    // An alias stored earlier stays as it is on this path.
    if (!brewVersion) {
        Log::info(QStringLiteral("[BREW] Could not determine what version the `php` formula is. The alias may have "
                                 "been removed."));
        co_return;
    }
    // Said once per change: the start-up checks and the launch both ask.
    const bool news = m_brewPhpAlias != brewVersion;
    setBrewPhpAlias(brewVersion);
    if (news)
        Log::info(QStringLiteral("[BREW] On your system, the `php` formula means version ") + *brewVersion +
                  QStringLiteral("."));

    const QString phpConfig = container->paths->optPath() + QStringLiteral("/php/bin/php-config");
    // Without a php-config to ask, the package's version stands as the alias.
    if (!container->filesystem->fileExists(phpConfig))
        co_return;

    // The closure gets the container pointer and a copy of the path instead of `this`, so the
    // worker thread stays away from members that belong to the main thread.
    Container* c = container;
    // Lambdas are named before they are awaited: g++ 12 miscompiles a closure with captures of
    // class type written straight into a co_await expression.
    auto runPhpConfig = [c, phpConfig] {
        return c->command->execute(phpConfig, {QStringLiteral("--version")}, false).trimmed();
    };
    // Named before use: g++ 12 destroys a temporary inside a co_await expression twice.
    const std::optional<QString> answered = co_await runMachineWorkFor(c, PhpInstallation::probeTimeout, std::move(runPhpConfig));
    // A timeout turns into an empty text here and goes through the same parsing as a real answer.
    const QString output = answered.value_or(QString());

    // The package may have changed while php-config ran; compare against the current one.
    const std::optional<QString> packageVersion = m_homebrewPackage ? m_homebrewPackage->version() : std::nullopt;
    const std::optional<QString> actual = VersionExtractor::majorMinorFrom(output);
    if (!actual) {
        Log::warn(QStringLiteral("Could not determine the actual version of the php binary; assuming Homebrew is "
                                 "correct."));
        // If the package was removed while php-config ran, this clears the alias too.
        setBrewPhpAlias(packageVersion);
        co_return;
    }
    setBrewPhpAlias(actual);
    if (!packageVersion || *packageVersion != *actual)
        Log::info(QStringLiteral("[BREW] An older or newer version of `php` is actually installed (") + *actual +
                  QStringLiteral(")."));
}

std::optional<QString> PhpEnvironments::currentVersion() const
{
    // A known package decides alone: when it has no version the result is empty, and php-config is
    // not asked.
    if (m_homebrewPackage)
        return m_homebrewPackage->version();
    const QString output =
        container->command->execute(container->paths->phpConfig(), {QStringLiteral("--version")}, true);
    return VersionExtractor::majorMinorFrom(output);
}

std::optional<QString> PhpEnvironments::fallbackVersion() const
{
    // QMap iterates in ascending key order, so this picks the first released version in text
    // order: with 8.2, 8.3 and a pre-release 8.5 it returns 8.2. A pre-release is used only when
    // nothing else is installed.
    for (auto it = m_cachedPhpInstallations.cbegin(); it != m_cachedPhpInstallations.cend(); ++it) {
        if (!it.value()->isPreRelease)
            return it.value()->shortVersion();
    }
    if (!m_cachedPhpInstallations.isEmpty())
        return m_cachedPhpInstallations.cbegin().value()->shortVersion();
    return std::nullopt;
}

QCoro::Task<QSet<QString>> PhpEnvironments::reloadPhpVersions()
{
    // Each call takes the latest detection as its predecessor and puts its own in that place
    // before it first suspends. With three quick calls the second waits for the first and the
    // third for the second, so no two run together. An await between these lines would let two
    // calls share one predecessor.
    const std::shared_ptr<Detection> previous = m_pendingDetection;
    const auto mine = std::make_shared<Detection>();
    m_pendingDetection = mine;

    // The destructor finishes the detection on a normal return and on an exception alike. Without
    // it, one failed detection would leave later reloads waiting forever.
    struct Finish
    {
        std::shared_ptr<Detection> detection;
        ~Finish() { detection->finish(); }
    } finish{mine};

    if (previous)
        co_await previous->future;
    co_return co_await detectPhpVersions();
}

QSet<QString> PhpEnvironments::valetSupportedVersions() const
{
    // Only the major number counts, so two Valet releases with the same major give the same set.
    const std::optional<VersionNumber> valetVersion = container->valet ? container->valet->version : std::nullopt;
    return Constants::phpVersionsSupportedByValet(valetVersion ? std::optional<int>(static_cast<int>(valetVersion->major))
                                                               : std::nullopt);
}

QSet<QString> PhpEnvironments::extractVersions(Container* container, const QStringList& names, bool checkBinaries)
{
    const QSet<QString> supported = Constants::SupportedPhpVersions();
    const QString optPath = container->paths->optPath();
    QSet<QString> result;
    for (const QString& name : names) {
        if (!name.startsWith(QStringLiteral("php@")))
            continue;
        const QStringList pieces = name.split(QStringLiteral("php@"));
        const QString version = pieces.value(1);
        // Testing for duplicates and support first avoids a needless look at the disk.
        if (result.contains(version) || !supported.contains(version))
            continue;
        if (checkBinaries &&
            !container->filesystem->fileExists(optPath + QStringLiteral("/php@") + version + QStringLiteral("/bin/php")))
            continue;
        result.insert(version);
    }
    return result;
}

QCoro::Task<QSet<QString>> PhpEnvironments::extractPhpVersions(QStringList names, bool checkBinaries)
{
    Container* c = container;
    // The binary checks touch the disk; keep them off the main thread.
    auto extract = [c, names = std::move(names), checkBinaries] { return extractVersions(c, names, checkBinaries); };
    co_return co_await runMachineWork(c, std::move(extract));
}

QCoro::Task<QSet<QString>> PhpEnvironments::detectPhpVersions()
{
    Container* c = container;
    const QString optPath = c->paths->optPath();

    auto listOpt = [c, optPath] {
        // An opt folder that cannot be read counts as empty, so the detection still completes and
        // the alias is still tried.
        try {
            return c->filesystem->getShallowContentsOfDirectory(optPath);
        } catch (const std::exception&) {
            return QStringList();
        }
    };
    const QStringList names = co_await runMachineWork(c, std::move(listOpt));
    QSet<QString> detected = co_await extractPhpVersions(names, true);

    // The version behind the plain php formula may have no versioned opt entry of its own.
    const std::optional<QString> aliasVersion = m_homebrewPackage ? m_homebrewPackage->version() : std::nullopt;
    if (aliasVersion && !detected.contains(*aliasVersion)) {
        const QString version = *aliasVersion;
        auto probeAlias = [c, optPath, version]() -> std::optional<PhpInstallation::Probe> {
            // An empty result passes through timedOutAsUnhealthy() unchanged, and the version is
            // then left out.
            if (!c->filesystem->fileExists(optPath + QStringLiteral("/php/bin/php")))
                return std::nullopt;
            return PhpInstallation::Probe::gather(c, version);
        };
        auto answer = co_await runMachineWorkFor(c, PhpInstallation::probeTimeout, std::move(probeAlias));
        const auto probe = timedOutAsUnhealthy(std::move(answer), version);
        if (probe) {
            const PhpInstallation installation(c, version, *probe);
            if (!installation.isMissingBinary)
                detected.insert(version);
        }
    }

    const QSet<QString> supported = valetSupportedVersions();
    const bool valetInstalled = c->valet && c->valet->installed();
    // With Valet installed, only versions it supports are offered. If 8.4, 8.3 and 5.6 are
    // detected and 5.6 is not supported, the lists become 8.4, 8.3 and 5.6 alone. Without Valet,
    // everything detected is available.
    const QStringList available = newestFirst(valetInstalled ? (detected & supported) : detected);
    const QStringList incompatible = newestFirst(detected - supported);

    Log::info(QStringLiteral("The PHP versions that were detected are: ") + quotedList(available));
    Log::info(QStringLiteral("The PHP versions that were unsupported are: ") + quotedList(incompatible));

    // All probes at once: each version's tools are the slow part.
    std::vector<QCoro::Task<std::optional<std::optional<PhpInstallation::Probe>>>> probes;
    probes.reserve(available.size());
    for (const QString& version : available) {
        auto gather = [c, version]() -> std::optional<PhpInstallation::Probe> {
            // The exception is caught per version, so one that cannot be examined does not stop
            // the others.
            try {
                return PhpInstallation::Probe::gather(c, version);
            } catch (const std::exception& e) {
                Log::err(QStringLiteral("Could not examine PHP ") + version + QStringLiteral(": ") +
                         QString::fromUtf8(e.what()));
                return std::nullopt;
            }
        };
        // A QCoro task starts when it is created, so this loop launches the probes and the next
        // one only collects them. Its index pairs each answer with its version, so the order of
        // both lists must match.
        probes.push_back(runMachineWorkFor(c, PhpInstallation::probeTimeout, std::move(gather)));
    }
    QMap<QString, PhpInstallation::Probe> gathered;
    for (qsizetype i = 0; i < available.size(); ++i) {
        // The answer is named before it is passed on: g++ 12 destroys a temporary that sits
        // inside a co_await expression twice.
        std::optional<std::optional<PhpInstallation::Probe>> answer = co_await std::move(probes[static_cast<size_t>(i)]);
        if (auto probe = timedOutAsUnhealthy(std::move(answer), available[i]))
            gathered.insert(available[i], std::move(*probe));
    }

    QMap<QString, std::shared_ptr<PhpInstallation>> installations;
    for (const QString& version : available) {
        // A version whose probe threw has no entry here and gets no installation, though it stays
        // in the available list. Lookups in the cache must allow for a miss.
        const auto probe = gathered.constFind(version);
        if (probe != gathered.cend())
            installations.insert(version, std::make_shared<PhpInstallation>(c, version, *probe));
    }

    // There is no suspension between these three assignments, so main-thread readers see either
    // the previous results or the new ones, not a mixture.
    m_availablePhpVersions = available;
    m_incompatiblePhpVersions = incompatible;
    m_cachedPhpInstallations = std::move(installations);

    // Incompatible versions are installed too, so their scripts get the PATH form.
    co_await PhpHelper::generate(c, detected);

    // Incompatible versions are not part of the result, although scripts were generated for them.
    co_return QSet<QString>(available.cbegin(), available.cend());
}

QList<VersionNumber> PhpEnvironments::validVersions(const QString& constraint) const
{
    QList<VersionNumber> result;
    // "^7.4 || ^8.1" also works, because the empty piece between the bars is skipped. Matches are
    // appended per alternative, so a version that satisfies two of them appears twice, and an
    // empty constraint gives an empty list.
    for (const QString& alternative : constraint.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const PhpVersionNumberCollection collection = PhpVersionNumberCollection::make(m_availablePhpVersions);
        result.append(collection.matching(alternative.trimmed()));
    }
    return result;
}

bool PhpEnvironments::validateSwitch(const QString& version)
{
    // The caller must have set the new installation as current beforehand, or this compares with
    // the one from before the switch. The version is compared as exact major.minor text, so "8.3"
    // can match and "8.3.12" cannot.
    if (!m_currentInstall) {
        Log::info(QStringLiteral("It appears as if no PHP installation is currently active."));
        return false;
    }
    if (!m_currentInstall->version)
        return false;
    if (m_currentInstall->version->shortText() != version)
        return false;
    Log::info(QStringLiteral("Switching to version ") + version +
              QStringLiteral(" seems to have succeeded. Validation passed."));
    Log::info(QStringLiteral("Keeping track that this is the new version!"));
    // PhpGuard compares with this same entry, so a switch recorded here is not reported later as a
    // change from outside.
    Stats::set(QVariant(version), Stats::key(InternalStats::lastGlobalPhpVersion));
    return true;
}

std::shared_ptr<PhpConfigurationFile> PhpEnvironments::getConfigFile(const QString& key)
{
    if (!m_currentInstall)
        return nullptr;
    const auto& files = m_currentInstall->iniFiles;
    // Later files override earlier ones in PHP, so the search runs backwards: if php.ini and a
    // file loaded after it both define memory_limit, the later file is returned. Null means either
    // no active installation or a key that none of its files define.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        if ((*it)->has(key))
            return *it;
    }
    return nullptr;
}
