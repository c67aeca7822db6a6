/*
 * Keeps the list of extensions for one PHP version and runs installs and removals on it, one at a
 * time. An operation passes through begin, which takes the busy state, then the command with the
 * watchers suspended, then finish, which gives both back; on success the version is assigned
 * again, which reloads the list. Coroutines and callbacks hold the model through a QPointer,
 * because it can be destroyed while they wait. Alerts are skipped when no presenter has been set.
 */
#include "windows/extensions/PhpExtensionManagerModel.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "homebrew/InstallPhpExtensionCommand.h"
#include "homebrew/RemovePhpExtensionCommand.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"

#include <QPointer>
#include <algorithm>

PhpExtensionManagerModel::PhpExtensionManagerModel(Container* c, QObject* parent)
    : QObject(parent), container(c), status(true, QString(), QString()), manager(c, QString())
{
    // The manager was built with an empty version and has already begun a load for it; this
    // assignment starts a newer one, so the first publishes nothing. The signals emitted during
    // this call are not forwarded, as the connections are made below.
    manager.setPhpVersion(linkedPhpVersion().value_or(QString()));
    status.setBusy(false);
    connect(&manager, &BrewExtensionsObservable::extensionsChanged, this,
            &PhpExtensionManagerModel::rowsChanged);
    connect(&manager, &BrewExtensionsObservable::loadFinished, this, [this] {
        // Reports only when viewAppeared found the list still loading; the flag is then dropped,
        // so later loads that end empty raise no alert.
        if (m_waitingToCheckEmpty && manager.extensions().isEmpty() && presentAlert)
            presentAlert({localized(QStringLiteral("phpextman.errors.not_found.title")),
                          localized(QStringLiteral("phpextman.errors.not_found.desc")),
                          localized(QStringLiteral("generic.ok")), Alert::Style::critical});
        m_waitingToCheckEmpty = false;
    });
    // The linked PHP changed elsewhere (a switch, a fix): show its extensions.
    connect(container->phpEnvs.get(), &PhpEnvironments::installationChanged, this, [this] {
        // During an operation the shown version must stay put; runOperation reloads it itself
        // after a success.
        if (!m_operationRunning)
            reload();
    });
}

std::optional<QString> PhpExtensionManagerModel::linkedPhpVersion() const
{
    // The patch number is dropped: 8.3.12 gives "8.3". An install without a version falls through
    // to the cached installations.
    const auto& install = container->phpEnvs->currentInstall();
    if (install && install->version)
        return QStringLiteral("%1.%2").arg(install->version->major).arg(install->version->minor);
    const auto& installed = container->phpEnvs->cachedPhpInstallations();
    if (!installed.isEmpty())
        return installed.firstKey();
    return std::nullopt;
}

void PhpExtensionManagerModel::reload()
{
    manager.setPhpVersion(linkedPhpVersion().value_or(QString()));
    // With no PHP at all the list is settled as empty at once, which also ends the loading state.
    if (manager.phpVersion().isEmpty())
        manager.setExtensions({});
}

void PhpExtensionManagerModel::setSearchText(const QString& text)
{
    m_searchText = text;
    Q_EMIT searchTextChanged();
    Q_EMIT rowsChanged();
}

QList<BrewPhpExtension> PhpExtensionManagerModel::filteredExtensions() const
{
    QList<BrewPhpExtension> shown;
    for (const BrewPhpExtension& extension : manager.extensions())
        if (m_searchText.isEmpty() || extension.name.contains(m_searchText, Qt::CaseSensitive))
            shown << extension;
    // The sort must be stable to keep the order inside both groups: a, b (installed), c, d
    // (installed) becomes b, d, a, c.
    std::stable_sort(shown.begin(), shown.end(), [](const BrewPhpExtension& a, const BrewPhpExtension& b) {
        return a.isInstalled && !b.isInstalled;
    });
    return shown;
}

void PhpExtensionManagerModel::highlight(const BrewPhpExtension& extension)
{
    m_highlighted = extension.name;
    const quint64 generation = ++m_highlightGeneration;
    Q_EMIT highlightChanged();
    // The newest highlight clears itself; an older one's timer no longer cuts it short.
    QTimer::singleShot(highlightDuration, this, [this, generation] {
        // With highlights at 0 ms and 1000 ms, the first timer fires at 1500 ms, sees generation 1
        // against 2 and leaves; the second clears the row at 2500 ms.
        if (generation != m_highlightGeneration)
            return;
        m_highlighted.reset();
        Q_EMIT highlightChanged();
    });
}

void PhpExtensionManagerModel::viewAppeared()
{
    // Loading starts by emptying the list, so an empty list proves nothing yet; the question is
    // left to the loadFinished handler.
    if (manager.isLoading()) {
        m_waitingToCheckEmpty = true;
        return;
    }
    if (manager.extensions().isEmpty() && presentAlert)
        presentAlert({localized(QStringLiteral("phpextman.errors.not_found.title")),
                      localized(QStringLiteral("phpextman.errors.not_found.desc")),
                      localized(QStringLiteral("generic.ok")), Alert::Style::critical});
}

BrewProgressCallback PhpExtensionManagerModel::progressReceiver()
{
    QPointer<PhpExtensionManagerModel> self(this);
    // Taken when the receiver is made, so progressReceiver has to be called after begin has
    // advanced the number.
    const quint64 operation = m_operation;
    return [self, operation](const BrewCommandProgress& progress) {
        if (!self || !self->m_operationRunning || self->m_operation != operation)
            return;
        self->status.setTitle(progress.title);
        self->status.setDescription(progress.description);
        self->status.setBusy(progress.value != 1.0);
    };
}

bool PhpExtensionManagerModel::begin()
{
    // The shared flag covers work started elsewhere; the model's own flag covers its run until
    // finish clears it.
    if (container->phpEnvs->isBusy() || m_operationRunning) {
        if (presentAlert)
            presentAlert({localized(QStringLiteral("varozu.action_prevented_busy.title")),
                          localized(QStringLiteral("varozu.action_prevented_busy.desc")),
                          localized(QStringLiteral("generic.ok")), Alert::Style::critical});
        return false;
    }
    ++m_operation;
    m_operationRunning = true;
    container->phpEnvs->setBusy(true);
    status.setBusy(true);
    return true;
}

QCoro::Task<> PhpExtensionManagerModel::finish()
{
    QPointer<PhpExtensionManagerModel> self(this);
    // The busy flags fall only after this wait, so begin refuses a new operation until the
    // watchers have been resumed.
    co_await windows::resumeWatchers();
    if (!self)
        co_return;
    m_operationRunning = false;
    container->phpEnvs->setBusy(false);
    status.setBusy(false);
}

void PhpExtensionManagerModel::showFailure(const QStringList& log)
{
    if (presentAlert)
        presentAlert({localized(QStringLiteral("varozu.failures.install.title")),
                      localized(QStringLiteral("varozu.failures.install.desc")).arg(windows::lastLines(log)),
                      localized(QStringLiteral("generic.ok")), Alert::Style::critical});
}

QCoro::Task<> PhpExtensionManagerModel::install(BrewPhpExtension extension)
{
    QPointer<PhpExtensionManagerModel> self(this);
    // The command lives in this coroutine's frame, which stays alive during the wait, so the
    // reference handed to runInstall remains valid.
    InstallPhpExtensionCommand command(container, {extension});
    co_await runInstall(command);
    if (self)
        highlight(extension);
}

QCoro::Task<> PhpExtensionManagerModel::runInstall(InstallPhpExtensionCommand& command)
{
    co_await runOperation(command, true);
}

QCoro::Task<> PhpExtensionManagerModel::runRemove(RemovePhpExtensionCommand& command)
{
    QPointer<PhpExtensionManagerModel> self(this);
    // Cleared before the run so that text left by an earlier run of the same command is not shown
    // again, even if begin refuses this one.
    command.cleanupProblem.clear();
    co_await runOperation(command, false);
    // Removed, with something of its configuration left behind: that is what the user is told.
    if (self && !command.cleanupProblem.isEmpty() && presentAlert)
        presentAlert({localized(QStringLiteral("phpextman.removal.cleanup_left.title")).arg(command.phpExtension.name),
                      command.cleanupProblem, localized(QStringLiteral("generic.ok")), Alert::Style::informational});
}

QCoro::Task<> PhpExtensionManagerModel::runOperation(BrewCommand& command, bool reportsPreparing)
{
    if (!begin())
        co_return;
    QPointer<PhpExtensionManagerModel> self(this);
    const QString shown = manager.phpVersion();
    const BrewProgressCallback onProgress = progressReceiver();
    if (reportsPreparing)
        onProgress({0.2, localized(QStringLiteral("varozu.steps.wait")),
                    localized(QStringLiteral("varozu.steps.preparing"))});
    co_await windows::suspendWatchers();
    // The failure is only noted in the handlers and dealt with below, since C++ does not allow
    // co_await inside a catch block and finish must run on both paths.
    std::optional<QStringList> failure;
    try {
        co_await command.execute(container->shell.get(), onProgress);
    } catch (const BrewCommandError& error) {
        // A refusal (an untrusted tap) has its own text and no output: the text is what is shown.
        failure = error.log.isEmpty() ? QStringList{error.error} : error.log;
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
        // An empty list still counts as a failure, because the optional then holds a value; the
        // alert appears without any output lines to quote.
        failure = QStringList();
    }
    if (!self)
        co_return;
    // Comes before the alert and the reload, so the busy state is already lifted when either
    // happens.
    co_await finish();
    if (!self)
        co_return;
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    manager.setPhpVersion(shown);
}

void PhpExtensionManagerModel::confirmUninstall(const BrewPhpExtension& extension)
{
    if (!confirm)
        return;
    QPointer<PhpExtensionManagerModel> self(this);
    // The answer may come much later, so the callback keeps its own copy of the extension and
    // checks that the model still exists.
    confirm(windows::removalQuestion(QStringLiteral("phpextman"), extension.name), [self, extension] {
        if (self)
            detach(self->uninstall(extension), "Removing an extension");
    });
}

QCoro::Task<> PhpExtensionManagerModel::uninstall(BrewPhpExtension extension)
{
    QPointer<PhpExtensionManagerModel> self(this);
    RemovePhpExtensionCommand command(container, extension);
    co_await runRemove(command);
    if (self)
        highlight(extension);
}
