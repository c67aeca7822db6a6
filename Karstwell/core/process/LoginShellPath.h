#pragma once

#include "core/Durations.h"

#include <QString>
#include <functional>

// Asking the user's login shell for the PATH a terminal would have. RealShell::getPath() and
// RealShell::systemPathFromPathHelper() are the program's entry points; these are their parts.
namespace LoginShellPath {

// The login shell's trimmed standard output for "echo $PATH", or `fallback()` when the shell
// cannot be started, does not answer within `timeout`, or answers nothing. Never empty:
// when the fallback is empty too, an error is logged and platform::standardPath() is used.
// Blocks the calling thread. The fallback is computed first, before the shell runs.
QString getPath(const QString& shell, Seconds timeout, const std::function<QString()>& fallback);

// The text between the first double quote of path_helper's output and the next one; empty when
// the output holds fewer than two double quotes.
QString pathFromPathHelperOutput(const QString& output);

// A span in seconds as the warnings write it: 3 s reads "3.0", 0.25 s reads "0.25".
QString secondsText(Seconds span);

} // namespace LoginShellPath
