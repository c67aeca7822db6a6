#pragma once

#include <QRegularExpression>
#include <QString>

// Every name check matches the whole text: "\A(?:pattern)\z". ("^...$" would also accept a text
// with a final line break, since "$" matches before it.) Make the expression once (static const).
inline QRegularExpression wholeTextPattern(const QString& pattern,
                                           QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern), options);
}

inline bool matchesWhole(const QRegularExpression& wholePattern, const QString& text)
{
    return wholePattern.match(text).hasMatch();
}
