#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// How this system runs a script as root, and what root may safely be pointed at. The script is
// always handed over as one argument of "/bin/sh -c"; nothing here builds or reads shell text.
namespace platform {

// The group a file of the user's carries: the primary group of the account with this uid (Linux),
// or "admin" (macOS); none when the account or group is unknown.
std::optional<gid_t> ownerGroup(uid_t uid);
// The account name the user database holds for the uid; empty when it has none.
QString accountName(uid_t uid);

// The program that gives folders below Homebrew's Cellar back to the user, run as root
// (karstwell-ownership, built and installed beside this program).
QString ownershipHelper();
// For tests: the helper to name in its place (empty: the one beside the program).
void setOwnershipHelperForTesting(const QString& path);

// Why one path must not be handed to root; empty when it may.
struct PathChainFault
{
    QString path;   // the component refused
    QString reason; // what is wrong with it
};

// Walks every component from "/" to the path as written (without following links) and again to
// the place it resolves to, and refuses the first component that is owned by a uid other than
// root or `user`, or that others can write: a folder writable by its group or everyone without
// the sticky bit, or a file or link writable by its group or everyone. A part that does not exist
// yet is left for the next check (the deepest existing folder is walked). A relative path is
// refused.
std::optional<PathChainFault> pathChainFault(const QString& path, uid_t user);
// The path with every link resolved; parts that do not exist are kept as written.
QString resolvedPath(const QString& path);

// What became of an administrator run.
struct AdministratorRun
{
    enum class Outcome {
        done,          // the script ran as root and ended with status 0
        failed,        // the script ran as root and failed (exitCode; -1 when a signal ended it)
        denied,        // the authentication was dismissed: nothing ran
        notAuthorised, // no authentication agent, or the account is not authorised: nothing ran
        unavailable,   // no administrator program, or it could not start the script: nothing ran
    };
    Outcome outcome = Outcome::unavailable;
    int exitCode = -1;
    QString out;
    QString err;
};

// The program that asks for the administrator and runs "/bin/sh -c <script>" as root: polkit's
// pkexec. Empty when the system has none.
QString administratorProgram();
// For tests: the program to start in place of pkexec (empty: look for the real one).
void setAdministratorProgramForTesting(const QString& path);

// Blocking (the system's authentication agent may be open all the while): call it off the main
// thread. Runs the script with `/bin/sh -c` through administratorProgram(), with USER and
// SUDO_USER set to `user` (pkexec clears the environment), each one argument of /usr/bin/env. A
// root shell first says on standard error that it started, then runs the script exactly: so a
// status of 126 or 127 is the script's own when the script started, and pkexec's (dismissed; not
// authorised, no agent, or no program to start) when it did not.
AdministratorRun runAsAdministrator(const QString& script, const QString& user);

} // namespace platform
