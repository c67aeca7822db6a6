/*
 * Keeps a whole disk in memory as a sorted map from path to entry, with folders and symbolic links
 * as entries of their own. A public operation brings its path to one spelling, takes the lock,
 * replaces links on the way by their destinations, and then reads or changes the map. The inner
 * steps expect the lock to be held already and do not take it. Link paths are also kept in a
 * separate list, built on demand from the map, so lookups can skip paths that hold no link.
 * Refusals are thrown as typed errors with the wording of a real disk.
 */
#include "core/testing/TestableFileSystem.h"

#include "core/files/Tilde.h"

#include <QDir>

#include <algorithm>

using Kind = TestableFileSystemError::Kind;

// The message joins path and reason, for example "`/a/b`: File exists", while kind and path stay
// available on their own for callers that tell failures apart.
TestableFileSystemError::TestableFileSystemError(Kind kind, const QString& path)
    : FileSystemError(QLatin1Char('`') + path + QStringLiteral("`: ") + reason(kind)), kind(kind), path(path)
{
}

QString TestableFileSystemError::reason(Kind kind)
{
    // In the words the system uses for the same refusal on a disk.
    switch (kind) {
    case Kind::fileMissing:
        return QStringLiteral("No such file or directory");
    case Kind::alreadyExists:
        return QStringLiteral("File exists");
    case Kind::notSymlink:
        return QStringLiteral("Not a symbolic link");
    case Kind::invalidSymlink:
        return QStringLiteral("The link leads to nothing");
    case Kind::notDirectory:
        return QStringLiteral("Not a directory");
    case Kind::isDirectory:
        return QStringLiteral("Is a directory");
    case Kind::notWritable:
        return QStringLiteral("Permission denied");
    case Kind::invalidMove:
        return QStringLiteral("A folder cannot be moved into itself");
    }
    // Reached only by a value outside the enumeration. With no default in the switch, a compiler
    // can point out a kind that was added without a text.
    return {};
}

// Gives the enumerator's own spelling, so a kind can be told apart without relying on the
// system-like wording of reason().
QString TestableFileSystemError::name(Kind kind)
{
    switch (kind) {
    case Kind::fileMissing:
        return QStringLiteral("fileMissing");
    case Kind::alreadyExists:
        return QStringLiteral("alreadyExists");
    case Kind::notSymlink:
        return QStringLiteral("notSymlink");
    case Kind::invalidSymlink:
        return QStringLiteral("invalidSymlink");
    case Kind::notDirectory:
        return QStringLiteral("notDirectory");
    case Kind::isDirectory:
        return QStringLiteral("isDirectory");
    case Kind::notWritable:
        return QStringLiteral("notWritable");
    case Kind::invalidMove:
        return QStringLiteral("invalidMove");
    }
    return {};
}

namespace {

// "~" first, then one spelling per path, so "/a/", "/a" and "//a" are one entry.
QString normalised(const QString& path)
{
    // cleanPath works on the text alone, so ".." is removed before any link is looked at:
    // "/a/link/../b" becomes "/a/b" wherever the link leads.
    const QString expanded = replacingTilde(path);
    return expanded.isEmpty() ? expanded : QDir::cleanPath(expanded);
}

// The root already ends in a slash, so "/" and "a" give "/a" and not "//a".
QString joined(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself. A relative name without a slash gives
// an empty string, so loops that climb must stop on both results.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QString();
    return path.left(slash);
}

// What the paths below a folder start with.
QString below(const QString& folder)
{
    // The closing slash keeps neighbours apart: "/a/" is the start of "/a/b" but not of "/ab". The
    // root stays "/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// "/", then each longer leading path, and finally the path itself: /a/b gives "/", /a, /a/b.
QStringList leadingPaths(const QString& path)
{
    // A relative path starts from its first part, so "a/b" gives "a" and "a/b". An empty path
    // gives "/" alone.
    QStringList result;
    QString built;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i == 0) {
            built = part.isEmpty() ? QStringLiteral("/") : part;
        } else {
            // Empty parts come from doubled or closing slashes and would add no new folder.
            if (part.isEmpty())
                continue;
            built = joined(built, part);
        }
        if (!built.isEmpty() && (result.isEmpty() || result.last() != built))
            result << built;
    }
    return result;
}

std::shared_ptr<FakeFile> folderEntry()
{
    return std::make_shared<FakeFile>(FakeFileType::directory);
}

} // namespace

// Completes the given entries so that an absolute path in the map has its folders there too.
// Operations that list or check a parent rely on that. A "~" in a key is not expanded here, so
// keys must come with it replaced.
TestableFileSystem::TestableFileSystem(FakeFiles files, QString home) : homeDirectory(std::move(home))
{
    // Entries without a value are left out, and keys are cleaned, so "/a/" and "/a" end up as one
    // entry.
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value())
            m_files.insert(it.key().isEmpty() ? it.key() : QDir::cleanPath(it.key()), it.value());
    // Every entry's folders, up to the first that is there: that one's own folders are made when
    // it is reached itself (each given entry is), or were made with it.
    const auto makeFoldersOf = [this](const QString& path) {
        // Climbs until a folder is found: for "/opt/php/x" in an empty map it adds "/opt/php",
        // "/opt" and "/". The root's parent is the root, which is present by then, so the loop
        // ends.
        for (QString folder = path; !folder.isEmpty() && !m_files.contains(folder); folder = parentOf(folder))
            m_files.insert(folder, folderEntry());
    };
    // The keys are copied first because the loop below inserts into the map it would otherwise be
    // walking.
    const QStringList stored = m_files.keys();
    for (const QString& path : stored) {
        if (path.startsWith(QLatin1Char('/'))) {
            makeFoldersOf(parentOf(path));
            continue;
        }
        for (const QString& folder : leadingPaths(parentOf(path)))
            if (!m_files.contains(folder))
                m_files.insert(folder, folderEntry());
    }
    // The home folder exists even when no given entry lies in it.
    if (homeDirectory.startsWith(QLatin1Char('/')))
        makeFoldersOf(QDir::cleanPath(homeDirectory));
}

// The caller gets its own map of shared entries. As operations here put new entries in place of
// old ones, later changes do not show in it.
FakeFiles TestableFileSystem::storedFiles() const
{
    std::scoped_lock lock(m_access);
    return m_files;
}

// ---- inner steps, lock held ----

std::optional<QString> TestableFileSystem::resolve(const QString& path, bool followLast) const
{
    // One budget serves the whole lookup, including the nested ones, so a link that leads to
    // itself runs out instead of recursing forever.
    int budget = 40; // as many links as a disk follows before it gives up
    return resolve(path, followLast, budget);
}

// Every link on the way is replaced by where it leads (relative destinations count from the
// link's folder), so that /opt/php/bin reaches /Cellar/php/8.3/bin. Nothing when the links loop
// or a link has no destination. Each leading path is looked up among the links alone, without
// making a string of it; the part a link led to is not looked at again.
std::optional<QString> TestableFileSystem::resolve(const QString& path, bool followLast, int& budget) const
{
    // A relative path is looked up as it stands; no links are followed in it.
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    // One slash between parts, none at the end: "//a//b/" is "/a/b".
    QString current = path;
    const auto doubledSlash = [](QStringView text) {
        for (qsizetype i = 1; i < text.size(); ++i)
            if (text[i] == u'/' && text[i - 1] == u'/')
                return true;
        return false;
    };
    if (doubledSlash(current) || (current.size() > 1 && current.endsWith(QLatin1Char('/')))) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        current = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }
    // Without links there is nothing to replace, which spares the walk below.
    if (linkPaths().isEmpty())
        return current;
    qsizetype from = 1; // where the next part starts
    while (from < current.size()) {
        qsizetype end = current.indexOf(QLatin1Char('/'), from);
        if (end < 0)
            end = current.size();
        const bool last = end == current.size();
        // With followLast false, a link in last place is left alone, so callers can remove, move
        // or read the link itself. Links in the folders before it are still followed.
        if ((!last || followLast) && isLink(QStringView(current).left(end))) {
            const Entry entry = m_files.value(current.left(end));
            // Forty links pass; the forty-first makes the budget negative and ends the lookup
            // without a result.
            if (--budget < 0 || !entry->content || entry->content->isEmpty())
                return std::nullopt;
            QString destination = *entry->content;
            // A link "/opt/php" to "../Cellar/php" is joined to "/opt/../Cellar/php", which
            // cleanPath below turns into "/Cellar/php".
            if (!destination.startsWith(QLatin1Char('/')))
                destination = joined(parentOf(current.left(end)), destination);
            const auto reached = resolve(QDir::cleanPath(destination), true, budget);
            if (!reached)
                return std::nullopt;
            const QString rest = current.mid(end);
            // The rest begins with a slash, so a link to the root must add nothing in front of it,
            // or "//b" would come out.
            current = *reached == QLatin1String("/") && !rest.isEmpty() ? rest : *reached + rest;
            // Goes on behind the part just reached, which is fully resolved. If "/opt/php" leads
            // to "/Cellar/php/8.3", then "/opt/php/bin" becomes "/Cellar/php/8.3/bin" and from is
            // 16, the position of "bin".
            from = *reached == QLatin1String("/") ? 1 : reached->size() + 1;
            continue;
        }
        from = end + 1;
    }
    return current;
}

// Rebuilds the list and the length table when m_linksKnown is not set, and otherwise returns what
// is there. As it writes shared members despite being const, the lock must be held. The reference
// shows the list itself, so it changes with the next rebuild.
const QStringList& TestableFileSystem::linkPaths() const
{
    if (!m_linksKnown) {
        m_links.clear();
        m_linkLengths.clear();
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            if (it.value()->type == FakeFileType::symlink && it.key().size() > 1) {
                m_links << it.key();
                // The table is indexed by path length: the links "/a" and "/opt/php" make it nine
                // long, with true at 2 and 8.
                if (size_t(it.key().size()) >= m_linkLengths.size())
                    m_linkLengths.resize(size_t(it.key().size()) + 1);
                m_linkLengths[size_t(it.key().size())] = true;
            }
        // The map's order is the strings' order, which isLink searches by.
        m_linksKnown = true;
    }
    return m_links;
}

// Asks the length table first, then searches the sorted list by halves. It works on a view, so no
// string is made for a path that is no link.
bool TestableFileSystem::isLink(QStringView path) const
{
    const QStringList& links = linkPaths();
    // Most leading paths have a length no link has.
    if (size_t(path.size()) >= m_linkLengths.size() || !m_linkLengths[size_t(path.size())])
        return false;
    const auto found = std::lower_bound(links.cbegin(), links.cend(), path,
                                        [](const QString& link, QStringView wanted) { return QStringView(link) < wanted; });
    // The search stops at the first link not less than the path, which may be a different one, so
    // equality is still checked.
    return found != links.cend() && QStringView(*found) == path;
}

// The path need not exist: "/a/b" comes back as it is when no link lies on it. The result is empty
// only when a link loops, leads through too many others or has no destination.
std::optional<QString> TestableFileSystem::canonicalPath(const QString& path) const
{
    std::scoped_lock lock(m_access);
    return resolve(normalised(path), true);
}

// A path that could not be resolved and one that is not in the map both give null, so callers need
// one check for the two.
TestableFileSystem::Entry TestableFileSystem::item(const std::optional<QString>& resolved) const
{
    return resolved ? m_files.value(*resolved) : nullptr;
}

TestableFileSystem::Entry TestableFileSystem::followed(const QString& path) const
{
    return item(resolve(path, true));
}

// A link to a folder passes, because the path is followed first. A link that leads nowhere counts
// as missing.
void TestableFileSystem::requireFolder(const QString& folder) const
{
    const Entry entry = followed(folder);
    if (!entry)
        throw TestableFileSystemError(Kind::fileMissing, folder);
    if (entry->type != FakeFileType::directory)
        throw TestableFileSystemError(Kind::notDirectory, folder);
}

// Refuses before it changes anything, so a failure leaves the map as it was.
void TestableFileSystem::makeFolders(const QString& path)
{
    const auto resolved = resolve(path, false);
    if (!resolved)
        throw TestableFileSystemError(Kind::fileMissing, path);
    // With "/a" present and "/a/b/c" asked for, the paths are "/", "/a", "/a/b" and "/a/b/c", and
    // the last two are noted as missing. The first loop only checks; the second one inserts.
    const QStringList leading = leadingPaths(*resolved);
    QStringList missing;
    for (const QString& folder : leading) {
        // A link to a folder counts as that folder. A file at the very last path is passed over,
        // so writeLocked and createSymlink ask requireFolder afterwards.
        const Entry entry = followed(folder);
        if (!entry)
            missing << folder;
        else if (entry->type != FakeFileType::directory && folder != leading.last())
            throw TestableFileSystemError(Kind::notDirectory, folder);
    }
    for (const QString& folder : missing) {
        // A link that leads nowhere may stand where a folder is made.
        changed(m_files.value(folder));
        m_files.insert(folder, folderEntry());
    }
}

void TestableFileSystem::writeLocked(const QString& path, const QString& content)
{
    // The last link is followed as well: writing to a link changes the file it leads to and keeps
    // the link.
    const auto target = resolve(path, true);
    if (!target)
        throw TestableFileSystemError(Kind::fileMissing, path);
    const Entry existing = m_files.value(*target);
    if (existing && existing->type == FakeFileType::directory)
        throw TestableFileSystemError(Kind::isDirectory, path);
    if (existing && existing->readOnly)
        throw TestableFileSystemError(Kind::notWritable, path);
    // No folder is made here; write() makes missing ones before it calls this.
    requireFolder(parentOf(*target));
    // A rewritten executable stays executable, as the disk keeps a file's mode.
    const bool executable = existing && existing->type == FakeFileType::binary;
    changed(existing);
    m_files.insert(*target, std::make_shared<FakeFile>(executable ? FakeFileType::binary : FakeFileType::text, content));
}

// Takes a path that is already resolved and follows nothing, so removing a link keeps its
// destination. A path that is not in the map is no error, which createSymlink relies on.
void TestableFileSystem::removeLocked(const QString& resolved)
{
    if (const auto found = m_files.find(resolved); found != m_files.end()) {
        changed(found.value());
        m_files.erase(found);
    }
    // The paths below a folder lie side by side in the map, from the first that starts with it.
    const QString prefix = below(resolved);
    // A second search is needed because the entry and its contents need not be neighbours: "/a-b"
    // sorts between "/a" and "/a/b".
    for (auto it = m_files.lowerBound(prefix); it != m_files.end() && it.key().startsWith(prefix);) {
        changed(it.value());
        it = m_files.erase(it);
    }
}

// ---- the interface ----

void TestableFileSystem::createDirectory(const QString& rawPath, bool withIntermediateDirectories)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto resolved = resolve(path, false);
    if (!resolved)
        throw TestableFileSystemError(Kind::fileMissing, path);
    // With intermediate folders allowed, an existing folder, or a link to one, is a success, as
    // with "mkdir -p". Anything else at that path is refused, including a link that leads nowhere.
    if (m_files.contains(*resolved)) {
        const Entry entry = followed(*resolved);
        if (withIntermediateDirectories && entry && entry->type == FakeFileType::directory)
            return;
        throw TestableFileSystemError(Kind::alreadyExists, path);
    }
    if (withIntermediateDirectories) {
        makeFolders(*resolved);
        return;
    }
    requireFolder(parentOf(*resolved));
    // Nothing stood here and a folder is no link, so the list of links stays right without a call
    // to changed().
    m_files.insert(*resolved, folderEntry());
}

// Check and replacement happen under one lock, so another thread sees the old content or the new.
// The parent folder must exist.
void TestableFileSystem::writeAtomicallyToFile(const QString& rawPath, const QString& content)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    writeLocked(path, content);
}

QString TestableFileSystem::getStringFromFile(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const Entry entry = followed(path);
    if (!entry)
        throw TestableFileSystemError(Kind::fileMissing, path);
    if (entry->type == FakeFileType::directory)
        throw TestableFileSystemError(Kind::isDirectory, path);
    // A file whose entry has no content reads as empty text.
    return entry->content.value_or(QString());
}

QStringList TestableFileSystem::getShallowContentsOfDirectory(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto folder = resolve(path, true);
    // When the path could not be resolved, this call fails to resolve it too and throws, so the
    // dereference below is reached only with a value.
    requireFolder(folder.value_or(path));
    const QString prefix = below(*folder);
    QStringList names;
    for (auto it = m_files.lowerBound(prefix); it != m_files.end() && it.key().startsWith(prefix); ++it) {
        const QString rest = it.key().mid(prefix.size());
        // Keeps direct children: below "/a/", the key "/a/b/c" leaves "b/c" and is skipped, while
        // "b" comes from its own entry. The empty rest is the root itself when the root is listed.
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('/')))
            names << rest;
    }
    return names;
}

// Returns the destination as it was stored, possibly relative and possibly leading nowhere; only
// the links before the last part are followed.
QString TestableFileSystem::getDestinationFileFromSymlink(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const Entry entry = item(resolve(path, false));
    if (!entry)
        throw TestableFileSystemError(Kind::fileMissing, path);
    if (entry->type != FakeFileType::symlink)
        throw TestableFileSystemError(Kind::notSymlink, path);
    if (!entry->content || entry->content->isEmpty())
        throw TestableFileSystemError(Kind::invalidSymlink, path);
    return *entry->content;
}

void TestableFileSystem::move(const QString& rawFrom, const QString& rawTo)
{
    const QString fromPath = normalised(rawFrom);
    const QString toPath = normalised(rawTo);
    std::scoped_lock lock(m_access);
    // Neither end follows its last link, so a link is moved as a link, with its destination text
    // unchanged.
    const auto from = resolve(fromPath, false);
    const auto to = resolve(toPath, false);
    if (!item(from))
        throw TestableFileSystemError(Kind::fileMissing, fromPath);
    // Nothing is ever overwritten: a taken target is refused, and so is a move of an entry onto
    // its own path.
    if (!to || m_files.contains(*to))
        throw TestableFileSystemError(Kind::alreadyExists, toPath);
    // Moving "/a" to "/a/b" would put the folder inside itself.
    if (to->startsWith(below(*from)))
        throw TestableFileSystemError(Kind::invalidMove, toPath);
    requireFolder(parentOf(*to));

    const QString prefix = below(*from);
    // The moved entries are gathered apart and inserted after the loop, so the walk does not meet
    // them again under their new names.
    FakeFiles moved;
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it.key() == *from || it.key().startsWith(prefix)) {
            // Only the leading part is exchanged: moving "/a" to "/x" turns "/a/b" into "/x/b",
            // and the entry itself becomes "/x".
            moved.insert(*to + it.key().mid(from->size()), it.value());
            changed(it.value());
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    m_files.insert(moved);
}

// Removes a folder with all its contents. For a link, the link goes and its destination stays.
void TestableFileSystem::remove(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto resolved = resolve(path, false);
    if (!item(resolved))
        throw TestableFileSystemError(Kind::fileMissing, path);
    removeLocked(*resolved);
}

void TestableFileSystem::makeExecutable(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto target = resolve(path, true);
    const Entry entry = item(target);
    // Like chmod through a shell whose output nobody reads: a missing file is no failure.
    if (!entry || entry->type == FakeFileType::directory || entry->type == FakeFileType::binary)
        return;
    // The target has been followed and is a plain file, so content and read-only mark carry over
    // and no link is affected.
    m_files.insert(*target, std::make_shared<FakeFile>(FakeFileType::binary, entry->content, entry->readOnly));
}

bool TestableFileSystem::isExecutableFile(const QString& rawPath)
{
    const Entry entry = checkedEntry(rawPath);
    return entry && entry->type == FakeFileType::binary;
}

// Folders count too: what decides is the read-only mark of the entry a path leads to, and a
// missing entry is not writeable.
bool TestableFileSystem::isWriteableFile(const QString& rawPath)
{
    const Entry entry = checkedEntry(rawPath);
    return entry && !entry->readOnly;
}

// Links are followed, so one that leads nowhere does not exist here, although isSymlink still
// reports it.
bool TestableFileSystem::anyExists(const QString& rawPath)
{
    return checkedEntry(rawPath) != nullptr;
}

// The lock ends with this call, but the shared pointer keeps the entry alive, and operations
// replace entries instead of altering them, so callers can read it afterwards.
TestableFileSystem::Entry TestableFileSystem::checkedEntry(const QString& rawPath) const
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    return followed(path);
}

bool TestableFileSystem::fileExists(const QString& rawPath)
{
    const Entry entry = checkedEntry(rawPath);
    return entry && entry->type != FakeFileType::directory;
}

bool TestableFileSystem::directoryExists(const QString& rawPath)
{
    const Entry entry = checkedEntry(rawPath);
    return entry && entry->type == FakeFileType::directory;
}

bool TestableFileSystem::isSymlink(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const Entry entry = item(resolve(path, false));
    return entry && entry->type == FakeFileType::symlink;
}

// Looks at the entry itself: for a link to a folder this is false, while directoryExists is true.
bool TestableFileSystem::isDirectory(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const Entry entry = item(resolve(path, false));
    return entry && entry->type == FakeFileType::directory;
}

// ---- for the scripted shell ----

void TestableFileSystem::write(const QString& rawPath, const QString& content, bool overwrite)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto resolved = resolve(path, false);
    // Without overwrite, a link at this path counts as present even when it leads nowhere.
    if (!overwrite && item(resolved))
        throw TestableFileSystemError(Kind::alreadyExists, path);
    // Folders are made only for a path that is new. For an existing link, the folder it leads into
    // must be there already, which writeLocked checks.
    if (resolved && !m_files.contains(*resolved))
        makeFolders(parentOf(*resolved));
    writeLocked(path, content);
}

void TestableFileSystem::createSymlink(const QString& rawPath, const QString& destination)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    const auto resolved = resolve(path, false);
    if (!resolved)
        throw TestableFileSystemError(Kind::fileMissing, path);
    makeFolders(parentOf(*resolved));
    // makeFolders lets a file in the parent's place pass, so it is refused here, before the
    // removal below takes away what stood at the path.
    requireFolder(parentOf(*resolved));
    // The new link replaces whatever was there, a folder with its contents included. The
    // destination is not checked, so it may not exist yet.
    removeLocked(*resolved);
    const Entry link = std::make_shared<FakeFile>(FakeFileType::symlink, destination);
    changed(link);
    m_files.insert(*resolved, link);
}

void TestableFileSystem::createIntermediateDirectories(const QString& rawPath)
{
    const QString path = normalised(rawPath);
    std::scoped_lock lock(m_access);
    // Folders already present are left as they are, so repeating the call changes nothing.
    makeFolders(path);
}
