/*
 * Runs shell scripts as root through pkexec and judges whether a path could be altered by anyone
 * but root and one given user. pathChainFault walks the path as written and then as resolved, and
 * reports the first component that breaks the ownership or mode rules. runAsAdministrator starts
 * the script behind a marker line and uses that marker to tell a refusal by pkexec from a failure
 * of the script. The two are independent: a caller that wants a path checked must do so before
 * running anything. The test overrides for both programs share one mutex.
 */
#include "platform/AdministratorRoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Guards both override strings. The accessors below return references, so the lock must be held
// for as long as the reference is used.
std::mutex programLock;
QString& programOverride()
{
    static QString path;
    return path;
}

QString& helperOverride()
{
    static QString path;
    return path;
}

// The components of a clean absolute path: "/", "/a", "/a/b", ...
QStringList prefixes(const QString& path)
{
    // "/usr//bin/" gives "/", "/usr" and "/usr/bin": the root is always first and empty parts
    // vanish.
    QStringList result{QStringLiteral("/")};
    QString current;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        result << current;
    }
    return result;
}

std::optional<PathChainFault> componentFault(const QString& component, const struct stat& info, uid_t user)
{
    // Tested before the kind of entry, so links are covered as well: an owner can change the mode
    // or swap the target whatever the bits say now. For user 501, entries of uid 0 and 501 pass
    // and one of uid 502 is a fault.
    if (info.st_uid != 0 && info.st_uid != user)
        return PathChainFault{component, QStringLiteral("is owned by another user (uid %1)").arg(info.st_uid)};
    const bool writable = info.st_mode & (S_IWGRP | S_IWOTH);
    if (S_ISLNK(info.st_mode))
        return std::nullopt; // a link's own mode means nothing; where it leads is walked too
    // Mode 0775 is a fault, 1777 is not because of the sticky bit, and 0755 passes at once.
    if (S_ISDIR(info.st_mode)) {
        // A sticky folder (like /tmp) lets nobody replace another user's entry.
        if (writable && !(info.st_mode & S_ISVTX))
            return PathChainFault{component, QStringLiteral("is a folder others can write to")};
        return std::nullopt;
    }
    // A device (such as /dev/null) holds nothing to replace; a file others can write could be
    // rewritten before root runs or reads it.
    if (writable && S_ISREG(info.st_mode))
        return PathChainFault{component, QStringLiteral("can be changed by others")};
    return std::nullopt;
}

// Walks the components with lstat; stops at the first one that does not exist.
std::optional<PathChainFault> walk(const QString& path, uid_t user)
{
    for (const QString& component : prefixes(path)) {
        struct stat info;
        if (::lstat(QFile::encodeName(component).constData(), &info) != 0)
            return std::nullopt;
        if (auto fault = componentFault(component, info, user))
            return fault;
    }
    return std::nullopt;
}

bool isCleanAbsolute(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // With ".." or "." inside, the textual prefixes would not match the folders the kernel really
    // passes through.
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return true;
}

} // namespace

// On macOS the answer is the admin group whatever the uid; elsewhere it is the primary group of
// that account. Empty when the lookup fails or finds no entry.
std::optional<gid_t> ownerGroup(uid_t uid)
{
#ifdef Q_OS_MACOS
    (void)uid;
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    if (::getgrnam_r("admin", &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
#else
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A return of 0 alone does not mean success: an unknown uid also gives 0 and leaves found
    // null.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_gid;
#endif
}

QString accountName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    // pw_name points into the local buffer, so it is copied into a QString before the buffer goes.
    return QString::fromLocal8Bit(found->pw_name);
}

void setOwnershipHelperForTesting(const QString& path)
{
    std::scoped_lock lock(programLock);
    helperOverride() = path;
}

QString ownershipHelper()
{
    {
        std::scoped_lock lock(programLock);
        // The copy for the caller is made while the lock is still held.
        if (!helperOverride().isEmpty())
            return helperOverride();
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/karstwell-ownership");
}

QString resolvedPath(const QString& path)
{
    // The deepest part that exists is resolved; what follows it is kept as written.
    QStringList rest;
    // If "/link" leads to "/data" and "new" does not exist, "/link/new/file" fails, "/link/new"
    // fails and "/link" resolves; the parts set aside are then put back, giving "/data/new/file".
    // A relative path skips the loop and comes back unchanged.
    QString existing = path;
    while (existing.startsWith(QLatin1Char('/'))) {
        char buffer[PATH_MAX];
        if (::realpath(QFile::encodeName(existing).constData(), buffer)) {
            QString resolved = QFile::decodeName(buffer);
            for (const QString& part : rest)
                resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
            return resolved;
        }
        // The root has no parent to try, so without this exit the loop would never end.
        if (existing == QLatin1String("/"))
            break;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    return path;
}

std::optional<PathChainFault> pathChainFault(const QString& path, uid_t user)
{
    if (!isCleanAbsolute(path))
        return PathChainFault{path, QStringLiteral("is not a plain absolute path")};
    // Both walks are needed. For "/a/link" leading to "/b/file" the first sees "/a" and the link,
    // where the link could be replaced; only the second sees "/b", where the target could be.
    if (auto fault = walk(path, user))
        return fault;
    const QString resolved = resolvedPath(path);
    if (resolved != path) {
        if (!isCleanAbsolute(resolved))
            return PathChainFault{path, QStringLiteral("does not resolve to a plain absolute path")};
        if (auto fault = walk(resolved, user))
            return fault;
    }
    return std::nullopt;
}

void setAdministratorProgramForTesting(const QString& path)
{
    std::scoped_lock lock(programLock);
    programOverride() = path;
}

QString administratorProgram()
{
    {
        std::scoped_lock lock(programLock);
        if (!programOverride().isEmpty())
            return programOverride();
    }
    // Fixed absolute paths, so PATH has no say in which program is started. Empty when neither can
    // be executed.
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec"})
        if (::access(candidate, X_OK) == 0)
            return QString::fromLatin1(candidate);
    return QString();
}

namespace {
// What the root shell says first, on standard error, before it runs the script.
const QString startedMarker = QStringLiteral("karstwell: the root shell started");
} // namespace

// Blocks the calling thread without a time limit, since the authentication dialog waits for a
// person.
AdministratorRun runAsAdministrator(const QString& script, const QString& user)
{
    AdministratorRun run;
    const QString program = administratorProgram();
    if (program.isEmpty()) {
        run.err = QStringLiteral("No administrator program (pkexec) is installed.");
        return run;
    }
    QProcess process;
    process.setProgram(program);
    // pkexec starts its program with a reduced environment, so env sets the user names again. The
    // script travels as the argument $1 and is never pasted into the outer command, so its quotes
    // need no escaping; "sh" merely fills $0. Because of exec, the exit code that comes back is
    // the script's own.
    const QStringList arguments{QStringLiteral("/usr/bin/env"), QStringLiteral("USER=") + user,
                                QStringLiteral("SUDO_USER=") + user, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QStringLiteral("printf '%s\\n' '") + startedMarker +
                                    QStringLiteral("' >&2 && exec /bin/sh -c \"$1\""),
                                QStringLiteral("sh"), script};
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(-1)) {
        run.err = program + QStringLiteral(" could not be started: ") + process.errorString();
        return run;
    }
    // QProcess drains both pipes while it waits, so neither can fill up and stall the script.
    process.waitForFinished(-1);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    QString err = QString::fromUtf8(process.readAllStandardError());
    // The marker proves that authorisation succeeded. It is cut out with its line break, so
    // run.err keeps only what pkexec or the script wrote.
    const qsizetype marker = err.indexOf(startedMarker + QLatin1Char('\n'));
    const bool started = marker >= 0;
    if (started)
        err.remove(marker, startedMarker.size() + 1);
    run.err = err.trimmed();
    // After a crash QProcess gives no meaningful exit code, so -1 replaces it.
    if (process.exitStatus() != QProcess::NormalExit) {
        run.exitCode = -1;
        run.outcome = AdministratorRun::Outcome::failed;
    } else if (run.exitCode == 0) {
        // This branch must precede the tests for 126 and 127, because a script can end with those
        // codes too: 127 from a command it cannot find counts as failed when the marker was seen,
        // and as pkexec's own answer when it was not.
        run.outcome = AdministratorRun::Outcome::done;
    } else if (started) {
        run.outcome = AdministratorRun::Outcome::failed;
    } else if (run.exitCode == 126) {
        // pkexec: the authentication dialog was dismissed.
        run.outcome = AdministratorRun::Outcome::denied;
    } else if (run.exitCode == 127) {
        // pkexec: not authorised, no agent to ask, or the program it was to start is missing.
        run.outcome = run.err.contains(QLatin1String("Cannot run program")) ? AdministratorRun::Outcome::unavailable
                                                                             : AdministratorRun::Outcome::notAuthorised;
    } else {
        run.outcome = AdministratorRun::Outcome::failed;
    }
    return run;
}

} // namespace platform
