#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// Records fatal signals of this process as short text reports in a private folder, with calls
// that are safe inside a signal handler, and finds the reports of earlier runs.
namespace CrashHandler {

// The folder the reports go to (mode 0700, below the user's data folder).
QString defaultFolder();

// Creates the folder when needed and installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT. Returns an empty text on success, else what failed. After the report is written
// the signal's default action runs (the process ends as it would have).
QString install(const QString& folder, const QString& version);

// Reports left by earlier runs, oldest first: every entry named like a report that is not a
// folder (a link or a device in its place is listed, so that it can be set aside).
QStringList pendingReports(const QString& folder);

// The largest report that is read; the handler's own are a few kilobytes.
constexpr qint64 maximumReportSize = 1024 * 1024;

// A report that breaks the rule every user file is read by: not a regular file (a link, a FIFO,
// a device), or larger than maximumReportSize.
class RefusedReport : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a report as every user file is read: a regular file, not through a link, opened without
// waiting on what is not a file, and never more than maximumReportSize. Throws RefusedReport for
// one that breaks that rule, std::runtime_error when it cannot be read. Blocks: not for the
// interface thread.
QString load(const QString& path);
void purge(const QString& path);
// Takes a report that broke the rule out of the pending ones, keeping it beside them under a name
// of its own (".set-aside" added); false when it cannot be moved.
bool setAside(const QString& path);

} // namespace CrashHandler
