/*
 * Checks a command line and then gives the owner and group of whole folder trees to one user
 * through open descriptors. parse looks only at the text of its arguments; give opens its way from
 * "/" to `within` one folder at a time, checks that folder, and hands each target it can reach to
 * a Walk. There folder and item call each other down the tree, while the count, the worst status
 * and the fault lines gather in one place. give needs a Request that parse has accepted, since it
 * doesn't look at what split answers.
 */
#include "OwnershipTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace ownership {

namespace {

// A descriptor closed with its owner.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The source is set to -1, so a descriptor that moves through several owners is closed once.
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this test a move onto itself would close the descriptor and then forget it.
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Deeper than this, a tree is not a Homebrew keg; it would also run out of descriptors.
constexpr int maximumDepth = 256;

// Takes decimal digits only, without sign or space. `value` counts only when the answer is true.
bool parseId(const std::string& text, unsigned long& value)
{
    // Ten digits are enough for any 32-bit id, and the largest, 9999999999, fits a 64-bit unsigned
    // long without wrapping.
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    // The highest value of each type is (uid_t)-1 or (gid_t)-1, which fchown reads as "leave this
    // id alone". With 32-bit ids 4294967294 passes and 4294967295 does not.
    return value < std::numeric_limits<uid_t>::max() && value < std::numeric_limits<gid_t>::max();
}

// The parts of a clean absolute path ("/a/b" -> a, b); false for a relative path, an empty part,
// "." or "..".
bool split(const std::string& path, std::vector<std::string>& parts)
{
    if (path.empty() || path[0] != '/')
        return false;
    parts.clear();
    std::string::size_type start = 1;
    // The test is <= so that a trailing slash is seen: in "/a/" `start` becomes 3, the size of the
    // text, and the extra round finds an empty part and answers false. "/" alone fails the same
    // way.
    while (start <= path.size()) {
        const std::string::size_type slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string text(int error)
{
    return std::strerror(error);
}

// Opens a folder below `parent` without following a link.
Fd openFolder(int parent, const std::string& name)
{
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The state of one run, shared by all its targets. It holds references, so the request and the
// report must outlive it.
struct Walk
{
    const Request& request;
    Report& report;
    Status worst = done;
    long changed = 0;

    // The enum's numbers are exit codes and not an order of weight: leftAlone is 3 yet weighs less
    // than failed, which is 1. After leftAlone, a failed raises `worst` to failed; the other way
    // round it stays failed.
    void note(Status status)
    {
        // A refusal outranks a failure, which outranks a file left alone.
        auto rank = [](Status s) { return s == refused ? 3 : s == failed ? 2 : s == leftAlone ? 1 : 0; };
        if (rank(status) > rank(worst))
            worst = status;
    }
    // Only records; the caller decides whether to go on. A fault in one item therefore doesn't
    // stop its neighbours.
    void fault(Status status, const std::string& what)
    {
        note(status);
        report.faults.push_back(what);
    }

    void changeOwner(int fd, const struct stat& info, const std::string& path)
    {
        // An item that already has both ids isn't counted, so a second run over a finished tree
        // reports 0 items.
        if (info.st_uid == request.uid && info.st_gid == request.gid)
            return;
        if (::fchown(fd, request.uid, request.gid) != 0) {
            fault(failed, path + ": " + text(errno));
            return;
        }
        ++changed;
    }

    // The folder's items, then the folder itself: while a folder is walked it keeps its owner, so
    // nobody but that owner can change what is in it meanwhile.
    void folder(int fd, const std::string& path, int depth)
    {
        // A target starts at depth 0, so depth 256 is still walked and 257 is refused. Each level
        // keeps its own descriptor and that of its listing open until its items are done.
        if (depth > maximumDepth) {
            fault(refused, path + ": deeper than " + std::to_string(maximumDepth) + " folders");
            return;
        }
        // closedir also closes the descriptor the listing was made from. The duplicate takes that
        // part, and `fd` stays open for item and for the owner change after the loop.
        const int listing = ::dup(fd);
        DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!entries) {
            // fdopendir takes the descriptor over only when it succeeds, so after a failure it
            // must be closed here.
            if (listing >= 0)
                ::close(listing);
            fault(failed, path + ": " + text(errno));
            return;
        }
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            item(fd, name, path + "/" + name, depth);
        }
        ::closedir(entries);
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            fault(failed, path + ": " + text(errno));
            return;
        }
        changeOwner(fd, info, path);
    }

    // Looks at the item before opening it, so that links, devices and pipes are passed over
    // unopened. What is opened is then judged by its own descriptor, because the name may lead to
    // something else by then.
    void item(int parent, const std::string& name, const std::string& path, int depth)
    {
        struct stat seen;
        if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            // An item deleted since the folder was read is nothing to do, and no fault.
            if (errno != ENOENT)
                fault(failed, path + ": " + text(errno));
            return;
        }
        if (S_ISDIR(seen.st_mode)) {
            Fd child = openFolder(parent, name);
            if (!child.valid()) {
                // Replaced by a link since it was looked at: not followed.
                if (errno == ELOOP || errno == ENOTDIR)
                    fault(refused, path + ": became a link or a file while the repair ran; not followed");
                else if (errno != ENOENT)
                    fault(failed, path + ": " + text(errno));
                return;
            }
            folder(child.get(), path, depth + 1);
            return;
        }
        // Links, devices, sockets and pipes keep their owner.
        if (!S_ISREG(seen.st_mode))
            return;
        // If a pipe has taken the file's place, O_NONBLOCK keeps the open from waiting for a
        // writer; O_NOCTTY keeps a terminal from becoming the controlling one.
        Fd file(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid()) {
            if (errno == ELOOP)
                fault(refused, path + ": became a link while the repair ran; not followed");
            else if (errno != ENOENT)
                fault(failed, path + ": " + text(errno));
            return;
        }
        // `seen` may describe an earlier file of this name, so the type, link count and owner are
        // read again from the open file.
        struct stat info;
        if (::fstat(file.get(), &info) != 0) {
            fault(failed, path + ": " + text(errno));
            return;
        }
        if (!S_ISREG(info.st_mode))
            return;
        // All names of a file share one owner, so a change here would show under the other name
        // too. A file that already has the right ids passes and raises no fault.
        if (info.st_nlink > 1 && (info.st_uid != request.uid || info.st_gid != request.gid)) {
            fault(leftAlone, path + ": has another name elsewhere; its owner was not changed");
            return;
        }
        changeOwner(file.get(), info, path);
    }
};

} // namespace

// The options and targets may come in any order. `request` is emptied first and filled on the way,
// so after false it may be half filled and must not be used.
bool parse(const std::vector<std::string>& arguments, Request& request, std::string& why)
{
    request = Request();
    bool owner = false;
    bool within = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A second --owner, or one with nothing after it, fails this test and ends in the branch
        // that refuses unknown options.
        if (argument == "--owner" && i + 1 < arguments.size() && !owner) {
            const std::string ids = arguments[++i];
            const std::string::size_type colon = ids.find(':');
            unsigned long uid = 0;
            unsigned long gid = 0;
            // The split is at the first colon: "501:20:7" leaves "20:7" as the group, which
            // parseId refuses for its colon.
            if (colon == std::string::npos || !parseId(ids.substr(0, colon), uid) || !parseId(ids.substr(colon + 1), gid)) {
                why = "the owner `" + ids + "` is not UID:GID";
                return false;
            }
            request.uid = static_cast<uid_t>(uid);
            request.gid = static_cast<gid_t>(gid);
            owner = true;
        } else if (argument == "--within" && i + 1 < arguments.size() && !within) {
            request.within = arguments[++i];
            within = true;
        } else if (!argument.empty() && argument[0] == '-') {
            why = "`" + argument + "` is not an option of this program";
            return false;
        } else {
            request.targets.push_back(argument);
        }
    }
    if (!owner || !within || request.targets.empty()) {
        why = "usage: karstwell-ownership --owner UID:GID --within FOLDER TARGET...";
        return false;
    }
    std::vector<std::string> parts;
    if (!split(request.within, parts) || parts.empty()) {
        why = "`" + request.within + "` is not a plain absolute folder below /";
        return false;
    }
    for (const std::string& target : request.targets) {
        std::vector<std::string> targetParts;
        // The slash is part of the comparison: with `within` "/a/b", the target "/a/bc" is refused
        // and "/a/b/c" passes. The size test asks for at least one character after that slash.
        if (!split(target, targetParts) || target.size() <= request.within.size() + 1 ||
            target.compare(0, request.within.size() + 1, request.within + "/") != 0) {
            why = "`" + target + "` is not a plain path below `" + request.within + "`";
            return false;
        }
    }
    return true;
}

// A fault before the loop over the targets ends the run with nothing changed. Inside the loop a
// target that can't be reached is reported and the next one is tried.
Status give(const Request& request, Report& report)
{
    Walk walk{request, report};
    std::vector<std::string> parts;
    split(request.within, parts);
    Fd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        walk.fault(failed, std::string("/: ") + text(errno));
        return walk.worst;
    }
    std::string reached;
    for (const std::string& part : parts) {
        reached += "/" + part;
        Fd next = openFolder(folder.get(), part);
        if (!next.valid()) {
            // Kept at once, because building the message may change errno.
            const int error = errno;
            walk.fault(refused, reached + ((error == ELOOP || error == ENOTDIR) ? ": is a link or not a folder" : ": " + text(error)) +
                                    "; no owner was changed");
            return walk.worst;
        }
        // The assignment closes the parent, so the way down holds one folder at a time.
        folder = std::move(next);
    }
    // Read from the open descriptor, so the folder that is checked is the one the targets are
    // reached from. Mode 0755 passes; 0775 is refused for its group write bit.
    struct stat info;
    if (::fstat(folder.get(), &info) != 0) {
        walk.fault(failed, request.within + ": " + text(errno));
        return walk.worst;
    }
    // Only inside a folder of the user's that nobody else can add to: a system folder (root's)
    // is never taken for the Cellar.
    if (info.st_uid != request.uid || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        walk.fault(refused, request.within + ": is not a folder of uid " + std::to_string(request.uid) +
                                " that only it can write to; no owner was changed");
        return walk.worst;
    }
    for (const std::string& target : request.targets) {
        std::vector<std::string> rest;
        // With `within` "/a/b" and the target "/a/b/c/d" this splits "/c/d" into c and d.
        split(target.substr(request.within.size()), rest);
        // A duplicate, since moving down closes what `current` held, and `folder` is needed again
        // for the next target.
        Fd current(::dup(folder.get()));
        std::string path = request.within;
        bool reachable = current.valid();
        for (const std::string& part : rest) {
            path += "/" + part;
            Fd next = openFolder(current.get(), part);
            if (!next.valid()) {
                const int error = errno;
                // Any missing folder on the way counts as a missing target and leaves the status
                // as it was.
                if (error == ENOENT)
                    report.said.push_back(target + ": not there; nothing to change");
                else
                    walk.fault(refused, path + ((error == ELOOP || error == ENOTDIR) ? ": is a link or not a folder; not followed" : ": " + text(error)));
                reachable = false;
                break;
            }
            current = std::move(next);
        }
        if (!reachable)
            continue;
        // `changed` runs on over all targets; the difference is this target's share.
        const long before = walk.changed;
        walk.folder(current.get(), target, 0);
        report.said.push_back(target + ": " + std::to_string(walk.changed - before) + " items given to " +
                              std::to_string(request.uid) + ":" + std::to_string(request.gid));
    }
    return walk.worst;
}

} // namespace ownership
