#pragma once

#include <QString>
#include <QStringList>

// Records fatal signals of this process as short text reports in a private folder, with calls
// that are safe inside a signal handler, and finds the reports of earlier runs.
namespace CrashHandler {

// The folder the reports go to (mode 0700, below the user's data folder).
QString defaultFolder();

// Creates the folder when needed and installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT. Returns an empty text on success, else what failed. After the report is written
// the signal's default action runs (the process ends as it would have).
QString install(const QString& folder, const QString& version);

// Reports left by earlier runs, oldest first.
QStringList pendingReports(const QString& folder);
// Throws std::runtime_error when the report cannot be read.
QString load(const QString& path);
void purge(const QString& path);

} // namespace CrashHandler
