#pragma once

#include "platform/FileSystemObjectSource.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

// Turns kernel events on one file or folder into calls of a change closure. It can be muted
// (events that happen meanwhile are dropped, never replayed) and terminated for good. A path that
// cannot be opened gives a notifier that never fires. Lives on the main thread.
class FSNotifier : public QObject
{
    Q_OBJECT
public:
    using OnChange = std::function<void()>;

    FSNotifier(const QUrl& url, platform::FileSystemEvents eventMask, OnChange onChange,
               platform::FileSystemObjectSource::Kind kind = platform::FileSystemObjectSource::Kind::native);
    ~FSNotifier() override;

    const QUrl url;
    QString path() const { return url.toLocalFile(); }

    bool isSuspended() const { return m_suspended; }
    // The descriptor held on the path; -1 when none is open.
    int fileDescriptor() const;
    bool hasSource() const { return m_source != nullptr; }

    // Stops the events for good and closes the descriptor. Safe from any thread; harmless twice.
    void terminate();

    void suspend();
    // Events that the kernel queued while muted are still dropped: our own write right before
    // this call must not come back as a change.
    void resume();

private:
    void onSourceEvents();
    void deliver();
    void cancelSource();

    bool m_suspended = false;
    OnChange m_onChange;
    std::unique_ptr<platform::FileSystemObjectSource> m_source;
};
