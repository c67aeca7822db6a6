#include "core/process/ProcessRunners.h"

#include "core/Log.h"
#include "platform/ChildProcess.h"
#include "platform/Platform.h"

#include <QStringDecoder>
#include <chrono>
#include <cmath>

namespace {

// Runs the program with standard error inherited and returns its standard output once it has
// exited, as every runner does (a child it left in the background does not hold the run).
QByteArray runToEndOfOutput(const QString& program, const QStringList& arguments)
{
    platform::ChildProcess process({program, arguments, std::nullopt, /*captureErr*/ false, /*ownSession*/ false});
    try {
        process.start();
    } catch (const platform::ProcessLaunchError&) {
        return {};
    }
    QByteArray out;
    process.drain(
        [&out](platform::ChildProcess::Channel, const QByteArray& data) {
            out += data;
            return true;
        },
        platform::ChildProcess::Until::outputEndsAndExited, std::nullopt);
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
    // The user database answers what `id -un` would print, without a child process on the
    // calling thread (the main thread, at start-up).
    const QByteArray bytes = platform::loginName();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString name = decoder.decode(bytes);
    if (decoder.hasError()) {
        Log::err(QStringLiteral("Could not retrieve username via `id -un`!"));
        return {};
    }
    return name.trimmed();
}

static qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Measurement::Measurement() : startedNs(nowNs()) {}

double Measurement::milliseconds() const
{
    const double micro = std::round(static_cast<double>(nowNs() - startedNs) / 1000.0);
    return micro / 1000.0;
}
