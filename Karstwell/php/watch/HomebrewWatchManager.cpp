/*
 * Watches a single folder and answers a burst of events with one reload. startWatching creates the
 * notifier, whose closure queues a call that restarts the debouncer; after the quiet period
 * handleChange reloads the PHP versions and then refreshes the menu. The constructor only checks
 * and stores its arguments, so startWatching must follow it.
 */
#include "php/watch/HomebrewWatchManager.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "php/PhpStatusMenu.h"
#include "php/installations/PhpEnvironments.h"
#include "php/watch/WatchSupport.h"

#include <QPointer>
#include <stdexcept>

HomebrewWatchManager::HomebrewWatchManager(const QUrl& url, std::shared_ptr<FileSystemProtocol> filesystem,
                                           Seconds debounceInterval)
    : url(url), debounceInterval(debounceInterval), m_filesystem(std::move(filesystem))
{
    // Null is refused here, which is why startWatching can use m_filesystem without a test.
    if (!m_filesystem || watching::isInMemory(*m_filesystem))
        throw std::logic_error("HomebrewWatchManager cannot watch the in-memory file system.");
}

HomebrewWatchManager::~HomebrewWatchManager()
{
    Log::perf(QStringLiteral("deinit: HomebrewWatchManager.deinit"));
}

void HomebrewWatchManager::startWatching()
{
    const QString path = url.toLocalFile();
    if (!m_filesystem->anyExists(path)) {
        Log::warn(
            QStringLiteral("No watcher was created for %1 because the requested directory does not exist.")
                .arg(path));
        return;
    }
    // The manager can go away while a call is queued or the wait is running, so each stage tests
    // the QPointer again.
    QPointer<HomebrewWatchManager> manager(this);
    auto onChange = [manager] {
        if (!manager)
            return;
        QMetaObject::invokeMethod(
            manager.data(),
            [manager] {
                if (!manager)
                    return;
                manager->m_debouncer.debounce(manager->debounceInterval, [manager]() -> QCoro::Task<> {
                    return manager ? manager->handleChange() : watching::nothing();
                });
            },
            Qt::QueuedConnection);
    };
    m_watcher = std::make_unique<FSNotifier>(url, platform::allFileSystemEvents, std::move(onChange));
    Log::perf(QStringLiteral("A watcher exists for Homebrew binaries at: %1").arg(path));
}

QCoro::Task<> HomebrewWatchManager::stopWatching()
{
    // Drops a reload that is still waiting. After this startWatching can be called again, as it
    // builds a new notifier.
    m_debouncer.cancel();
    if (m_watcher) {
        m_watcher->terminate();
        m_watcher.reset();
    }
    co_return;
}

QCoro::Task<> HomebrewWatchManager::handleChange()
{
    Log::info(QStringLiteral("No changes in `%1` occurred for %2 seconds. Reloading now.")
                  .arg(url.toLocalFile(), watching::describeSeconds(debounceInterval)));
    // The local shared_ptr keeps the container alive across the await. The menu is refreshed
    // second so that it shows the versions just detected, and no member of this object is used
    // after the first await.
    const std::shared_ptr<Container> container = ProgramState::shared().container;
    if (container && container->phpEnvs)
        co_await container->phpEnvs->reloadPhpVersions();
    co_await PhpStatusMenu::shared().refreshActiveInstallation();
}

QCoro::Task<> HomebrewWatchManager::suspend()
{
    if (m_watcher)
        m_watcher->suspend();
    // A reload already waiting is dropped too; resume does not bring it back.
    m_debouncer.cancel();
    co_return;
}

QCoro::Task<> HomebrewWatchManager::resume()
{
    if (m_watcher)
        m_watcher->resume();
    co_return;
}
