/*
 * Builds shell words by single-quoting text, so the shell expands nothing inside them.
 */
#include "core/process/ShellQuote.h"

QString shellQuote(const QString& text)
{
    QString quoted = text;
    // Each quote closes the word, adds an escaped one and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shellQuoteAll(const QStringList& words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString& w : words)
        quoted << shellQuote(w);
    return quoted.join(QLatin1Char(' '));
}
