/*
 * Keeps the list of PHP formulae up to date and runs the Homebrew commands that change it.
 * Install, upgrade and repair go through runCommand(), removal through uninstall(); both claim the
 * busy state with beginOperation(), run the command inside runBrewOperation(), refresh the list
 * and release the state with endOperation(). Loading and refreshing use only the overlay's status
 * and end it in refreshWithOutdated() or on an early exit. Since the model can be destroyed during
 * a wait, the coroutines hold a QPointer to it and test that before touching members again.
 */
#include "windows/versions/PhpVersionManagerModel.h"

#include "core/Container.h"
#include "core/ErrorText.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/CommandProtocol.h"
#include "core/process/Detached.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "core/settings/ReleaseStatus.h"
#include "homebrew/Brew.h"
#include "homebrew/BrewDiagnostics.h"
#include "homebrew/ModifyPhpVersionCommand.h"
#include "homebrew/RemovePhpVersionCommand.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "php/installations/PhpInstallation.h"
#include "core/versions/VersionExtractor.h"

#include <QPointer>
#include <QTimer>

namespace {

// major.minor of a version text such as "8.3.7_1" or "8.4.0-dev".
QString majorMinor(const QString& version)
{
    // The second part is cut at its first non-digit, so "8.5-dev" splits into "8" and "5-dev" and
    // gives "8.5". A text without a dot, such as "8", comes back unchanged.
    const QStringList parts = version.split(QLatin1Char('.'));
    return parts.size() >= 2 ? parts[0] + QLatin1Char('.') +
                                   parts[1].section(QRegularExpression(QStringLiteral("[^0-9]")), 0, 0)
                             : version;
}

} // namespace

const QList<int>& PhpVersionManagerModel::supportedHomebrewMajors()
{
    static const QList<int> majors{4, 5, 6, 7};
    return majors;
}

const QString& PhpVersionManagerModel::outdatedFrom()
{
    static const QString date = ReleaseStatus::outdatedFrom().toString(Qt::ISODate);
    return date;
}

// The status starts out busy, so a view built before initialLoad() has run already shows the
// overlay. Each way out of the initial load therefore has to clear it.
PhpVersionManagerModel::PhpVersionManagerModel(Container* c, std::shared_ptr<BrewFormulaeObservable> list,
                                               std::unique_ptr<HandlesBrewPhpFormulae> h, QObject* parent)
    : QObject(parent), container(c), formulae(std::move(list)), handler(std::move(h)),
      status(true, localized(QStringLiteral("varozu.busy.title")),
             localized(QStringLiteral("varozu.busy.description.outdated")))
{
}

PhpVersionManagerModel::~PhpVersionManagerModel() = default;

std::optional<QString> PhpVersionManagerModel::linkedVersion() const
{
    // The package wins over the stored answer, and refreshLinkedVersion() starts no read while it
    // is known, so m_linkedVersion matters only without a package.
    if (container && container->phpEnvs && container->phpEnvs->homebrewPackage())
        return container->phpEnvs->homebrewPackage()->version();
    return m_linkedVersion;
}

// With 8.3 linked and the alias at 8.4, the 8.3 formula gives true. Once the alias is 8.3 as well
// it gives false, and the row is treated like any other installed version.
bool PhpVersionManagerModel::isActiveNonAliasVersion(const BrewPhpFormula& formula) const
{
    if (!container || !container->phpEnvs)
        return false;
    const std::optional<QString> current = linkedVersion();
    return formula.shortVersion() == current && current != container->phpEnvs->brewPhpAlias();
}

QCoro::Task<> PhpVersionManagerModel::refreshLinkedVersion()
{
    if (!container || !container->phpEnvs || !container->command || !container->paths ||
        container->phpEnvs->homebrewPackage())
        co_return;
    QPointer<PhpVersionManagerModel> self(this);
    // Each read takes its own number. If read 2 starts while read 1 still waits, read 1 finds
    // m_linkedVersionRead at 2 when it resumes and drops its answer, whichever process ends first.
    const quint64 read = ++m_linkedVersionRead;
    ++m_linkedVersionReads;
    const std::shared_ptr<CommandProtocol> command = container->command;
    const QString phpConfig = container->paths->phpConfig();
    // Named before it is awaited: g++ 12 destroys the captures of a lambda written inside a
    // co_await expression one time too many.
    auto run = [command, phpConfig] { return command->execute(phpConfig, {QStringLiteral("--version")}, true); };
    const std::optional<QString> output = co_await runBlockingFor(PhpInstallation::probeTimeout, std::move(run));
    if (!self || read != m_linkedVersionRead)
        co_return;
    // No output counts as an answer too: it clears a version stored earlier, and the signal
    // follows if there was one.
    const std::optional<QString> version = output ? VersionExtractor::majorMinorFrom(*output) : std::nullopt;
    // Staying silent on an unchanged answer spares the view a redraw after each of its reads.
    if (version == m_linkedVersion)
        co_return;
    m_linkedVersion = version;
    Q_EMIT linkedVersionChanged();
}

QList<BrewPhpFormula> PhpVersionManagerModel::upgradable() const
{
    QList<BrewPhpFormula> list;
    for (const BrewPhpFormula& f : formulae->phpVersions())
        if (f.upgradeVersion)
            list << f;
    return list;
}

// Takes a key for the title but finished text for the description, because callers fill in
// arguments first. Without a presenter the message is dropped, so presentAlert has to be set
// before initialLoad() runs.
void PhpVersionManagerModel::alert(const QString& titleKey, const QString& description, Alert::Style style)
{
    if (presentAlert)
        presentAlert({localized(titleKey), description, localized(QStringLiteral("generic.ok")), style});
}

QCoro::Task<> PhpVersionManagerModel::initialLoad()
{
    QPointer<PhpVersionManagerModel> self(this);
    // A handler that does not read Homebrew needs neither the version and tap checks nor a second
    // pass for updates, so the busy state ends right after its list is loaded.
    if (!handler->readsHomebrew()) {
        co_await handler->refreshPhpVersions(false);
        if (self)
            status.setBusy(false);
        co_return;
    }
    co_await performInitialLoad();
}

QCoro::Task<> PhpVersionManagerModel::performInitialLoad()
{
    QPointer<PhpVersionManagerModel> self(this);
    const std::optional<VersionNumber> brewVersion = Brew::of(container).version;
    if (!brewVersion) {
        // Without Homebrew's version nothing can be trusted; say so and leave the refresh usable.
        status.setBusy(false);
        alert(QStringLiteral("varozu.warnings.no_homebrew.title"),
              localized(QStringLiteral("varozu.warnings.no_homebrew.desc")), Alert::Style::critical);
        co_return;
    }
    co_await delay(initialDelay);
    if (!self)
        co_return;
    // An unknown major version only warns and the load goes on: Homebrew 8 is not in the list of 4
    // to 7, so it raises the alert and still gets its formulae listed.
    if (!supportedHomebrewMajors().contains(brewVersion->major))
        alert(QStringLiteral("varozu.warnings.unsupported.title"),
              localized(QStringLiteral("varozu.warnings.unsupported.desc")).arg(brewVersion->text()),
              Alert::Style::warning);
    // Past its date the build counts as old, unless the update check found it the latest: the
    // warning never contradicts "Check for updates".
    const QDate today = now().date();
    // The date itself already counts. Before it, the update check is not asked at all, so the load
    // does not wait for an answer it would not use.
    if (today >= ReleaseStatus::outdatedFrom()) {
        const std::optional<bool> newer = co_await ReleaseStatus::newerReleaseExistsAsked();
        if (!self)
            co_return;
        if (ReleaseStatus::isOutdated(today, newer))
            alert(QStringLiteral("varozu.warnings.outdated.title"),
                  localized(QStringLiteral("varozu.warnings.outdated.desc")), Alert::Style::warning);
    }
    co_await verifyRequiredTaps();
    if (!self)
        co_return;
    co_await container->phpEnvs->reloadPhpVersions();
    // The list is filled twice: first without asking for updates, so that it is there early, then
    // by refreshWithOutdated(), which adds the upgrades and ends the busy state.
    co_await handler->refreshPhpVersions(false);
    co_await refreshWithOutdated();
}

QCoro::Task<> PhpVersionManagerModel::verifyRequiredTaps()
{
    QPointer<PhpVersionManagerModel> self(this);
    BrewDiagnostics& diagnostics = BrewDiagnostics::of(container);
    // Both loads come before the questions below, which are answered from what the diagnostics
    // hold about installed and trusted taps.
    co_await diagnostics.loadInstalledTaps();
    co_await diagnostics.loadTrustedTaps();
    if (!self)
        co_return;
    // Missing taps end the check, so the user gets one alert at a time: trust is looked at only
    // once no required tap is missing.
    const QStringList missing = diagnostics.missingRequiredTaps();
    if (!missing.isEmpty()) {
        alert(QStringLiteral("varozu.warnings.required_taps_missing.title"),
              localized(QStringLiteral("varozu.warnings.required_taps_missing.desc"))
                  .arg(missing.join(QStringLiteral(", "))),
              Alert::Style::warning);
        co_return;
    }
    const QStringList untrusted = co_await diagnostics.untrustedRequiredTaps();
    if (self && !untrusted.isEmpty())
        alert(QStringLiteral("varozu.warnings.required_taps_untrusted.title"),
              localized(QStringLiteral("varozu.warnings.required_taps_untrusted.desc"))
                  .arg(untrusted.join(QStringLiteral(", "))),
              Alert::Style::warning);
}

QCoro::Task<> PhpVersionManagerModel::reload()
{
    QPointer<PhpVersionManagerModel> self(this);
    // A finished operation leaves its last progress texts in the status, so the refresh texts are
    // set again before the overlay is raised.
    status.setTitle(localized(QStringLiteral("varozu.busy.title")));
    status.setDescription(localized(QStringLiteral("varozu.busy.description.outdated")));
    status.setBusy(true);
    co_await refreshWithOutdated();
}

QCoro::Task<> PhpVersionManagerModel::refreshWithOutdated()
{
    QPointer<PhpVersionManagerModel> self(this);
    co_await handler->refreshPhpVersions(true);
    if (!self)
        co_return;
    // Cleared before the failure is reported, so the list is usable again whether or not Homebrew
    // answered.
    status.setBusy(false);
    // Only the Homebrew handler carries the failure flag; with another handler the cast gives null
    // and no warning is shown.
    const auto* homebrew = dynamic_cast<BrewPhpFormulaeHandler*>(handler.get());
    if (homebrew && homebrew->lastOutdatedCheckFailed)
        alert(QStringLiteral("varozu.warnings.outdated_check_failed.title"),
              localized(QStringLiteral("varozu.warnings.outdated_check_failed.desc")), Alert::Style::warning);
}

// Sets the busy flag shared through the container as well as this window's overlay. reload()
// changes only the overlay, so a mere refresh does not mark PHP as busy for the rest of the
// program.
void PhpVersionManagerModel::setBusyStatus(bool busy)
{
    container->phpEnvs->setBusy(busy);
    status.setBusy(busy);
}

bool PhpVersionManagerModel::beginOperation()
{
    if (refuseWhileBusy())
        return false;
    // The new number tells this operation's progress reports from those of earlier ones. It must
    // be raised before progressReceiver() is called, which copies it into the callback.
    ++m_operation;
    m_operationRunning = true;
    setBusyStatus(true);
    return true;
}

void PhpVersionManagerModel::endOperation()
{
    m_operationRunning = false;
    setBusyStatus(false);
}

bool PhpVersionManagerModel::refuseWhileBusy()
{
    // The shared flag covers PHP operations started elsewhere, and m_operationRunning covers this
    // model's own, even if something else clears the shared flag meanwhile.
    if (!container->phpEnvs->isBusy() && !m_operationRunning)
        return false;
    alert(QStringLiteral("varozu.action_prevented_busy.title"),
          localized(QStringLiteral("varozu.action_prevented_busy.desc")), Alert::Style::critical);
    return true;
}

BrewProgressCallback PhpVersionManagerModel::progressReceiver(bool)
{
    QPointer<PhpVersionManagerModel> self(this);
    // Copied now and compared at each report: a late report of operation 3 is ignored once
    // operation 4 runs, although m_operationRunning is true again.
    const quint64 operation = m_operation;
    return [self, operation](const BrewCommandProgress& progress) {
        // A report of an operation that has ended must not raise the overlay again.
        if (!self || !self->m_operationRunning || self->m_operation != operation)
            return;
        self->status.setTitle(progress.title);
        self->status.setDescription(progress.description);
        // A value of exactly 1.0 lowers the overlay, while the operation itself stays claimed
        // until endOperation(), so a new one is still refused during the closing refresh.
        self->status.setBusy(progress.value != 1.0);
    };
}

QCoro::Task<> PhpVersionManagerModel::refreshKeepingUpgrades(QStringList touched)
{
    QPointer<PhpVersionManagerModel> self(this);
    QHash<QString, BrewPhpFormula> before;
    for (const BrewPhpFormula& f : formulae->phpVersions())
        before.insert(f.name, f);
    // This list is read without asking for updates, so the known offers are copied into it below;
    // otherwise each operation would empty the update banner.
    QList<BrewPhpFormula> fresh = co_await handler->getPhpVersions(false);
    if (!self)
        co_return;
    for (BrewPhpFormula& f : fresh) {
        const auto old = before.constFind(f.name);
        // An offer survives only if the formula was not touched and its installed version is the
        // same. With 8.3.7 installed and 8.3.8 offered, installing another formula keeps the
        // offer; if 8.3.8 turns out to be installed by now, the offer is dropped.
        if (old != before.cend() && !touched.contains(f.name) && old->upgradeVersion &&
            old->installedVersion == f.installedVersion)
            f.upgradeVersion = old->upgradeVersion;
    }
    // The alias comes before the list is published, because the rows drawn from the new list
    // compare the linked version with it.
    co_await container->phpEnvs->determinePhpAlias();
    if (self)
        formulae->setPhpVersions(std::move(fresh));
}

QCoro::Task<> PhpVersionManagerModel::runBrewOperation(std::function<QCoro::Task<>()> body)
{
    QPointer<PhpVersionManagerModel> self(this);
    // Copied so that the reload after a failure can still reach the container when the model is
    // gone.
    Container* c = container;
    co_await windows::suspendWatchers();
    // The exception is stored and handled after the try block because C++ does not allow co_await
    // inside a catch handler. The reloads and the resuming of the watchers all have to be awaited.
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed command may have changed part of the installation, so the state is read again
        // rather than assumed to be the old one. After a success the refresh is left to the
        // caller.
        co_await c->phpEnvs->reloadPhpVersions();
        // Named before it is handed on: g++ 12 destroys a temporary inside co_await twice.
        std::shared_ptr<ActivePhpInstallation> linked = co_await ActivePhpInstallation::load(c);
        c->phpEnvs->setCurrentInstall(std::move(linked));
        if (const auto& retarget = windows::configWatcherHandler())
            co_await retarget(false);
        if (self) {
            // No name counts as touched here, so an offer is kept wherever the installed version
            // did not change.
            const QStringList touched;
            co_await refreshKeepingUpgrades(touched);
        }
    }
    co_await windows::resumeWatchers();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs one install, upgrade or repair from claim to release. If the claim is refused, the command
// is dropped without having run; otherwise a failure is collected as lines of text and shown once
// the busy state has ended.
QCoro::Task<> PhpVersionManagerModel::runCommand(std::unique_ptr<BrewCommand> command, QStringList touched)
{
    if (!beginOperation())
        co_return;
    QPointer<PhpVersionManagerModel> self(this);
    const BrewProgressCallback onProgress = progressReceiver(false);
    // The body is stored in a std::function, which needs a callable that can be copied. A lambda
    // holding a unique_ptr cannot be, so ownership moves to a shared_ptr.
    std::shared_ptr<BrewCommand> shared(std::move(command));
    ShellProtocol* shell = container->shell.get();
    std::optional<QStringList> failure;
    try {
        auto body = [shared, shell, onProgress]() { return shared->execute(shell, onProgress); };
        co_await runBrewOperation(body);
        if (self)
            co_await refreshKeepingUpgrades(touched);
    } catch (const BrewCommandError& error) {
        // A refusal (an untrusted tap) has its own text and no output: the text is what is shown.
        failure = error.log.isEmpty() ? QStringList{error.error} : error.log;
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
        failure = QStringList{errorText(error)};
    }
    if (!self)
        co_return;
    // Released before the alert, so the overlay is down when the message appears and any report
    // still to come is ignored.
    endOperation();
    if (failure)
        alert(QStringLiteral("varozu.failures.install.title"),
              localized(QStringLiteral("varozu.failures.install.desc")).arg(windows::lastLines(*failure)),
              Alert::Style::critical);
}

// The upgraded names are passed on as touched, so their old offers are not copied back into the
// refreshed list.
QCoro::Task<> PhpVersionManagerModel::upgradeAll(QList<BrewPhpFormula> list)
{
    QStringList names;
    for (const BrewPhpFormula& f : list)
        names << f.name;
    const QList<BrewPhpFormula> none;
    std::unique_ptr<BrewCommand> command = ModifyPhpVersionCommand::make(
        container, localized(QStringLiteral("varozu.operations.updating")), none, list);
    co_await runCommand(std::move(command), names);
}

QCoro::Task<> PhpVersionManagerModel::repairAll()
{
    const QList<BrewPhpFormula> none;
    std::unique_ptr<BrewCommand> command = ModifyPhpVersionCommand::make(
        container, localized(QStringLiteral("varozu.operations.repairing")), none, none);
    // Nothing is marked as touched: a repair that leaves an installed version as it was keeps the
    // upgrade offered for it.
    const QStringList touched;
    co_await runCommand(std::move(command), touched);
}

QCoro::Task<> PhpVersionManagerModel::install(BrewPhpFormula formula)
{
    const QList<BrewPhpFormula> none;
    QList<BrewPhpFormula> installing;
    installing << formula;
    const QString title = localized(QStringLiteral("varozu.operations.installing")).arg(formula.displayName);
    std::unique_ptr<BrewCommand> command = ModifyPhpVersionCommand::make(container, title, installing, none);
    QStringList touched;
    touched << formula.name;
    co_await runCommand(std::move(command), touched);
}

void PhpVersionManagerModel::confirmUninstall(const BrewPhpFormula& formula)
{
    const auto& install = container->phpEnvs->currentInstall();
    const std::optional<QString> active =
        install && install->version ? std::optional<QString>(install->version->text()) : std::nullopt;
    // Compared by major.minor: a revision suffix must not hide the linked version.
    const bool linked =
        active && formula.installedVersion && majorMinor(*active) == majorMinor(*formula.installedVersion);
    if (linked || (!active && !formula.installedVersion)) {
        alert(QStringLiteral("varozu.uninstall_prevented.title"),
              localized(QStringLiteral("varozu.uninstall_prevented.desc")), Alert::Style::critical);
        return;
    }
    // Without a presenter the question cannot be asked, and nothing is removed unasked.
    if (!confirm)
        return;
    QPointer<PhpVersionManagerModel> self(this);
    // The answer may come much later, so the callback holds its own copy of the formula and checks
    // that the model still exists.
    confirm(windows::removalQuestion(QStringLiteral("varozu"), formula.displayName), [self, formula] {
        if (self)
            detach(self->uninstall(formula), "Removing PHP");
    });
}

QCoro::Task<> PhpVersionManagerModel::uninstall(BrewPhpFormula formula)
{
    // Refused while busy, like an install: two Homebrew runs would collide.
    if (!beginOperation())
        co_return;
    QPointer<PhpVersionManagerModel> self(this);
    const BrewProgressCallback onProgress = progressReceiver(true);
    auto command = std::make_shared<RemovePhpVersionCommand>(container, formula.name);
    ShellProtocol* shell = container->shell.get();
    bool failed = false;
    try {
        auto body = [command, shell, onProgress]() { return command->execute(shell, onProgress); };
        co_await runBrewOperation(body);
        if (self) {
            QStringList touched;
            touched << formula.name;
            co_await refreshKeepingUpgrades(touched);
        }
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
        failed = true;
    }
    if (!self)
        co_return;
    endOperation();
    if (failed)
        alert(QStringLiteral("varozu.failures.uninstall.title"),
              localized(QStringLiteral("varozu.failures.uninstall.desc"))
                  .arg(QStringLiteral("brew uninstall ") + formula.name + QStringLiteral(" --force")),
              Alert::Style::critical);
}
