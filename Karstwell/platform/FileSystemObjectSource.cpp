#include "platform/FileSystemObjectSource.h"

#include "platform/PlatformLog.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMultiHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace platform {

FileSystemObjectSource::FileSystemObjectSource(QString path, FileSystemEvents mask, Handler handler)
    : path(std::move(path)), mask(mask), m_handler(std::move(handler))
{
}

void FileSystemObjectSource::report(FileSystemEvents events)
{
    events &= mask;
    if (events && m_handler)
        m_handler(events);
}

namespace {

// The item a descriptor or path refers to, so that a replacement at the path can be told apart.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityAt(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

int openForEvents(const QString& path)
{
#if defined(O_EVTONLY)
    const int flags = O_EVTONLY | O_CLOEXEC;
#elif defined(O_PATH)
    const int flags = O_PATH | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_CLOEXEC;
#endif
    return ::open(QFile::encodeName(path).constData(), flags);
}

#ifdef __linux__

class InotifySource;

// One inotify instance serves every source of a thread: the kernel limits the instances a user
// may hold (often to 128), not the watches. The kernel gives one watch per item and instance, so
// two sources on the same item share a watch descriptor; it is dropped when neither uses it.
class InotifyHub : public QObject
{
public:
    struct Event
    {
        int watch;
        uint32_t mask;
        QByteArray name;
    };

    // Nothing when the kernel refuses another instance.
    static InotifyHub* forThisThread()
    {
        thread_local InotifyHub* hub = nullptr;
        thread_local bool failed = false;
        if (!hub && !failed) {
            const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd < 0)
                failed = true;
            else
                hub = new InotifyHub(fd); // lives as long as the thread's sources may
        }
        return hub;
    }

    int addWatch(const QByteArray& path, uint32_t mask, InotifySource* user)
    {
        // Widen, never narrow, the shared watch; each source picks the events it asked for.
        const int watch = ::inotify_add_watch(m_fd, path.constData(), mask | IN_MASK_ADD);
        if (watch >= 0)
            m_users.insert(watch, user);
        return watch;
    }

    void removeWatch(int watch, InotifySource* user)
    {
        if (watch < 0 || !m_users.remove(watch, user))
            return;
        if (!m_users.contains(watch))
            ::inotify_rm_watch(m_fd, watch);
    }

    // Takes in what the kernel queued and hands each source its events, one batch per source.
    void readEvents();

private:
    explicit InotifyHub(int fd) : m_fd(fd)
    {
        auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }

    int m_fd;
    QMultiHash<int, InotifySource*> m_users;
};

class InotifySource final : public FileSystemObjectSource
{
public:
    InotifySource(QString path, FileSystemEvents mask, Handler handler, InotifyHub* hub)
        : FileSystemObjectSource(std::move(path), mask, std::move(handler)), m_hub(hub),
          m_name(QFile::encodeName(QFileInfo(this->path).fileName()))
    {
    }

    ~InotifySource() override { cancel(); }

    bool start()
    {
        if (!attach()) {
            cancel();
            return false;
        }
        return true;
    }

    int descriptor() const override { return m_fd; }
    bool isCancelled() const override { return m_cancelled; }

    void cancel() override
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        detach();
        unwatchParent();
    }

    void drain() override
    {
        if (!m_cancelled)
            m_hub->readEvents();
    }

    void takeEvents(const QList<InotifyHub::Event>& events)
    {
        if (m_cancelled)
            return;
        FileSystemEvents batch;
        bool follow = false;
        for (const InotifyHub::Event& event : events) {
            if (event.watch == m_itemWatch && m_itemWatch >= 0)
                follow |= takeItemEvent(event, batch);
            else if (event.watch == m_parentWatch && m_parentWatch >= 0)
                follow |= takeParentEvent(event);
        }
        if (follow)
            followPath(batch);
        report(batch); // last: nothing of this source is touched afterwards
    }

private:
    // Opens what is at the path now and watches exactly that item.
    bool attach()
    {
        const int fd = openForEvents(path);
        if (fd < 0)
            return false;
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        m_isDirectory = S_ISDIR(st.st_mode);
        uint32_t events = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
        if (m_isDirectory)
            events |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        // Watching through the descriptor's own link leaves no gap in which the path could be
        // swapped between opening and watching.
        int watch = m_hub->addWatch("/proc/self/fd/" + QByteArray::number(fd), events, this);
        if (watch < 0)
            watch = m_hub->addWatch(QFile::encodeName(path), events, this);
        if (watch < 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_itemWatch = watch;
        m_identity = Identity{st.st_dev, st.st_ino};
        m_size = st.st_size;
        m_links = st.st_nlink;
        return true;
    }

    void detach()
    {
        m_hub->removeWatch(m_itemWatch, this);
        m_itemWatch = -1;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void watchParent()
    {
        if (m_parentWatch >= 0)
            return;
        m_parentWatch =
            m_hub->addWatch(QFile::encodeName(parentOf(path)), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR, this);
        if (m_parentWatch < 0)
            platform::warn(QStringLiteral("The watch on %1 ended: neither it nor its folder exists any more.")
                          .arg(path));
    }

    void unwatchParent()
    {
        m_hub->removeWatch(m_parentWatch, this);
        m_parentWatch = -1;
    }

    // After the watched item went away or may have been replaced: follow the path.
    void followPath(FileSystemEvents& batch)
    {
        const auto now = identityAt(path);
        if (m_itemWatch >= 0 && m_fd >= 0 && now && *now == m_identity) {
            struct stat st
            {
            };
            if (::fstat(m_fd, &st) == 0 && st.st_nlink > 0)
                return;
        }
        detach();
        if (now && attach()) {
            unwatchParent();
            batch |= FileSystemEvent::write;
            return;
        }
        watchParent();
        // It may have appeared between the check above and the parent's watch.
        if (identityAt(path) && attach()) {
            unwatchParent();
            batch |= FileSystemEvent::write;
        }
    }

    bool takeParentEvent(const InotifyHub::Event& event)
    {
        if (event.mask & IN_IGNORED) {
            m_parentWatch = -1; // the folder went away too
            return false;
        }
        return (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.name == m_name;
    }

    // Answers whether the item may have gone away or been replaced.
    bool takeItemEvent(const InotifyHub::Event& event, FileSystemEvents& batch)
    {
        if (event.mask & IN_IGNORED) {
            m_itemWatch = -1;
            return true;
        }
        if (!event.name.isEmpty()) {
            // An entry of the watched folder; edits of the files inside do not count.
            if (m_isDirectory && (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))) {
                batch |= FileSystemEvent::write;
                if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_DELETE)))
                    batch |= FileSystemEvent::link;
            }
            return false;
        }
        bool follow = false;
        struct stat st
        {
        };
        const bool known = m_fd >= 0 && ::fstat(m_fd, &st) == 0;
        if (event.mask & IN_MODIFY) {
            batch |= FileSystemEvent::write;
            if (known && !m_isDirectory && st.st_size > m_size)
                batch |= FileSystemEvent::extend;
        }
        if (event.mask & IN_ATTRIB) {
            if (known && st.st_nlink != m_links) {
                batch |= FileSystemEvent::link;
                if (st.st_nlink == 0)
                    batch |= FileSystemEvent::deleted;
            } else {
                batch |= FileSystemEvent::attrib;
            }
            follow = true;
        }
        if (event.mask & IN_DELETE_SELF) {
            batch |= FileSystemEvent::deleted;
            follow = true;
        }
        if (event.mask & IN_MOVE_SELF) {
            batch |= FileSystemEvent::rename;
            follow = true;
        }
        if (event.mask & IN_UNMOUNT) {
            batch |= FileSystemEvent::revoke;
            follow = true;
        }
        if (known) {
            m_size = st.st_size;
            m_links = st.st_nlink;
        }
        return follow;
    }

    InotifyHub* m_hub;
    const QByteArray m_name;
    int m_fd = -1;
    int m_itemWatch = -1;
    int m_parentWatch = -1;
    Identity m_identity;
    off_t m_size = 0;
    nlink_t m_links = 0;
    bool m_isDirectory = false;
    bool m_cancelled = false;
};

void InotifyHub::readEvents()
{
    QList<Event> events;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            events.append(Event{event->wd, event->mask, event->len ? QByteArray(event->name) : QByteArray()});
        }
    }
    if (events.isEmpty())
        return;
    // Sort the events by source first: a source that re-attaches while taking its batch changes
    // the watches, and must not be handed events of its new watch that were meant for nobody.
    QList<QPointer<InotifySource>> order;
    QHash<InotifySource*, QList<Event>> batches;
    for (const Event& event : std::as_const(events)) {
        for (InotifySource* user : m_users.values(event.watch)) {
            auto& batch = batches[user];
            if (batch.isEmpty())
                order.append(user);
            batch.append(event);
        }
        if (event.mask & IN_IGNORED)
            m_users.remove(event.watch); // the kernel dropped the watch
    }
    for (const QPointer<InotifySource>& source : std::as_const(order)) {
        if (source)
            source->takeEvents(batches.value(source.data()));
    }
}

#endif

// Qt's watcher (kqueue or FSEvents on macOS): it cannot tell the kinds of change apart, so a
// change is a `write` and a vanished item `deleted`.
class QtSource final : public FileSystemObjectSource
{
public:
    QtSource(QString path, FileSystemEvents mask, Handler handler)
        : FileSystemObjectSource(std::move(path), mask, std::move(handler))
    {
    }

    ~QtSource() override { cancel(); }

    bool start()
    {
        if (!attach())
            return false;
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& p) { changed(p); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& p) { changed(p); });
        return true;
    }

    int descriptor() const override { return m_fd; }
    bool isCancelled() const override { return m_cancelled; }

    void cancel() override
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_watcher.disconnect(this);
        if (!m_watcher.files().isEmpty())
            m_watcher.removePaths(m_watcher.files());
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        detach();
    }

    // Qt hands its events over on its own schedule.
    void drain() override {}

private:
    bool attach()
    {
        const int fd = openForEvents(path);
        if (fd < 0)
            return false;
        if (!m_watcher.addPath(path)) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_identity = identityAt(path).value_or(Identity{});
        return true;
    }

    void detach()
    {
        m_watcher.removePath(path);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void changed(const QString& changedPath)
    {
        if (m_cancelled)
            return;
        FileSystemEvents batch;
        const auto now = identityAt(path);
        const QString parent = parentOf(path);
        if (changedPath == parent) {
            if (now && attach()) {
                m_watcher.removePath(parent);
                batch |= FileSystemEvent::write;
            }
        } else if (!now) {
            batch |= FileSystemEvent::deleted;
            detach();
            m_watcher.addPath(parent);
            if (identityAt(path) && attach()) {
                m_watcher.removePath(parent);
                batch |= FileSystemEvent::write;
            }
        } else {
            batch |= FileSystemEvent::write;
            if (*now != m_identity) {
                detach();
                attach();
            } else if (!m_watcher.files().contains(path) && !m_watcher.directories().contains(path)) {
                m_watcher.addPath(path);
            }
        }
        report(batch);
    }

    QFileSystemWatcher m_watcher;
    int m_fd = -1;
    Identity m_identity;
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<FileSystemObjectSource>
FileSystemObjectSource::open(const QString& path, FileSystemEvents mask, Handler handler, Kind kind)
{
#ifdef __linux__
    InotifyHub* hub = kind == Kind::native ? InotifyHub::forThisThread() : nullptr;
    if (hub) {
        auto source = std::make_unique<InotifySource>(path, mask, std::move(handler), hub);
        if (!source->start())
            return nullptr;
        return source;
    }
#else
    Q_UNUSED(kind);
#endif
    auto source = std::make_unique<QtSource>(path, mask, std::move(handler));
    if (!source->start())
        return nullptr;
    return source;
}

} // namespace platform
