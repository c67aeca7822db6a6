#pragma once

#include "php/watch/Debouncer.h"
#include "php/watch/FSNotifier.h"
#include "php/watch/Suspendable.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <memory>

class FileSystemProtocol;

// Watches Homebrew's bin folder: once installs, links or removals there have been quiet for a
// while, the PHP versions are detected again and the status menu refreshed. Never used with the
// in-memory file system.
class HomebrewWatchManager : public QObject, public Suspendable
{
    Q_OBJECT
public:
    // Throws std::logic_error when handed the in-memory file system: nothing there can be watched.
    HomebrewWatchManager(const QUrl& url, std::shared_ptr<FileSystemProtocol> filesystem,
                         Seconds debounceInterval);
    ~HomebrewWatchManager() override;

    const QUrl url;
    const Seconds debounceInterval;

    FSNotifier* watcher() const { return m_watcher.get(); }
    // A reload waits for the quiet period to end.
    bool isReloadPending() const { return m_debouncer.isPending(); }

    void startWatching();
    QCoro::Task<> stopWatching();
    QCoro::Task<> handleChange();

    QCoro::Task<> suspend() override;
    QCoro::Task<> resume() override;

private:
    std::unique_ptr<FSNotifier> m_watcher;
    Debouncer m_debouncer;
    std::shared_ptr<FileSystemProtocol> m_filesystem;
};
