/*
 * Turns text into a map of keys and values: lines() cuts it up, parse() splits each line at its
 * equals signs, and clean() strips both halves. When a key occurs twice the later line wins,
 * because QMap::insert overwrites.
 */
#include "valet/RCFile.h"

#include <QStringList>

namespace {

QString clean(QString piece)
{
    while (!piece.isEmpty() && (piece.front() == QLatin1Char(' ') || piece.front() == QLatin1Char('\t')))
        piece.remove(0, 1);
    while (!piece.isEmpty() && (piece.back() == QLatin1Char(' ') || piece.back() == QLatin1Char('\t')))
        piece.chop(1);
    // Quotes are removed after the trimming, so blanks just inside them survive.
    piece.remove(QLatin1Char('"'));
    return piece;
}

// Lines end at a line feed that does not follow a carriage return.
QStringList lines(const QString& text)
{
    QStringList result;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') && !(i > 0 && text.at(i - 1) == QLatin1Char('\r'))) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

} // namespace

RCFile RCFile::parse(const QString& text)
{
    RCFile file;
    for (const QString& line : lines(text)) {
        if (!line.contains(QLatin1Char('=')))
            continue;
        const QStringList pieces = line.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // "KEY=" alone, or only "=" signs: nothing to store.
        if (pieces.size() < 2)
            continue;
        const QString key = clean(pieces.at(0));
        // The check follows clean(), so a comment line indented with spaces or tabs is skipped as
        // well.
        if (key.startsWith(QLatin1Char('#')))
            continue;
        file.fields.insert(key, clean(pieces.at(1)));
    }
    return file;
}
