#pragma once

#include <QByteArray>
#include <QString>

namespace KwAppUpdater {

// File operations for the updater's private folder that trust nothing another local user could
// have put there: links are never followed, reads are bounded, and ownership is checked.
namespace SafeFiles {

// Removes a file, a link or a folder tree without following any link (a link is removed itself,
// never what it points to). True when nothing is left at the path.
bool removeTree(const QString& path);

// Whether something (even a dangling link) is at the path.
bool exists(const QString& path);

// The first path that another local user could have changed: the file itself (when it exists;
// a link must be owned by this user and so must what it names) and then every folder above it up
// to and including `top` must be owned by this user and not writable by others, nor by a group
// other than the user's private one (the user's primary group, which no other account has as a
// member or as its own primary group).
// Empty when all of them are sound. A path outside `top` is checked with its own folder only.
QString firstUntrustedPath(const QString& path, const QString& top);

struct ReadResult
{
    enum class Status
    {
        ok,
        missing,
        notRegular,
        tooLarge,
        unreadable
    };
    Status status = Status::unreadable;
    QByteArray bytes;
};
// Reads a regular file of at most `limit` bytes; a link, a pipe, a device or a folder is not
// opened for reading (so nothing blocks), and a longer file is refused rather than read whole.
ReadResult readRegularFile(const QString& path, qint64 limit);

// Takes the exclusive lock on the file (created when missing, a link refused) without waiting.
struct LockAttempt
{
    enum class State
    {
        // The lock is ours while `descriptor` stays open.
        held,
        // Another process holds it.
        busy,
        // The file belongs to another user: it is refused and never waited on.
        notOwned,
        // It could not be opened or is no regular file (`error` says why when it was a call).
        failed
    };
    State state = State::failed;
    int descriptor = -1;
    int error = 0;
};
LockAttempt takeLock(const QString& path);
// The same, answering the descriptor or -1; `busy` tells whether another process holds it.
int tryLock(const QString& path, bool* busy);
void unlock(int descriptor);

} // namespace SafeFiles

} // namespace KwAppUpdater
