/*
 * Translates between two accounts of a run: CommandRun, with its status and separate streams, and
 * the single string of execute(), where a marker stands for a failure. The way back through the
 * base class run() loses detail: a read failure marker becomes a started run with exit status 0
 * and no output.
 */
#include "core/process/CommandProtocol.h"

#include <QStringDecoder>

namespace {

// The bytes as UTF-8 text, or nothing when they are not.
std::optional<QString> decoded(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// The exit status plays no part: a run that failed but printed text still answers with that text.
QString CommandRun::text() const
{
    if (crashed)
        return CommandProtocol::uncaughtSignal;
    if (!started || out.isEmpty())
        return CommandProtocol::fileHandleReadFailure;
    return decoded(out).value_or(CommandProtocol::fileHandleReadFailure);
}

QString CommandRun::problem(const QString& what) const
{
    // Tested first because a run that never started has no output either and would be reported as
    // having printed nothing.
    if (!started)
        return QStringLiteral("`%1` could not be started.").arg(what);
    if (crashed)
        return QStringLiteral("`%1` was ended by a signal.").arg(what);
    if (exitCode != 0) {
        // Latin-1 gives every byte a character, so error output that is not UTF-8 is still shown.
        QString error = decoded(err).value_or(QString::fromLatin1(err)).trimmed();
        if (error.size() > 600)
            error = error.left(600) + QStringLiteral("…");
        const QString ended = QStringLiteral("`%1` ended with exit status %2").arg(what).arg(exitCode);
        return error.isEmpty() ? ended + QLatin1Char('.') : ended + QStringLiteral(": ") + error;
    }
    if (out.isEmpty())
        return QStringLiteral("`%1` printed nothing.").arg(what);
    if (!decoded(out))
        return QStringLiteral("`%1` printed bytes that are not text.").arg(what);
    return QString();
}

CommandRun CommandProtocol::run(const QString& path, const QStringList& arguments)
{
    const QString answer = execute(path, arguments, false, false);
    CommandRun result;
    if (answer == uncaughtSignal)
        result.crashed = true;
    else if (answer != fileHandleReadFailure)
        result.out = answer.toUtf8();
    return result;
}
