/*
 * Switches the linked PHP version by driving Homebrew and repairs PHP-FPM configuration on the
 * way. performSwitch refuses a version that was not detected, unlinks every detected version in
 * parallel, then starts the chosen one followed by the versions that isolated sites need, checking
 * each one's configuration just before its start. It ends with an nginx restart when Valet is
 * installed and a check of what is really linked. File work is packed into jobs awaited through
 * runMachineWork. A failure to link the socket, move a pool or write a file is logged instead of
 * thrown, so the rest of the switch still runs.
 */
#include "php/switching/InternalSwitcher.h"

#include "core/DebugText.h"
#include "core/process/BrewRunner.h"
#include "core/process/QuitHold.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RunBlocking.h"
#include "core/TextUtilities.h"
#include "core/files/Tilde.h"
#include "php/installations/PhpEnvironments.h"
#include "php/switching/PhpHelper.h"
#include "php/installations/PhpInstallation.h"
#include "php/switching/SymbolicLinks.h"
#include "core/process/CommandProtocol.h"
#include "core/versions/VersionExtractor.h"
#include "core/versions/VersionNumber.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"

#include <QRegularExpression>
#include <algorithm>
#include <filesystem>

namespace {

std::shared_ptr<Valet> valetOf(const Container* container)
{
    // A null container counts as having no Valet, so the two checks below need only one null test.
    return container ? container->valet : nullptr;
}

bool valetInstalled(const Container* container)
{
    auto valet = valetOf(container);
    return valet && valet->installed();
}

bool supportsIsolation(const Container* container)
{
    auto valet = valetOf(container);
    return valet && valet->features.contains(Valet::FeatureFlag::isolatedSites);
}

bool isSocketOnDisk(FileSystemProtocol& fs, const QString& path)
{
    // An in-memory file system has no sockets, and its paths must not be looked up on the real
    // disk.
    if (!dynamic_cast<RealFileSystem*>(&fs))
        return false;
    // symlink_status does not follow links, so a link that leads to a socket is not taken for one.
    // With the error code a missing path gives another file type instead of throwing, and the
    // answer is false.
    std::error_code ec;
    return std::filesystem::symlink_status(replacingTilde(path).toStdString(), ec).type() ==
           std::filesystem::file_type::socket;
}

} // namespace

bool InternalSwitcher::isMajorMinor(const QString& version)
{
    // Anchored as a whole: "$" alone would let a trailing line break through.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([0-9]+\.[0-9]+)")));
    // "8.3" matches; "8", "8.3.1" and "8.3" followed by a line feed do not.
    return form.match(version).hasMatch();
}

QString InternalSwitcher::formula(const QString& version) const
{
    return PhpEnvironments::formulaName(container ? container->phpEnvs.get() : nullptr, version);
}

QStringList InternalSwitcher::versionsToStart(const QString& primary) const
{
    // The primary version comes first because performSwitch lets go of its quit hold as soon as
    // that one has started. Without site isolation it is the whole list.
    QStringList start{primary};
    if (!supportsIsolation(container))
        return start;
    QStringList isolated;
    for (const auto& site : valetOf(container)->sites) {
        if (!site || !site->isolatedVersion)
            continue;
        // A site may carry its own container; its isolated version is then looked up among that
        // container's installations, not this one's.
        const Container* siteContainer = site->container ? site->container : container;
        if (!siteContainer->phpEnvs)
            continue;
        const auto& cache = siteContainer->phpEnvs->cachedPhpInstallations();
        const auto found = cache.find(*site->isolatedVersion);
        // An isolated version without a cached installation is left out, since there is nothing to
        // start for it.
        if (found == cache.end() || !*found)
            continue;
        const QString version = (*found)->versionNumber.shortText();
        // With primary 8.3 and sites isolated to 8.1, 8.3, 7.4 and 8.1, isolated collects 8.1 and
        // 7.4, and the result after sorting is 8.3, 7.4, 8.1.
        if (version != primary && !isolated.contains(version))
            isolated << version;
    }
    // Started after the primary one, oldest first, so every switch runs them in the same order.
    std::sort(isolated.begin(), isolated.end(),
              [](const QString& a, const QString& b) { return versionCompare(a, b) < 0; });
    return start + isolated;
}

QCoro::Task<> InternalSwitcher::stopPhpVersion(QString version)
{
    const QString f = formula(version);
    const QStringList unlinkArguments{QStringLiteral("unlink"), f};
    co_await brew(container, unlinkArguments, false);
    if (valetInstalled(container)) {
        const QStringList stopArguments{QStringLiteral("services"), QStringLiteral("stop"), f};
        co_await brew(container, stopArguments, true);
        Log::info(QStringLiteral("Unlinked and stopped services for ") + f);
    } else {
        Log::info(QStringLiteral("Unlinked ") + f);
    }
}

// Linking is for the primary version alone, while the service is started for isolated versions
// too, as their sites need a running PHP-FPM. The order is link, service, socket; without Valet
// the work ends after the link.
QCoro::Task<> InternalSwitcher::startPhpVersion(QString version, bool primary)
{
    const QString f = formula(version);
    if (primary) {
        Log::info(f + QStringLiteral(" is the primary formula, linking..."));
        const QStringList linkArguments{QStringLiteral("link"), f, QStringLiteral("--overwrite"),
                                        QStringLiteral("--force")};
        co_await brew(container, linkArguments, false);
    } else {
        Log::info(f + QStringLiteral(" is an isolated PHP version, not linking!"));
    }
    if (!valetInstalled(container))
        co_return;

    const QStringList startArguments{QStringLiteral("services"), QStringLiteral("start"), f};
    co_await brew(container, startArguments, true);

    if (primary && supportsIsolation(container)) {
        // 8.2 becomes 82, so the target is valet82.sock. expectedConfigurationFiles puts the same
        // name into the pool configuration; the two must stay in step, or valet.sock would point
        // at a socket that nobody listens on.
        const QString d = PhpHelper::dotless(version);
        const QString socket = QStringLiteral("~/.config/valet/valet.sock");
        // The tilde is expanded here because the target becomes the stored text of the link, and
        // the system does not expand "~" when it follows a link.
        const QString target =
            replacingTilde(QStringLiteral("~/.config/valet/valet") + d + QStringLiteral(".sock"));
        auto fs = container->filesystem;
        // Jobs are named, never temporaries inside co_await: g++ 12 destroys such a capturing
        // lambda twice.
        auto job = [fs, socket, target]() {
            try {
                // A stale socket or an old link gives way; a file or folder of somebody else's does not.
                if (fs->anyExists(socket) && !fs->isSymlink(replacingTilde(socket)) &&
                    !isSocketOnDisk(*fs, socket)) {
                    Log::err(QStringLiteral("Not replacing ") + socket +
                             QStringLiteral(", since it is not a symlink."));
                    return false;
                }
                // Reached when the path is free, a symlink or a socket, which are the cases
                // replaceLink may overwrite; it does not check this itself.
                SymbolicLinks::replaceLink(*fs, socket, target);
                return true;
            } catch (const std::exception& error) {
                // The error ends here as a log line and a false answer, so that a failed relink
                // does not stop the remaining versions from being started.
                Log::err(QString::fromUtf8(error.what()));
                return false;
            }
        };
        const bool linked = co_await runMachineWork(container, std::move(job));
        if (linked)
            Log::info(QStringLiteral("Symlinked new socket version (valet") + d +
                      QStringLiteral(".sock → valet.sock)."));
    }
}

// The name is added only after the stop commands have been awaited, so the list holds versions in
// the order they finished, not the order they were begun. The shared pointer keeps the list alive
// for every task that still writes to it.
QCoro::Task<> InternalSwitcher::stopAndRecord(QString version, std::shared_ptr<QStringList> finished)
{
    co_await stopPhpVersion(version);
    finished->append(version);
}

QCoro::Task<> InternalSwitcher::performSwitch(QString to)
{
    // Without phpEnvs the list is empty, so every version is refused below.
    const QStringList available =
        container->phpEnvs ? container->phpEnvs->availablePhpVersions() : QStringList{};
    // Both checks come before the first unlink: a refused switch leaves the current links and
    // services as they were.
    if (!isMajorMinor(to) || !available.contains(to)) {
        Log::err(QStringLiteral("Not switching to PHP ") + to +
                 QStringLiteral(": it is not one of the detected versions (") +
                 available.join(QStringLiteral(", ")) + QStringLiteral(")."));
        co_return;
    }

    Log::info(QStringLiteral("Switching to ") + to + QStringLiteral(", unlinking all versions..."));
    // Worked out before anything is awaited, so the set of versions to start is fixed before the
    // first one is stopped.
    const QStringList start = versionsToStart(to);
    // From the first unlink until the chosen version is linked (and its service started) no PHP
    // may be linked at all: a quit in between waits, so that the program never leaves the
    // machine without one.
    std::optional<QuitHold> untilLinked;
    untilLinked.emplace(QStringLiteral("quit.waits_for.php_switch"), to);

    // Every version is stopped at the same time; each one's own commands stay in order.
    auto finished = std::make_shared<QStringList>();
    // A QCoro task begins running when it is created, so filling this vector already sets off all
    // the stops. Awaiting them one after another below only collects them, and nothing is linked
    // until the last has finished.
    std::vector<QCoro::Task<>> children;
    children.reserve(available.size());
    for (const QString& version : available)
        children.push_back(stopAndRecord(version, finished));
    for (auto& child : children)
        co_await std::move(child);

    Log::info(QStringLiteral("These versions have been unlinked: ") + quotedList(*finished));
    Log::info(QStringLiteral("Linking the new version ") + to + QStringLiteral("!"));

    // The first entry is the primary version, so the hold is released after one round and a quit
    // need not wait for the isolated versions.
    for (const QString& version : start) {
        if (valetInstalled(container)) {
            Log::info(QStringLiteral("Ensuring that the Valet configuration is valid..."));
            // The repair must come before the start, so that PHP-FPM reads the corrected files
            // when its service comes up.
            co_await ensureFpmConfiguration(version);
        }
        const bool primary = version == to;
        Log::info(QStringLiteral("Will start PHP ") + version + QStringLiteral("... (primary: ") +
                  (primary ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
        co_await startPhpVersion(version, primary);
        if (primary)
            untilLinked.reset();
    }

    // Comes after the loop, when the services have been started and valet.sock has had its chance
    // to be relinked.
    if (valetInstalled(container)) {
        Log::info(QStringLiteral("Restarting nginx, just to be sure!"));
        const QStringList restartArguments{QStringLiteral("services"), QStringLiteral("restart"),
                                           QStringLiteral("nginx")};
        co_await brew(container, restartArguments, true);
    }
    Log::info(QStringLiteral("The new version(s) have been linked!"));
    co_await reportLinkedVersion(to);
}

// Asks the linked php-config instead of trusting that the brew commands worked, since their
// results are not looked at during the switch. A report of 8.3.12 counts as success for 8.3,
// because only major and minor are compared.
QCoro::Task<> InternalSwitcher::reportLinkedVersion(QString to)
{
    // The one line that ends every switch: what is linked now, read as the menu reads it.
    Container* c = container;
    // The answer has four forms: no value when a needed service is absent from the container, an
    // empty text when php-config does not exist, "?" when its output holds no version, and
    // otherwise the version found.
    auto probe = [c]() -> std::optional<QString> {
        if (!c->paths || !c->filesystem || !c->command)
            return std::nullopt;
        const QString phpConfig = c->paths->phpConfig();
        if (!c->filesystem->fileExists(phpConfig))
            return QString();
        const auto found =
            VersionExtractor::from(c->command->execute(phpConfig, {QStringLiteral("--version")}, true));
        return found.value_or(QStringLiteral("?"));
    };
    const std::optional<QString> linked = co_await runMachineWork(container, std::move(probe));
    const QString failed = QStringLiteral("Switching to PHP ") + to + QStringLiteral(" did not take effect: ");
    // The absent value must be tested first, as the later branches dereference it. The branch for
    // an empty text may use paths without a check, because the probe gives that answer only after
    // finding paths set.
    if (!linked)
        Log::warn(failed + QStringLiteral("there is no PHP to ask."));
    else if (linked->isEmpty())
        Log::warn(failed + QStringLiteral("no PHP is linked (") + c->paths->phpConfig() +
                  QStringLiteral(" is missing)."));
    else if (*linked == QLatin1String("?"))
        Log::warn(failed + QStringLiteral("the linked php-config does not tell its version."));
    else if (VersionNumber::parse(*linked) && VersionNumber::parse(*linked)->shortText() == to)
        Log::info(QStringLiteral("Switched to PHP ") + to + QStringLiteral(": PHP ") + *linked +
                  QStringLiteral(" is now linked."));
    else
        Log::warn(failed + QStringLiteral("PHP ") + *linked + QStringLiteral(" is linked."));
}

// PHP-FPM configuration repair

QString InternalSwitcher::configurationFolder(const QString& version) const
{
    // No slash is added at the end, because each destination appended to this folder starts with
    // one.
    return container->paths->etcPath() + QStringLiteral("/php/") + version;
}

QString InternalSwitcher::stubFolder()
{
    return QStringLiteral("~/.composer/vendor/laravel/valet");
}

QList<InternalSwitcher::ExpectedConfigurationFile>
InternalSwitcher::expectedConfigurationFiles(const QString& version) const
{
    const QString user = container->paths->userName();
    const QString valetHome = replacingTilde(QStringLiteral("~/.config/valet"));
    Container* c = container;
    // Replacements run in list order over the whole stub. For 8.2, "VALET_HOME_PATH/valet.sock"
    // first gets the expanded home path and then ends in valet82.sock, which gives each version a
    // socket of its own.
    return {
        {QStringLiteral("/php-fpm.d/valet-fpm.conf"),
         QStringLiteral("/cli/stubs/etc-phpfpm-valet.conf"),
         {{QStringLiteral("VALET_USER"), user},
          {QStringLiteral("VALET_HOME_PATH"), valetHome},
          {QStringLiteral("valet.sock"),
           QStringLiteral("valet") + PhpHelper::dotless(version) + QStringLiteral(".sock")}},
         [c]() {
             // An absent Valet or an unknown Valet version counts as not applicable, so this file
             // is written only for a known major version of 3 or higher.
             if (!c->valet)
                 return false;
             const auto valetVersion = c->valet->version;
             return valetVersion.has_value() && valetVersion->major >= 3;
         }},
        {QStringLiteral("/conf.d/error_log.ini"),
         QStringLiteral("/cli/stubs/etc-phpfpm-error_log.ini"),
         {{QStringLiteral("VALET_USER"), user}, {QStringLiteral("VALET_HOME_PATH"), valetHome}},
         []() { return true; }},
        {QStringLiteral("/conf.d/php-memory-limits.ini"),
         QStringLiteral("/cli/stubs/php-memory-limits.ini"),
         {},
         []() { return true; }},
    };
}

// False means that no default pool was there or that it could not be moved; the second case also
// leaves an error in the log.
QCoro::Task<bool> InternalSwitcher::disableDefaultPool(QString version)
{
    const QString pool = configurationFolder(version) + QStringLiteral("/php-fpm.d/www.conf");
    auto fs = container->filesystem;
    auto job = [fs, pool, version]() {
        if (!fs->fileExists(pool))
            return false;
        Log::info(QStringLiteral("A default `www.conf` file was found in the php-fpm.d directory for PHP ") +
                  version + QStringLiteral("."));
        const QString base = pool + QStringLiteral(".disabled-by-karstwell");
        auto taken = [&fs](const QString& path) {
            // The separate symlink test makes a link whose target is gone count as taken too, so
            // the move does not replace it.
            return fs->anyExists(path) || fs->isSymlink(replacingTilde(path));
        };
        QString aside = base;
        // An earlier copy is the user's only record of that pool: keep it and pick the next free name.
        for (int n = 1; taken(aside); ++n)
            aside = base + QLatin1Char('.') + QString::number(n);
        if (aside != base)
            Log::info(QStringLiteral("A moved `www.conf.disabled-by-karstwell` file was found for PHP ") +
                      version + QStringLiteral(", keeping it and moving the newer `www.conf` to `") +
                      aside.mid(aside.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("`."));
        try {
            fs->move(pool, aside);
        } catch (const std::exception& error) {
            Log::err(QString::fromUtf8(error.what()));
            return false;
        }
        Log::info(QStringLiteral("Success: A default `www.conf` file was disabled for PHP ") + version +
                  QStringLiteral("."));
        return true;
    };
    co_return co_await runMachineWork(container, std::move(job));
}

QCoro::Task<bool> InternalSwitcher::ensureExpectedConfigurationFiles(QString version)
{
    // Which files apply is decided here, from what the program knows; the files are looked at and
    // written in one trip off the main thread.
    struct Wanted
    {
        QString destination;
        QString target;
        QString stub;
        QList<std::pair<QString, QString>> replacements;
    };
    QList<Wanted> wanted;
    const QString folder = configurationFolder(version);
    const QString stubs = stubFolder();
    // applies() reads the container's Valet, so it is called here and not in the job, which
    // receives nothing but finished paths and replacement texts.
    for (const ExpectedConfigurationFile& file : expectedConfigurationFiles(version))
        if (file.applies())
            wanted.append({file.destination, folder + file.destination, stubs + file.source, file.replacements});
    struct Outcome
    {
        bool written = false;
        QStringList failed;
    };
    auto job = [fs = container->filesystem, wanted]() {
        Outcome outcome;
        for (const Wanted& file : wanted) {
            // An existing file is left alone whatever it contains, so the user's own changes
            // survive each switch.
            if (fs->fileExists(file.target))
                continue;
            // Each file has its own try block: one missing stub or failed write is recorded and
            // the remaining files still get their turn.
            try {
                QString text = fs->getStringFromFile(file.stub);
                for (const auto& [key, value] : file.replacements)
                    text.replace(key, value);
                fs->writeAtomicallyToFile(file.target, text);
                outcome.written = true;
            } catch (const std::exception&) {
                outcome.failed.append(file.destination);
            }
        }
        return outcome;
    };
    const Outcome outcome = co_await runMachineWork(container, std::move(job));
    for (const QString& destination : outcome.failed)
        Log::err(QStringLiteral("Automatically fixing ") + destination + QStringLiteral(" did not work."));
    // Can be true even when some files failed; failures show up only in the log.
    co_return outcome.written;
}

QCoro::Task<bool> InternalSwitcher::ensureFpmConfiguration(QString version)
{
    if (!valetInstalled(container))
        co_return false;
    // Both results are stored before they are combined. Awaiting the second repair inside the "||"
    // would skip it whenever the first had changed something.
    const bool disabled = co_await disableDefaultPool(version);
    const bool written = co_await ensureExpectedConfigurationFiles(version);
    co_return disabled || written;
}
