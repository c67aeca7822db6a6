#pragma once

#include "php/watch/Debouncer.h"
#include "php/watch/FSNotifier.h"
#include "php/watch/Suspendable.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <memory>
#include <vector>

class FileSystemProtocol;

// Watches the active PHP version's configuration folder: its php.ini, its conf.d folder and every
// ini file inside conf.d. Edits refresh the status menu once they have settled; a change of the
// conf.d folder itself rebuilds the watchers first. Never used with the in-memory file system.
class ConfigWatchManager : public QObject, public Suspendable
{
    Q_OBJECT
public:
    enum class WatchBehaviour
    {
        reloadMenu,     // php.ini and the ini files in conf.d: a debounced refresh
        reloadWatchers, // conf.d itself: files came or went, so watch the new set (and refresh)
        waitForConfd,   // the configuration folder while conf.d is missing: watch conf.d once it is back
    };

    // Throws std::logic_error when handed the in-memory file system: nothing there can be watched.
    ConfigWatchManager(const QUrl& url, std::shared_ptr<FileSystemProtocol> filesystem,
                       Seconds debounceInterval);
    ~ConfigWatchManager() override;

    // The watcher on the active PHP's configuration for this run; empty until a PHP is active.
    // The application state shows the same slot as App::configWatchManager.
    static std::shared_ptr<ConfigWatchManager>& active();

    const std::vector<std::unique_ptr<FSNotifier>>& watchers() const { return m_watchers; }
    QStringList watchedPaths() const;
    QUrl url() const { return m_url; }
    Seconds debounceInterval() const { return m_debounceInterval; }
    // A refresh waits for the quiet period to end.
    bool isRefreshPending() const { return m_debouncer.isPending(); }

    void setupWatchers();
    void disableWatchers();
    void updateUrl(const QUrl& url);
    void addWatcher(const QUrl& url, platform::FileSystemEvents eventMask, WatchBehaviour behaviour);
    QCoro::Task<> handleChange(QUrl url);

    QCoro::Task<> suspend() override;
    QCoro::Task<> resume() override;

protected:
    // For doubles that only record the muting: watches nothing.
    ConfigWatchManager();

private:
    void reloadWatchers(const QUrl& changed);

    std::vector<std::unique_ptr<FSNotifier>> m_watchers;
    Debouncer m_debouncer;
    QUrl m_url;
    Seconds m_debounceInterval = 0s;
    std::shared_ptr<FileSystemProtocol> m_filesystem;
};
