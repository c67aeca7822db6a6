#pragma once

#include <QFlags>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

// What can happen to a watched file or folder. A folder reports `write` when entries are added,
// removed or renamed inside it (not when a file inside it is edited).
enum class FileSystemEvent : unsigned
{
    write = 0x01,   // the content changed (for a folder: its entries)
    deleted = 0x02, // the item was removed from the file system
    extend = 0x04,  // the file grew
    attrib = 0x08,  // permissions, owner or times changed
    link = 0x10,    // the link count changed
    rename = 0x20,  // the item was moved or renamed
    revoke = 0x40,  // access went away (the volume was unmounted)
    funlock = 0x80, // a lock was released (never reported on Linux)
};
Q_DECLARE_FLAGS(FileSystemEvents, FileSystemEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(FileSystemEvents)

inline constexpr FileSystemEvents allFileSystemEvents =
    FileSystemEvents::fromInt(0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80);

// Kernel events on one path, delivered on the thread that opened the source (it must run an
// event loop). It follows the path rather than the item first found there: when an editor,
// Homebrew or our own writer replaces the item (a new file renamed over the old one, or the old
// one deleted and a new one written), the source re-attaches to whatever is at the path now and
// reports the replacement as a `write`, besides the events that the old item saw. While nothing
// is at the path it waits for an item of that name to appear in the parent folder.
class FileSystemObjectSource : public QObject
{
    Q_OBJECT
public:
    // Called once for each batch of events the kernel delivered, with the events of the mask
    // that occurred: from the event loop, or from inside drain(). It must not destroy the source.
    using Handler = std::function<void(FileSystemEvents)>;

    enum class Kind
    {
        native,
        qt
    };

    // Starts watching at once. Answers nothing when the path cannot be opened. `native` is the
    // kernel interface of this platform (inotify on Linux) and falls back to `qt` (Qt's file
    // system watcher) where there is none.
    static std::unique_ptr<FileSystemObjectSource> open(const QString& path, FileSystemEvents mask,
                                                        Handler handler, Kind kind = Kind::native);

    ~FileSystemObjectSource() override = default;

    const QString path;
    const FileSystemEvents mask;

    // The descriptor held on the watched item; -1 once cancelled (or while nothing is at the path).
    virtual int descriptor() const = 0;
    // Stops watching for good and closes every descriptor; calling it again does nothing.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // Takes in, right now, what the kernel has queued so far and passes it to the handler.
    virtual void drain() = 0;

protected:
    FileSystemObjectSource(QString path, FileSystemEvents mask, Handler handler);
    void report(FileSystemEvents events);

private:
    Handler m_handler;
};

} // namespace platform
