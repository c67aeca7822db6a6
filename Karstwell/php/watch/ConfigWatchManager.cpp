/*
 * Keeps one FSNotifier on each configuration path that matters and turns their events into a
 * single delayed menu refresh. setupWatchers fills the list and addWatcher gives each entry a
 * closure that hops through the event loop. From there an edit goes straight to the debouncer,
 * while a change of the conf.d folder first rebuilds the list through reloadWatchers. The shared
 * state is the watcher list and one debouncer, so changes on different paths merge into one
 * refresh. The constructor watches nothing: setupWatchers or updateUrl has to be called
 * afterwards.
 */
#include "php/watch/ConfigWatchManager.h"

#include "core/DebugText.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "php/PhpStatusMenu.h"
#include "php/watch/WatchSupport.h"

#include <QDirIterator>
#include <QPointer>
#include <stdexcept>

using platform::FileSystemEvent;

namespace {

// Besides edits in place, a file that is replaced, removed, moved or has its permissions changed
// may well load differently now.
constexpr platform::FileSystemEvents configFileEvents = FileSystemEvent::write | FileSystemEvent::extend |
                                                        FileSystemEvent::deleted | FileSystemEvent::rename |
                                                        FileSystemEvent::attrib;

} // namespace

ConfigWatchManager::ConfigWatchManager(const QUrl& url, std::shared_ptr<FileSystemProtocol> filesystem,
                                       Seconds debounceInterval)
    : m_url(url), m_debounceInterval(debounceInterval), m_filesystem(std::move(filesystem))
{
    // The null test comes first because isInMemory takes a reference. A missing file system is
    // refused in the same way as the in-memory one.
    if (!m_filesystem || watching::isInMemory(*m_filesystem))
        throw std::logic_error("ConfigWatchManager cannot watch the in-memory file system.");
}

// Leaves m_filesystem null, which is what makes setupWatchers and addWatcher return at once.
ConfigWatchManager::ConfigWatchManager() = default;

ConfigWatchManager::~ConfigWatchManager()
{
    disableWatchers();
    Log::perf(QStringLiteral("deinit: ConfigWatchManager.deinit"));
}

// Lists the paths in the order they were added: php.ini, then conf.d or the folder holding it,
// then the sorted ini entries. A path whose descriptor could not be opened is listed too, since
// its notifier still exists.
QStringList ConfigWatchManager::watchedPaths() const
{
    QStringList paths;
    for (const auto& watcher : m_watchers)
        paths.append(watcher->path());
    return paths;
}

namespace {

// A hidden file or folder (an editor's swap file, our own atomic writes' ".<name>.kw-<random>"
// temporaries) is no configuration PHP reads: it is not watched.
bool isHiddenOrTemporary(const QString& relativePath)
{
    // Every part of the path counts, not just the last: "pool/.old/a.ini" is rejected because of
    // its hidden parent, "pool/a.ini" is kept.
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.startsWith(QLatin1Char('.')) || part.contains(QStringLiteral(".kw-")))
            return true;
    }
    return false;
}

} // namespace

void ConfigWatchManager::setupWatchers()
{
    if (!m_filesystem)
        return;
    // Without this check a second call would add a duplicate notifier for each path. Callers that
    // want a new set must run disableWatchers first, as updateUrl and reloadWatchers do.
    if (!m_watchers.empty()) {
        Log::perf(QStringLiteral("setupWatchers() skipped; watchers already exist."));
        return;
    }
    const QString folder = m_url.toLocalFile();
    // A missing php.ini costs only a warning in addWatcher; the rest of the set is still built.
    addWatcher(QUrl::fromLocalFile(folder + QStringLiteral("/php.ini")), configFileEvents,
               WatchBehaviour::reloadMenu);
    const QString confd = folder + QStringLiteral("/conf.d");
    if (!m_filesystem->directoryExists(confd)) {
        // conf.d was removed or moved away: its return shows in the folder that holds it, and
        // then it is watched again.
        Log::perf(QStringLiteral("Waiting for %1 to return.").arg(confd));
        addWatcher(QUrl::fromLocalFile(folder), platform::allFileSystemEvents, WatchBehaviour::waitForConfd);
    } else {
        addWatcher(QUrl::fromLocalFile(confd), platform::allFileSystemEvents, WatchBehaviour::reloadWatchers);
    }

    QStringList relative;
    // Subfolders are walked as well, and hidden entries are listed here only to be filtered out
    // below. When conf.d is missing the iterator yields nothing, so only the watchers added above
    // remain.
    QDirIterator it(confd, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(confd);
    while (it.hasNext())
        relative.append(base.relativeFilePath(it.next()));
    relative.sort(); // the order of the folder listing is the file system's whim
    for (const QString& entry : std::as_const(relative)) {
        if (entry.contains(QStringLiteral(".ini")) && !isHiddenOrTemporary(entry))
            addWatcher(QUrl::fromLocalFile(confd + QLatin1Char('/') + entry), configFileEvents,
                       WatchBehaviour::reloadMenu);
    }

    Log::perf(QStringLiteral("A watcher exists for the following config paths:"));
    Log::perf(quotedList(watchedPaths()));
}

void ConfigWatchManager::disableWatchers()
{
    for (auto& watcher : m_watchers)
        watcher->terminate();
    m_watchers.clear();
}

// The order matters: the old watchers must be gone before setupWatchers runs, or it would skip the
// rebuild and leave the previous folder watched.
void ConfigWatchManager::updateUrl(const QUrl& url)
{
    Log::perf(
        QStringLiteral("Updating watcher URL from %1 to %2...").arg(m_url.toLocalFile(), url.toLocalFile()));
    disableWatchers();
    m_url = url;
    setupWatchers();
}

void ConfigWatchManager::addWatcher(const QUrl& url, platform::FileSystemEvents eventMask,
                                    WatchBehaviour behaviour)
{
    if (!m_filesystem)
        return;
    if (!m_filesystem->anyExists(url.toLocalFile())) {
        Log::warn(QStringLiteral("No watcher was created for %1 because the requested file does not exist.")
                      .arg(url.toLocalFile()));
        return;
    }
    // The closures hold a QPointer, not a bare this, and test it at each hop: when the event
    // arrives, when the queued call runs and when the debounce ends. The manager may be destroyed
    // between any two of them.
    QPointer<ConfigWatchManager> manager(this);
    auto onChange = [manager, url, behaviour] {
        // Handled from the event loop: a rebuild ends the notifier that reported the change.
        if (!manager)
            return;
        QMetaObject::invokeMethod(
            manager.data(),
            [manager, url, behaviour] {
                if (!manager)
                    return;
                if (behaviour == WatchBehaviour::reloadWatchers) {
                    manager->reloadWatchers(url);
                    return;
                }
                if (behaviour == WatchBehaviour::waitForConfd) {
                    const QString confd = url.toLocalFile() + QStringLiteral("/conf.d");
                    // The parent folder reports events for other entries too, so nothing happens
                    // until conf.d really exists. The rebuild then swaps this waiting watcher for
                    // one on conf.d itself.
                    if (manager->m_filesystem && manager->m_filesystem->directoryExists(confd))
                        manager->reloadWatchers(QUrl::fromLocalFile(confd));
                    return;
                }
                // Each event restarts the wait: with an interval of 5 seconds, edits at 0 and 2
                // seconds give one refresh at 7, reported for the later path. The closure returns
                // handleChange's task and is no coroutine itself, so its captures are needed only
                // for the call.
                manager->m_debouncer.debounce(manager->m_debounceInterval, [manager, url]() -> QCoro::Task<> {
                    return manager ? manager->handleChange(url) : watching::nothing();
                });
            },
            Qt::QueuedConnection);
    };
    m_watchers.push_back(std::make_unique<FSNotifier>(url, eventMask, std::move(onChange)));
}

// A file that came, went or was renamed in conf.d changes what PHP loads: watch the new set,
// and refresh the menu once things are quiet, as for an edit.
void ConfigWatchManager::reloadWatchers(const QUrl& changed)
{
    Log::perf(QStringLiteral("Reloading configuration watchers..."));
    // Destroys the notifier that reported the change along with its closure. The reference in
    // changed stays valid because it points to the queued call's own copy or to a temporary of the
    // caller.
    disableWatchers();
    setupWatchers();
    QPointer<ConfigWatchManager> manager(this);
    m_debouncer.debounce(m_debounceInterval, [manager, changed]() -> QCoro::Task<> {
        return manager ? manager->handleChange(changed) : watching::nothing();
    });
}

// Takes the URL by value so that the coroutine frame owns it. The URL serves only the log; the
// refresh is the same for every path.
QCoro::Task<> ConfigWatchManager::handleChange(QUrl url)
{
    Log::perf(QStringLiteral("Config file changed at %1, debounce completed. Refreshing menu...")
                  .arg(url.toLocalFile()));
    PhpStatusMenu::shared().reloadKarstwellMenuInBackground();
    co_return;
}

// Mutes the notifiers but keeps their descriptors open. A refresh still waiting for its quiet
// period is dropped, not postponed.
QCoro::Task<> ConfigWatchManager::suspend()
{
    for (auto& watcher : m_watchers)
        watcher->suspend();
    m_debouncer.cancel();
    co_return;
}

QCoro::Task<> ConfigWatchManager::resume()
{
    for (auto& watcher : m_watchers)
        watcher->resume();
    co_return;
}

std::shared_ptr<ConfigWatchManager>& ConfigWatchManager::active()
{
    // Allocated once and never deleted, so a manager still in the slot is not destroyed during
    // static destruction at exit, when the things its destructor uses may already be gone.
    static auto* slot = new std::shared_ptr<ConfigWatchManager>();
    return *slot;
}
