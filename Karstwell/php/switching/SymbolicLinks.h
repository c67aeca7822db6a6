#pragma once

#include <QString>

class FileSystemProtocol;

// Symbolic links made in process through the file system in use, not through `ln`: GNU's and
// BSD's `ln -sF` do different things, and a path never has to pass through a shell line.
namespace SymbolicLinks {

// The item at the path is a symbolic link whose target does not exist.
bool isDangling(FileSystemProtocol& fs, const QString& path);

// Puts a link at `path` that points at `target`, replacing a link (or nothing) that is there.
// The swap is atomic on disk, so the path never goes missing in between. Whatever else is in
// the way is for the caller to judge first. Throws FileSystemError.
void replaceLink(FileSystemProtocol& fs, const QString& path, const QString& target);

} // namespace SymbolicLinks
