#include "core/process/RealCommand.h"

#include "core/Log.h"

#include <QProcess>
#include <QStringDecoder>

namespace {

// The argument list the way the crash line shows it: ["-v", "a \"b\""].
QString describeArguments(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (QString argument : arguments) {
        argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        argument.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + argument + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

} // namespace

QString RealCommand::trimmingNewlines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString RealCommand::execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                             bool withStandardError)
{
    QProcess process;
    // QProcess would look a bare name up on PATH; the runner starts exactly the file it is given,
    // so a name without a folder is taken relative to the working folder.
    process.setProgram(path.contains(QLatin1Char('/')) ? path : QStringLiteral("./") + path);
    process.setArguments(arguments);
    // Standard input, environment and working folder stay the program's own. Standard error goes
    // into the same pipe only when asked for, so both streams interleave in write order.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessChannelMode(withStandardError ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return fileHandleReadFailure; // missing or not executable: there is no output to read

    // QProcess drains the pipe into its own buffer while it waits, so a tool with a lot of output
    // never blocks on a full pipe. Waiting is on the exit itself; what is still in the pipe is
    // read after it.
    process.waitForFinished(-1);
    const QByteArray data = process.readAllStandardOutput();
    process.close();

    if (process.exitStatus() == QProcess::CrashExit) {
        Log::err(QStringLiteral("The command `") + path + QStringLiteral(" w/ args: ") + describeArguments(arguments)
                 + QStringLiteral("` likely crashed. Returning UNCAUGHT_SIGNAL."));
        return uncaughtSignal;
    }
    if (data.isEmpty())
        return fileHandleReadFailure;

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return fileHandleReadFailure;
    return trimNewlines ? trimmingNewlines(text) : text;
}

CommandRun RealCommand::run(const QString& path, const QStringList& arguments)
{
    CommandRun result;
    QProcess process;
    process.setProgram(path.contains(QLatin1Char('/')) ? path : QStringLiteral("./") + path);
    process.setArguments(arguments);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.started = false;
        return result;
    }
    process.waitForFinished(-1);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    process.close();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? 0 : process.exitCode();
    return result;
}
