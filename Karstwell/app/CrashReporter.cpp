/*
 * Turns crashes of an earlier run into a question put to the user at the next start. enable()
 * lists the waiting reports, installs the handler and, if something was waiting, posts the prompt
 * to the event loop. The prompt picks one report on the blocking pool, asks about it, and passes
 * its text to send(), whose result comes from handleResponse(). The file on disk carries the state
 * between runs: it is purged once sent, declined or found unusable, and otherwise stays for a
 * later launch.
 */
#include "app/CrashReporter.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/process/RunBlocking.h"
#include "platform/Browser.h"
#include "platform/CrashHandler.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The timer callback drops the task this returns. A QCoro task starts at once and runs on without
// its owner, so the prompt still completes.
QCoro::Task<> promptDetached()
{
    try {
        co_await CrashReporter::promptForPendingReport();
    } catch (...) {
        // Nobody awaits this coroutine, so an exception leaving it would reach no one; it is
        // turned into a log line here.
        Log::err(QStringLiteral("[CrashReporter] The pending report could not be offered."));
    }
}
} // namespace

QString CrashReporter::folder()
{
    return CrashHandler::defaultFolder();
}

// Looks up the TracerPid line of the process status, which holds 0 when no process traces this
// one. Any failure to open, read or find it counts as not attached, so crash reporting then goes
// ahead.
bool CrashReporter::isDebuggerAttached()
{
    // Read with one call into a buffer of its own: the file is small and this runs on every start.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (size <= 0)
        return false;
    const QByteArrayView text(buffer, size);
    // The leading newline makes the key match only at the start of a line, not inside another
    // field's value.
    const QByteArrayView key("\nTracerPid:");
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return false;
    const qsizetype from = at + key.size();
    // With "TracerPid:\t4242\n" the slice is "\t4242", trimmed to 4242, so the answer is true;
    // "\t0" gives false. A last line without a newline runs to the end of what was read, and text
    // that is not a number converts to 0.
    const qsizetype end = text.indexOf('\n', from);
    return text.sliced(from, (end < 0 ? text.size() : end) - from).trimmed().toLongLong() != 0;
}

void CrashReporter::enable()
{
    if (isDebuggerAttached()) {
        Log::err(QStringLiteral("[CrashReporter] The debugger is attached, won't start crash reporting."));
        return;
    }
    const QString reports = folder();
    // Listed before the handler is installed, so the decision to prompt rests on what earlier runs
    // left behind.
    const QStringList pending = CrashHandler::pendingReports(reports);
    // The version text given to the handler joins both parts: "1.2" and "34" become "1.2 (34)". An
    // empty return value means success.
    const QString failure = CrashHandler::install(reports, App::shortVersion() + QStringLiteral(" (") +
                                                               App::bundleVersion() + QLatin1Char(')'));
    if (!failure.isEmpty())
        Log::err(QStringLiteral("[CrashReporter] Could not enable crash reporter: ") + failure +
                 QStringLiteral(". Crashes will not be reported."));
    // Does not depend on the installation above: reports already on disk are offered even if the
    // handler could not be installed.
    if (!pending.isEmpty())
        QTimer::singleShot(0, qApp, [] { promptDetached(); });
}

namespace {

// The oldest pending report that can be read, found off the interface thread.
struct PendingReport
{
    // Empty when there is nothing to offer; the caller tests this before anything else.
    QString path;
    // Filled only when loading succeeded, so it is empty whenever `failure` is set.
    QString text;
    QString failure; // why `path` could not be read
    QStringList setAside; // "<path>: <why>" for each report that broke the rule
};

// Walks the reports in the handler's order and stops at the first that loads or fails with an
// ordinary error. Only refused reports let the loop go on: if the first is refused and the second
// loads, the result holds the second's path and text, with one entry in setAside. It logs nothing
// itself and leaves that to the caller.
PendingReport firstPendingReport(const QString& folder)
{
    PendingReport found;
    for (const QString& path : CrashHandler::pendingReports(folder)) {
        try {
            found.text = CrashHandler::load(path);
            found.path = path;
            return found;
        } catch (const CrashHandler::RefusedReport& e) {
            // Not one of the handler's reports: kept out of the way, and the next is looked at.
            const QString why = QString::fromUtf8(e.what());
            found.setAside << path + QStringLiteral(": ") + why +
                                  (CrashHandler::setAside(path) ? QString() : QStringLiteral(" (it could not be moved)"));
        } catch (const std::exception& e) {
            // The path is returned together with the failure so that the caller can purge this
            // report.
            found.path = path;
            found.failure = QString::fromUtf8(e.what());
            return found;
        }
    }
    return found;
}

} // namespace

QCoro::Task<> CrashReporter::promptForPendingReport()
{
    // Read as every user file is (a regular file, bounded), on the blocking pool: a report that is
    // a link to a device or a huge file holds up nothing.
    const QString reports = folder();
    // The folder is captured by value because the lambda runs on another thread.
    auto find = [reports] { return firstPendingReport(reports); };
    const PendingReport pending = co_await runBlocking(std::move(find));
    for (const QString& refused : pending.setAside)
        Log::warn(QStringLiteral("[CrashReporter] A pending report was set aside, not offered: ") + refused);
    if (pending.path.isEmpty())
        co_return;
    const QString path = pending.path;
    if (!pending.failure.isEmpty()) {
        Log::err(QStringLiteral("[CrashReporter] Failed to load and parse with error: ") + pending.failure);
        // Left in place, an unreadable report would be found again at the next launch and could
        // keep later ones from being reached.
        CrashHandler::purge(path);
        co_return;
    }
    const QString text = pending.text;
    // A report of nothing but white space gives the user nothing to view or send, so it is dropped
    // before the alert.
    if (text.trimmed().isEmpty()) {
        Log::err(QStringLiteral("[CrashReporter] Could not convert report to text."));
        CrashHandler::purge(path);
        co_return;
    }
    // The buttons close the alert with 1 for sending and -1001 for declining. Any other response
    // matches neither branch below and leaves the report on disk.
    const int response =
        KwAlert()
            .withInformation(localized(QStringLiteral("crash_reporter.title")),
                             localized(QStringLiteral("crash_reporter.subtitle")),
                             localized(QStringLiteral("crash_reporter.description")))
            .withTertiary(QString(), [text](KwAlertVC&) { CrashReporter::openReportText(text); })
            .withSecondary(localized(QStringLiteral("crash_reporter.do_not_send")), KwAlert::closeWith(-1001))
            .withPrimary(localized(QStringLiteral("crash_reporter.send_report")), KwAlert::closeWith(1))
            .runModal(KwAlertUrgency::urgentRequestAttention);
    if (response == 1) {
        // A report that did not reach the endpoint stays for the next launch.
        if (co_await send(text))
            CrashHandler::purge(path);
    } else if (response == -1001) {
        Log::warn(QStringLiteral("[CrashReporter] The user has chosen not to send the report."));
        CrashHandler::purge(path);
    }
}

void CrashReporter::openReportText(const QString& text)
{
    // A private file of this user, never a fixed name in a shared folder.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache/karstwell");
    // Private before the text goes in, and every folder made on the way with it.
    if (const QString failure = platform::makePrivateFolder(cache); !failure.isEmpty()) {
        Log::err(QStringLiteral("[CrashReporter] The report could not be written for viewing: ") + failure);
        return;
    }
    // The name is the same each time, so a later viewing replaces the earlier copy and copies do
    // not pile up.
    const QString path = cache + QStringLiteral("/crash-report.txt");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set on the temporary file before any text is written, so the content is at no moment
    // readable by other users.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
    // QSaveFile renames its temporary file over the target only here, and a failed write also
    // makes commit() return false. That is why the result of write() needs no check of its own.
    if (!file.commit())
        return;
    platform::openInBrowser(QUrl::fromLocalFile(path));
}

// The report is taken by value so that the coroutine owns its text while it is suspended. False
// means the caller must keep the file, including when no web client is set up yet.
QCoro::Task<bool> CrashReporter::send(QString report)
{
    const std::shared_ptr<Container> container = App::shared().container;
    if (!container || !container->webApi)
        co_return false;
    WebApiHeaders headers{
        {QStringLiteral("Content-Type"), QStringLiteral("text/crash")},
        {QStringLiteral("User-Agent"), QStringLiteral("karstwell-crashrep/1.0")},
        {QStringLiteral("X-karstwell-session-uuid"), App::uuid()},
    };
    // Stays empty if post() throws; handleResponse() takes that as a failed request and logs
    // `error`.
    std::optional<WebApiResponse> response;
    QString error;
    try {
        response = co_await container->webApi->post(Constants::Urls::CrashReportEndpoint(), headers, report.toUtf8(), 10s);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    co_return handleResponse(response, error);
}

// Only 200 to 299 returns true and so lets the caller delete the report. For instance 204 is a
// success, 404 a client error, 503 a server error and 302 an unexpected code.
bool CrashReporter::handleResponse(const std::optional<WebApiResponse>& response, const QString& error)
{
    if (!response) {
        Log::err(QStringLiteral("[CrashReporter] Failed to send crash report: ") + error);
        return false;
    }
    const int code = response->statusCode;
    if (code >= 200 && code <= 299) {
        Log::info(QStringLiteral("[CrashReporter] Crash report sent successfully!"));
        return true;
    }
    if (code >= 400 && code <= 499)
        Log::err(QStringLiteral("[CrashReporter] Client error when sending crash report: %1").arg(code));
    else if (code >= 500 && code <= 599)
        Log::err(QStringLiteral("[CrashReporter] Server error when sending crash report: %1").arg(code));
    else if (code != 0)
        Log::err(QStringLiteral("[CrashReporter] Unexpected response code: %1").arg(code));
    // Code 0 also ends here, without a log line.
    return false;
}
