#pragma once

#include "core/web/WebApiProtocol.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Records the program's crashes and, at the next launch, offers to send the report.
class CrashReporter
{
public:
    // Installs the crash handler unless a debugger is attached; offers a report of an earlier
    // run once the event loop runs.
    static void enable();
    static bool isDebuggerAttached();
    // Asks the user what to do with the oldest pending report.
    static QCoro::Task<> promptForPendingReport();
    // Writes the text to a private file and opens it in the default text application.
    static void openReportText(const QString& text);
    // Sends the report; true when the endpoint accepted it.
    static QCoro::Task<bool> send(QString report);
    // Logs the answer; true for a 2xx status.
    static bool handleResponse(const std::optional<WebApiResponse>& response, const QString& error);

    // Where the reports live: below the user's data folder (XDG_DATA_HOME).
    static QString folder();

    CrashReporter() = delete;
};
