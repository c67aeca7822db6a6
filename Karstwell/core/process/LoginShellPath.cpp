#include "core/process/LoginShellPath.h"

#include "core/Log.h"
#include "core/process/RealShell.h"
#include "platform/ChildProcess.h"
#include "platform/Platform.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>
#include <memory>
#include <thread>

using platform::ChildProcess;

namespace LoginShellPath {

QString secondsText(Seconds span)
{
    const double seconds = span.count();
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
        return QString::number(seconds, 'f', 1);
    return QString::number(seconds, 'g', QLocale::FloatingPointShortest);
}

QString pathFromPathHelperOutput(const QString& output)
{
    const qsizetype start = output.indexOf(QLatin1Char('"'));
    if (start < 0)
        return {};
    const qsizetype end = output.indexOf(QLatin1Char('"'), start + 1);
    if (end < 0)
        return {};
    return output.mid(start + 1, end - start - 1);
}

QString getPath(const QString& shell, Seconds timeout, const std::function<QString()>& fallback)
{
    const QString fallbackPath = fallback ? fallback() : QString();

    // An interactive login shell in our session would try to take over our terminal; in a
    // session of its own it cannot, and a start-up file that hangs can be ended with everything
    // it started.
    // fish keeps PATH as a list and prints it with spaces between the folders; it is joined the
    // way every other shell writes it.
    const bool isFish = QFileInfo(shell).fileName() == QLatin1String("fish");
    const QString printPath = isFish ? QStringLiteral("string join : $PATH") : QStringLiteral("echo $PATH");
    auto process = std::make_shared<ChildProcess>(ChildProcess::Options{
        shell, {QStringLiteral("--login"), QStringLiteral("-ilc"), printPath}, std::nullopt,
        /*captureErr*/ false, /*ownSession*/ true});
    bool launched = true;
    try {
        process->start();
    } catch (const platform::ProcessLaunchError& e) {
        launched = false;
        Log::warn(QStringLiteral("getPath() failed to run shell at `") + shell + QStringLiteral("`: ") + e.message()
                  + QStringLiteral(". Falling back to system PATH"));
    }

    if (launched) {
        // The output is read while the shell runs: start-up files that print more than a pipe
        // holds would otherwise block the shell until the time-out.
        QByteArray out;
        const auto drained = process->drain(
            [&out](ChildProcess::Channel, const QByteArray& data) {
                out += data;
                return true;
            },
            ChildProcess::Until::outputEndsAndExited, ChildProcess::deadlineAfter(timeout));
        QString answer;
        if (drained == ChildProcess::Drained::done) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            answer = decoder.decode(out);
            if (decoder.hasError())
                answer.clear();
            answer = answer.trimmed();
        } else {
            Log::warn(QStringLiteral("getPath() timed out after ") + secondsText(timeout)
                      + QStringLiteral("s \u2014 falling back to system PATH"));
            // An interactive shell ignores SIGTERM; ending it may take the grace period, which
            // the caller (who may hold the PATH cache lock) need not wait for.
            std::thread([process] { process->terminate(); }).detach();
        }
        if (!answer.isEmpty())
            return answer;
        Log::warn(QStringLiteral("getPath() returned empty result, using system PATH from path_helper"));
    }

    if (!fallbackPath.isEmpty())
        return fallbackPath;
    // Ending the program here would leave the user without a menu over a missing PATH; the
    // standard folders are the better guess.
    Log::err(QStringLiteral("System PATH was used as a fallback but is also empty"));
    return platform::standardPath();
}

} // namespace LoginShellPath

QString RealShell::getPath(const QString& shell, Seconds timeout)
{
    return LoginShellPath::getPath(shell, timeout, &RealShell::systemPathFromPathHelper);
}

QString RealShell::systemPathFromPathHelper()
{
    QString output;
    try {
        output = platform::pathHelperOutput();
    } catch (const platform::ProcessLaunchError& e) {
        Log::warn(QStringLiteral("path_helper could not be launched, the fallback will be invalid: ") + e.message());
        return {};
    }
    return LoginShellPath::pathFromPathHelperOutput(output);
}
