/*
 * Runs short external commands synchronously and measures elapsed time. The shell helpers and the
 * user name lookup share one runner, which blocks the calling thread until the process ends and
 * hands back its standard output.
 */
#include "core/ProcessRunners.h"

#include "core/Log.h"
#include "platform/Platform.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>
#include <chrono>
#include <cmath>

namespace {

// The exit status is not reported, and a program that cannot be started gives the same empty
// result as one that prints nothing. Error output goes to this program's own.
QByteArray runToEndOfOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return {};
    QByteArray out;
    // The end of standard output marks the end of the run.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        // With -1 there is no time limit; the wait also ends when the process does, hence the
        // state check after reading.
        process.waitForReadyRead(-1);
        out += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            out += process.readAllStandardOutput();
            break;
        }
    }
    process.waitForFinished(-1);
    return out;
}

} // namespace

QString shellRunReturningOutput(const QString& line)
{
    return QString::fromUtf8(runToEndOfOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line}));
}

void shellRunDiscardingOutput(const QString& line)
{
    runToEndOfOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
}

QString currentUserName()
{
    const QByteArray bytes = runToEndOfOutput(platform::idCommand(), {QStringLiteral("-un")});
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString name = decoder.decode(bytes);
    // Valid only after decode() has been turned into a QString, since the decoding happens in that
    // conversion.
    if (decoder.hasError()) {
        Log::err(QStringLiteral("Could not retrieve username via `id -un`!"));
        return {};
    }
    return name.trimmed();
}

// The steady clock is unaffected by changes to the system time, so differences never go negative.
static qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Measurement::Measurement() : startedNs(nowNs()) {}

double Measurement::milliseconds() const
{
    // Rounds to whole microseconds first, leaving at most three decimals: 1,234,567 ns becomes
    // 1235 µs, then 1.235 ms.
    const double micro = std::round(static_cast<double>(nowNs() - startedNs) / 1000.0);
    return micro / 1000.0;
}
