#pragma once

#include <QSet>
#include <QString>

class Container;

// Whether the user's terminal PATH holds the folders the program relies on, comparing folder
// names after normalising them ("~/x", "$HOME/x" and "/Users/me/x" are one folder). Main thread.
namespace ShellEnvironment {

struct PathEntryStatus
{
    QString path;    // the folder asked about, absolute
    bool configured; // whether it is on the login-shell PATH
    bool operator==(const PathEntryStatus&) const = default;
};

// "~" and "$HOME" (alone or followed by "/") become the home folder; trailing slashes go.
QString normalize(const QString& path, const QString& home);
// The normalised entries of the shell's PATH; the container must be bound.
QSet<QString> currentPathEntries(const Container& container);
// Composer's global vendor bin folder below the home folder.
PathEntryStatus composerPathStatus(const Container& container);
// Both Homebrew's bin folder and Composer's are on the PATH.
bool isPathConfigured(const Container& container);

} // namespace ShellEnvironment
