/*
 * Cuts incoming output at its last line break and passes the whole lines, in order, through one
 * Redaction whose state carries over from line to line. The remainder waits in m_pending, which
 * preview() and tail() only read and finish() redacts and clears.
 */
#include "core/RedactedStream.h"

#include <QStringList>

QString RedactedStream::add(QStringView piece)
{
    // With "to" pending, the piece "ken\nab" completes "token" and leaves "ab" pending.
    const qsizetype end = piece.lastIndexOf(QLatin1Char('\n'));
    if (end < 0) {
        m_pending.append(piece);
        return {};
    }
    QString complete = m_pending;
    complete.append(piece.left(end));
    m_pending = piece.mid(end + 1).toString();
    QString shown;
    for (const QString& line : complete.split(QLatin1Char('\n')))
        if (const std::optional<QString> kept = m_redaction.line(line))
            shown += *kept + QLatin1Char('\n');
    return shown;
}

QString RedactedStream::preview() const
{
    if (m_pending.isEmpty() || m_redaction.isHolding() || Redaction::mayHoldSecret(m_pending))
        return {};
    return m_pending;
}

QString RedactedStream::tail() const
{
    if (m_pending.isEmpty())
        return {};
    // Reading a line can change the redaction's state, so a copy reads it.
    Redaction copy = m_redaction;
    return copy.line(m_pending).value_or(QString());
}

QString RedactedStream::finish()
{
    if (m_pending.isEmpty())
        return {};
    const std::optional<QString> kept = m_redaction.line(m_pending);
    m_pending.clear();
    return kept ? *kept + QLatin1Char('\n') : QString();
}
