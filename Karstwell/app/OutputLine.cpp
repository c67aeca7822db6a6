/*
 * Turns a list of texts into output records in the same order, repeats and empty texts included.
 */
#include "app/OutputLine.h"

QList<OutputLine> OutputLine::lines(const QStringList& texts, ShellStream stream)
{
    QList<OutputLine> result;
    result.reserve(texts.size());
    for (const QString& text : texts)
        result.append(OutputLine{QUuid::createUuid(), text, stream});
    return result;
}
