#pragma once

#include "core/AlertableError.h"
#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class Container;

// Why administrator rights are asked for.
enum class PrivilegedCommandReason {
    onboardingValetTemporarySudoersInstall, // kept for the approval window's callers of old
    onboardingValetTemporarySudoersCleanup, // removing a sudoers fragment an earlier version left
    onboardingValetInstall,                 // `valet install` and `valet trust` in one script
    valetTrust,                             // the start-up repair: `valet trust`
    homebrewOwnership,                      // giving Homebrew's folders back to the user
};

// A line that cannot go to root: a program or path in it that someone else could change, or a
// part of the line whose effect cannot be checked before it runs. The message names it.
// Shown as an alert that says what was refused and why.
class PrivilegedLineRefused : public KarstwellError, public AlertableError
{
public:
    using KarstwellError::KarstwellError;
    QString getErrorMessageKey() const override;
    // What was refused and why.
    QString descriptionText() const override;
    void present() const override;
};

// What a line hands to root, read the way /bin/sh reads it.
namespace RootLine {

struct Parsed
{
    QList<QStringList> commands; // the words of every simple command, quotes removed
    QStringList programs;        // every program started, resolved to its path
    QStringList paths;           // every absolute path among the words (and in NAME=value words)
};

// Splits the line into the shell's words and commands. Anything /bin/sh would expand or
// substitute (unquoted or double-quoted "$", "`", a glob, a leading "~", a comment), and anything
// whose meaning to sh the reader does not follow exactly is refused: a here-document, NAME=value
// before a command, an empty or relative PATH entry, a subshell or function, a reserved word or a
// builtin that runs or reads commands, a redirection to anything but an absolute path or another
// descriptor (a descriptor is one unquoted digit). Throws PrivilegedLineRefused.
Parsed parse(const QString& line);

// The directories a bare program name is looked for in until the line exports a PATH of its own.
QStringList rootSearchPath();

// Where the line's programs and paths are: on this computer (root runs the line here), or on a
// described machine whose administrator double answers it (its paths are not this computer's).
enum class Checks { thisComputer, describedMachine };

// Every reason the line must not run as root for `user`: each program and path is resolved and
// every component from "/" to it walked (see platform::pathChainFault). On this computer every
// program must also exist as a regular file, and a path that does not exist is refused unless
// the folder it would be made in is writable by its owner alone. Empty when it may run.
QStringList refusals(const QString& line, uid_t user, Checks checks = Checks::thisComputer);

} // namespace RootLine

// The one road to root. run() checks the line, asks for approval, checks it again right before
// it runs (a program swapped while the approval was open is refused) and only then runs it. It
// throws PrivilegedLineRefused for a refused line and AdminPrivilegeError when the line did not
// run or did not succeed (kind userDenied: the user refused).
class PrivilegedCommandRunner
{
public:
    virtual ~PrivilegedCommandRunner() = default;
    QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason);
    // run() on the container's runner; a container without one refuses (AdminPrivilegeError).
    static QCoro::Task<QString> runIn(Container* container, QString line, PrivilegedCommandReason reason);

    // Whether a line is being approved or run as root now. Meanwhile a quit of the application
    // waits, and happens once the last such line has ended.
    static bool isRunning();

    // The uid whose own files root may be pointed at (the user this program runs as).
    static uid_t owner();
    // For tests: another uid stands for the user (none: the real one).
    static void setOwnerForTesting(std::optional<uid_t> uid);

protected:
    // Whether approved lines run as root on this computer (the checks then hold the line to what is
    // on this disk now); false for a road that runs nothing here.
    virtual bool runsOnThisComputer() const { return true; }
    // Asks whether the line may run; true by default (the system's own prompt asks).
    virtual QCoro::Task<bool> approve(PrivilegedCommandReason reason, QString line);
    // Runs the checked and approved line with administrator rights and returns its output.
    virtual QCoro::Task<QString> execute(QString line, PrivilegedCommandReason reason) = 0;
};
