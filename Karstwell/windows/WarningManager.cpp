/*
 * Runs a list of environment checks and publishes those that apply as warnings, some of them with
 * a repair. makeEvaluations() builds the list in the constructor; checkEnvironment() refreshes the
 * PATH and tap data the checks read, runs them in turn and hands the hits to publish(). runFix()
 * finds a warning by id and lets one repair run at a time, and a repair that runs to its end
 * checks the environment again. Coroutines suspend between steps, so a generation counter discards
 * the results of a check that a newer one has overtaken.
 */
#include "windows/WarningManager.h"

#include "core/Container.h"
#include "core/DebugText.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Localization.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ConditionalCommand.h"
#include "php/PhpStatusMenu.h"
#include "php/ini/IniFileEditQueue.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/switching/ZshRunCommand.h"
#include "php/watch/ConfigWatchManager.h"
#include "valet/Valet.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace {

// The ini file's text with the Xdebug mode switched off at its end, written with the
// configuration watcher muted. A file that cannot be read is left alone.
QCoro::Task<> appendXdebugModeOff(std::shared_ptr<FileSystemProtocol> fs, QString path)
{
    // Captures copies, because the work runs on another thread while this coroutine is suspended.
    auto read = [fs, path] { return fs->getStringFromFile(path); };
    QString text;
    try {
        text = co_await runBlocking(std::move(read));
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("The Xdebug mode could not be added to %1: %2")
                      .arg(path, QString::fromUtf8(error.what())));
        // Going on would replace the whole file with the appended line alone.
        co_return;
    }
    // The leading newline keeps the setting apart from a last line that has no line end of its
    // own.
    const QString written = text + QStringLiteral("\nxdebug.mode = off");
    // Held across the write, so that resume() reaches the same watcher that was suspended even if
    // active() changes meanwhile.
    const std::shared_ptr<ConfigWatchManager> watcher = ConfigWatchManager::active();
    if (watcher)
        co_await watcher->suspend();
    auto write = [fs, path, written] { fs->writeAtomicallyToFile(path, written); };
    // Caught here so that control reaches resume(); a failed write would otherwise leave the
    // watcher suspended.
    try {
        co_await runBlocking(std::move(write));
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("The Xdebug mode could not be added to %1: %2")
                      .arg(path, QString::fromUtf8(error.what())));
    }
    if (watcher)
        co_await watcher->resume();
}

// The "xdebug" extension lines of the active installation, commented out or not, file by file.
QList<std::shared_ptr<PhpExtension>> xdebugLines(Container* container)
{
    // Stays empty when there is no active installation, which the check and fixXdebugMode() both
    // take as nothing to do.
    QList<std::shared_ptr<PhpExtension>> found;
    if (const auto& install = container->phpEnvs->currentInstall())
        for (const auto& extension : install->extensions())
            if (extension->name == QLatin1String("xdebug"))
                found << extension;
    return found;
}

// One evaluation whose title is "warnings.<key>.title" and whose one paragraph is
// "warnings.<key>.description"; a warning with other paragraphs sets its own.
Warning evaluation(const QString& name, const QString& key, std::optional<QString> url,
                   std::function<QCoro::Task<bool>()> command, std::function<QCoro::Task<>()> fix = {})
{
    Warning warning;
    warning.name = name;
    warning.title = QStringLiteral("warnings.%1.title").arg(key);
    const QString description = QStringLiteral("warnings.%1.description").arg(key);
    // A function and not a fixed list, so that a warning can build its text from the values
    // current when it is asked for.
    warning.paragraphs = [description] { return QStringList{description}; };
    warning.url = std::move(url);
    warning.command = std::move(command);
    // An empty fix marks a warning that cannot be repaired from here; runFix() returns at once for
    // it.
    warning.fix = std::move(fix);
    return warning;
}

} // namespace

DoctorHooks& DoctorHooks::shared()
{
    // One set of hooks for the whole program. A hook may be empty, so it has to be tested before
    // it is called.
    static DoctorHooks hooks;
    return hooks;
}

void PhpConfigChecker::check()
{
    // Keeps the list to the latest run; otherwise files restored since then would still be
    // reported.
    missing.clear();
    struct FileExistenceCheck
    {
        // When empty, the file is required unconditionally.
        std::function<bool()> condition;
        QString path;
    };
    Container* c = container;
    const QList<FileExistenceCheck> checks{
        {{}, QStringLiteral("php.ini")},
        {{}, QStringLiteral("php-fpm.conf")},
        {[c] { return c->valet && c->valet->installed(); }, QStringLiteral("php-fpm.d/valet-fpm.conf")},
    };
    for (const QString& version : container->phpEnvs->availablePhpVersions()) {
        for (const FileExistenceCheck& check : checks) {
            if (check.condition && !check.condition())
                continue;
            // With etc folder /opt/homebrew/etc and version 8.3 the first path is
            // /opt/homebrew/etc/php/8.3/php.ini. A version gets three tests when Valet is
            // installed and two when it is not.
            const QString path = container->paths->etcPath() + QStringLiteral("/php/") + version +
                                 QLatin1Char('/') + check.path;
            if (!container->filesystem->fileExists(path))
                missing << path;
        }
    }
    if (!missing.isEmpty())
        Log::warn(QStringLiteral("The following config file(s) were missing: ") + quotedList(missing));
}

WarningManager::WarningManager(Container* c, bool publishEverythingAtOnce)
    : container(c), brewDiagnostics(std::make_shared<BrewDiagnostics>(c)), phpConfigChecker(c),
      m_publishEverything(publishEverythingAtOnce)
{
    m_evaluations = makeEvaluations();
    // Shows the list without running a check. No signal is emitted, since nothing can be connected
    // to an object still under construction.
    if (publishEverythingAtOnce) {
        m_warnings = m_evaluations;
        m_initialEvaluationCompleted = true;
    }
}

WarningManager::~WarningManager() = default;

const QString& WarningManager::appleSiliconPage()
{
    static const QString url =
        QStringLiteral("https://github.com/orlundt/karstwell/wiki/Karstwell-and-Apple-Silicon");
    return url;
}

const QString& WarningManager::helperBinariesPage()
{
    static const QString url =
        QStringLiteral("https://github.com/orlundt/karstwell/wiki/Karstwell-helper-binaries");
    return url;
}

const QString& WarningManager::xdebugModePage()
{
    static const QString url = QStringLiteral("https://xdebug.org/docs/install#mode");
    return url;
}

const QString& WarningManager::phpTapPage()
{
    static const QString url = QStringLiteral("https://github.com/mirelkin/homebrew-php");
    return url;
}

QString WarningManager::inert(const QString& text)
{
    // Swaps the backtick for U+2018 and the asterisk for U+2217, so that a path or shell name
    // placed in a warning is not taken for formatting.
    QString safe = text;
    safe.replace(QLatin1Char('`'), QChar(0x2018)).replace(QLatin1Char('*'), QChar(0x2217));
    return safe;
}

QList<Warning> WarningManager::makeEvaluations()
{
    // The stored lambdas keep raw pointers to the container and to this manager, so both must
    // outlive a running check.
    Container* c = container;
    WarningManager* self = this;
    // Taken once, when the list is built: the checks that capture validShell do not see a later
    // change of shell.
    const SystemContext::Shell shell = c->systemContext.shell;
    const bool validShell = shell.configured == shell.resolved;

    QList<Warning> list;

    list << evaluation(QStringLiteral("Running Karstwell with Rosetta on Apple Silicon"),
                       QStringLiteral("arm_compatibility"), appleSiliconPage(), [c]() -> QCoro::Task<bool> {
                           // The key reads 1 in a process translated by Rosetta and 0 in a native
                           // one. Where the key does not exist the output is not 1 and the warning
                           // stays off. Trimming removes the line end that would spoil the
                           // comparison.
                           const ShellOutput output = co_await c->shell->pipe(
                               QStringLiteral("sysctl -n sysctl.proc_translated"), probeTimeout);
                           co_return output.out.trimmed() == QLatin1String("1");
                       });

    Warning helpers = evaluation(
        QStringLiteral("Helpers cannot be symlinked and not in PATH"), QStringLiteral("helper_permissions"),
        helperBinariesPage(), [c, validShell]() -> QCoro::Task<bool> {
            // A shell mismatch is reported by its own warning, so this one stays quiet.
            if (!validShell)
                co_return false;
            const QString helperFolder = c->paths->homePath() + QStringLiteral("/.config/karstwell/bin");
            // Both conditions must hold: the helpers are reachable if their folder is in PATH, or
            // can be linked if /usr/local/bin is writable.
            co_return !c->shell->PATH().contains(helperFolder) &&
                !c->filesystem->isWriteableFile(QStringLiteral("/usr/local/bin/"));
        });
    // Only zsh gets the automatic fix; the others are told what to add themselves, not promised
    // a ~/.zshrc they do not read.
    const bool fixable = validShell && shell.resolved == QLatin1String("/bin/zsh");
    // The list mixes keys with finished text: a paragraph that needs an argument is localized
    // here, where the value is known.
    helpers.paragraphs = [fixable, shell] {
        return QStringList{QStringLiteral("warnings.helper_permissions.description"),
                           QStringLiteral("warnings.helper_permissions.unavailable"),
                           fixable ? QStringLiteral("warnings.helper_permissions.symlink")
                                   : localized(QStringLiteral("warnings.helper_permissions.manual")).arg(inert(shell.resolved))};
    };
    if (fixable)
        helpers.fix = [self]() { return self->fixHelperPath(); };
    list << helpers;

    Warning invalidShell =
        evaluation(QStringLiteral("Configured shell path is invalid"), QStringLiteral("invalid_shell"), {},
                   [validShell]() -> QCoro::Task<bool> { co_return !validShell; });
    invalidShell.paragraphs = [c] {
        const SystemContext::Shell s = c->systemContext.shell;
        return QStringList{
            localized(QStringLiteral("warnings.invalid_shell.description"))
                .arg(inert(s.configured), inert(s.resolved)),
            localized(QStringLiteral("warnings.invalid_shell.manual_fix")).arg(inert(s.resolved))};
    };
    list << invalidShell;

    list << evaluation(
        QStringLiteral("Missing configuration file for `xdebug.mode`"), QStringLiteral("xdebug_conf_missing"),
        xdebugModePage(),
        [c]() -> QCoro::Task<bool> {
            // Needs an xdebug line as well as the absent setting, so an installation without
            // Xdebug gets no warning.
            co_return !xdebugLines(c).isEmpty() && !c->phpEnvs->getConfigFile(QStringLiteral("xdebug.mode"));
        },
        [self]() { return self->fixXdebugMode(); });

    list << evaluation(
        QStringLiteral("Required Homebrew taps are missing"), QStringLiteral("required_taps_missing"),
        phpTapPage(),
        [self]() -> QCoro::Task<bool> { co_return !self->brewDiagnostics->missingRequiredTaps().isEmpty(); },
        [self]() { return self->fixMissingTaps(); });

    Warning untrustedTaps = evaluation(
        QStringLiteral("Required Homebrew taps are not trusted"), QStringLiteral("required_taps_untrusted"),
        phpTapPage(),
        [self]() -> QCoro::Task<bool> {
            // A missing tap has its own warning and must be added first, so the trust lookup waits
            // until none is missing.
            if (!self->brewDiagnostics->missingRequiredTaps().isEmpty())
                co_return false;
            const QStringList untrusted = co_await self->brewDiagnostics->untrustedRequiredTaps();
            co_return !untrusted.isEmpty();
        },
        [self]() { return self->fixUntrustedTaps(); });
    // runFix() does not ask for confirmation itself, so whoever calls it has to show these texts
    // first.
    untrustedTaps.confirmationTitle = QStringLiteral("warnings.required_taps_untrusted.confirm.title");
    untrustedTaps.confirmationDescription = QStringLiteral("warnings.required_taps_untrusted.confirm.desc");
    list << untrustedTaps;

    Warning files = evaluation(QStringLiteral("Your PHP installation is missing configuration files"),
                               QStringLiteral("files_missing"), {}, [self]() -> QCoro::Task<bool> {
                                   // Fills the list that the paragraphs below read, so their text
                                   // reflects the latest run of this command.
                                   self->phpConfigChecker.check();
                                   co_return !self->phpConfigChecker.missing.isEmpty();
                               });
    files.paragraphs = [self] {
        QStringList paths;
        // The join below puts a bullet between paths but none before the first: a and b become a,
        // a new line, then a bullet and b.
        for (const QString& path : self->phpConfigChecker.missing)
            paths << inert(path);
        return QStringList{localized(QStringLiteral("warnings.files_missing.description"))
                               .arg(paths.join(QStringLiteral("\n• ")))};
    };
    list << files;

    list << evaluation(
        QStringLiteral("One or more domain certificates expired"), QStringLiteral("certificates_expired"), {},
        [c]() -> QCoro::Task<bool> {
            if (!c->valet || !c->valet->installed())
                co_return false;
            // An installed hook replaces Valet's own lookup; a count of 0 means no warning.
            const auto& count = DoctorHooks::shared().expiredCertificateCount;
            co_return count ? count() > 0 : !c->valet->domainsWithExpiredCertificates().isEmpty();
        },
        [self]() { return self->fixExpiredCertificates(); });

    return list;
}

void WarningManager::publish(QList<Warning> warnings)
{
    m_warnings = std::move(warnings);
    // Set before the signal, so that a listener finds both the new list and the finished state.
    m_initialEvaluationCompleted = true;
    Q_EMIT warningsChanged();
}

QCoro::Task<> WarningManager::checkEnvironment()
{
    // Gives this run its own number; evaluate() compares it with the newest one before publishing.
    const quint64 generation = ++m_generation;
    // The three loads come before the checks, because the helper check reads PATH and the tap
    // checks read the tap lists.
    co_await container->shell->reloadEnvPath();
    co_await brewDiagnostics->loadInstalledTaps();
    co_await brewDiagnostics->loadTrustedTaps();
    // No generation test is needed here, since the full list is the same whichever run publishes
    // it.
    if (m_publishEverything || qEnvironmentVariableIsSet("EXTREME_DOCTOR_MODE")) {
        publish(m_evaluations);
        co_return;
    }
    co_await evaluate(generation);
    const DoctorHooks& hooks = DoctorHooks::shared();
    // Without the hook the program counts as still starting, and the menu is left alone.
    if (hooks.hasFinishedBooting && hooks.hasFinishedBooting()) {
        if (hooks.rebuildMenu) {
            // A zero timer moves the rebuild to a later turn of the event loop, and the context
            // object cancels it if destroyed first.
            QTimer::singleShot(0, this, hooks.rebuildMenu);
        } else {
            PhpStatusMenu& menu = PhpStatusMenu::shared();
            QTimer::singleShot(0, menu.menuObject(), [&menu] { menu.rebuild(); });
        }
    }
}

QCoro::Task<> WarningManager::evaluate(quint64 generation)
{
    QList<Warning> applying;
    // The loop holds its place in m_evaluations across co_await, so that list must not change
    // after construction. Running the checks in turn also keeps the published warnings in list
    // order.
    for (const Warning& warning : m_evaluations) {
        bool applies = false;
        // A check that throws counts as not applying, and the remaining ones still run.
        try {
            applies = co_await warning.command();
        } catch (const std::exception& error) {
            Log::warn(QStringLiteral("[DOCTOR] %1 could not be evaluated: %2")
                          .arg(warning.name, QString::fromUtf8(error.what())));
        }
        if (applies) {
            Log::info(QStringLiteral("[DOCTOR] %1 (!)").arg(warning.name));
            applying << warning;
        }
    }
    // If run 2 was suspended while run 3 began, m_generation is now 3 and the older result is
    // dropped instead of replacing newer warnings.
    if (generation != m_generation)
        co_return;
    publish(std::move(applying));
}

QCoro::Task<> WarningManager::runFix(QUuid id)
{
    // Searches the full list, not the published one, so a warning is found even if a check has
    // just removed it. Published copies carry the same id.
    const auto it = std::find_if(m_evaluations.cbegin(), m_evaluations.cend(),
                                 [&id](const Warning& w) { return w.id == id; });
    // m_fixing also holds repairs still waiting their turn, so asking twice does not queue the
    // same one twice.
    if (it == m_evaluations.cend() || !it->fix || m_fixing.contains(id))
        co_return;
    // The coroutine keeps its own copy, because a lambda coroutine reads its captures from the
    // closure, which must exist until the repair completes.
    const std::function<QCoro::Task<>()> fix = it->fix;
    m_fixing.insert(id);
    Q_EMIT fixingChanged();
    // One fix at a time: Homebrew's own lock would refuse a second tap meanwhile.
    while (m_fixRunning)
        co_await qCoro(this, &WarningManager::fixingChanged);
    // Nothing suspends between the loop's last test and this line, so of several waiters woken by
    // one signal the first takes the turn and the others wait again.
    m_fixRunning = true;
    // An exception must not skip the lines below: with m_fixRunning left true, later repairs would
    // wait forever.
    try {
        co_await fix();
    } catch (const std::exception& error) {
        Log::err(QStringLiteral("[DOCTOR] A fix failed: %1").arg(QString::fromUtf8(error.what())));
    }
    // Cleared before the signal, because waiting repairs test the flag as soon as the signal wakes
    // them.
    m_fixRunning = false;
    m_fixing.remove(id);
    Q_EMIT fixingChanged();
}

QCoro::Task<> WarningManager::fixHelperPath()
{
    ZshRunCommand zsh(container);
    co_await zsh.addExportLine(QStringLiteral("export PATH=$HOME/bin:~/.config/karstwell/bin:$PATH"));
    // Begins by reloading PATH, so the helper check judges the environment after the edit.
    co_await checkEnvironment();
}

QCoro::Task<> WarningManager::fixXdebugMode()
{
    const auto lines = xdebugLines(container);
    // Looked up anew, since the installation may have changed after the warning was published.
    if (lines.isEmpty())
        co_return;
    // With several xdebug lines, the file of the first one receives the setting.
    const QString path = lines.first()->file;
    std::shared_ptr<FileSystemProtocol> fs = container->filesystem;
    // Through the file's edit queue, so that a limit being written meanwhile is not lost.
    auto task = IniFileEditQueue::enqueue(path, [fs, path]() { return appendXdebugModeOff(fs, path); });
    // Waits for the write, so that the installation loaded next is read from the changed file.
    co_await *task;
    // Named before it is handed on: g++ 12 destroys a temporary inside co_await twice.
    std::shared_ptr<ActivePhpInstallation> linked = co_await ActivePhpInstallation::load(container);
    // The check below asks phpEnvs, which would otherwise still hold the installation loaded
    // before the edit.
    container->phpEnvs->setCurrentInstall(std::move(linked));
    co_await checkEnvironment();
}

QCoro::Task<> WarningManager::fixMissingTaps()
{
    // The commands go through a shell, where an unquoted space in the path would split them.
    const QString brew = shellQuote(container->paths->brew());
    // Taken from the last load. If one of two required taps is in it, that tap's step gets false
    // and the other's true.
    const QStringList installed = brewDiagnostics->installedTaps();
    QList<ConditionalCommand> steps;
    for (const QString& tap : BrewDiagnostics::requiredTaps())
        steps << ConditionalCommand{brew + QStringLiteral(" tap ") + shellQuote(tap),
                                    !installed.contains(tap)};
    // Command results are not examined; a tap that could not be added shows up again in the
    // closing check.
    for (const QString& line : ConditionalCommand::includedCommands(steps))
        co_await container->shell->pipe(line, tapTimeout);
    co_await brewDiagnostics->loadInstalledTaps();
    co_await brewDiagnostics->loadTrustedTaps();
    co_await checkEnvironment();
}

QCoro::Task<> WarningManager::fixUntrustedTaps()
{
    // Trust is decided on the taps as they are now, not as the last check saw them.
    co_await brewDiagnostics->loadInstalledTaps();
    co_await brewDiagnostics->loadTrustedTaps();
    const QStringList untrusted = co_await brewDiagnostics->untrustedRequiredTaps();
    // Walks the required taps instead of the untrusted list, which fixes the order and keeps trust
    // to taps the program requires.
    for (const QString& tap : BrewDiagnostics::requiredTaps())
        if (untrusted.contains(tap))
            co_await brewDiagnostics->trustTap(tap);
    co_await brewDiagnostics->loadInstalledTaps();
    co_await brewDiagnostics->loadTrustedTaps();
    co_await checkEnvironment();
}

QCoro::Task<> WarningManager::fixExpiredCertificates()
{
    const auto& renew = DoctorHooks::shared().renewExpiredCertificates;
    // Without a renewal hook nothing is done and no new check follows.
    if (!renew)
        co_return;
    // The renewal may report back after this manager is destroyed; the QPointer is null by then
    // and the new check is skipped.
    QPointer<WarningManager> self(this);
    renew([self] {
        // The manager is a parameter and not a capture: parameters are copied into the coroutine
        // frame, while captures vanish with the lambda when the callback returns, possibly with
        // the check still suspended.
        auto recheck = [](QPointer<WarningManager> manager) -> QCoro::Task<> {
            if (manager)
                co_await manager->checkEnvironment();
        };
        // The task is not kept, since a QCoro task starts at once and runs on without an owner.
        recheck(self);
    });
}
