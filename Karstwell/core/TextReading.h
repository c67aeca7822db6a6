#pragma once

#include <QChar>
#include <QStringView>

// Small pieces for the hand-written readers of short texts (names, limits, dates, lines of a
// configuration file). Each class is the one PCRE2 gives its expression, so that a reader says
// exactly what the expression it stands for would say.
namespace TextReading {

// [0-9]
constexpr bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// [A-Za-z0-9]
constexpr bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiDigit(c) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// "\s" without Unicode properties: space, \t, \n, \v, \f and \r, nothing beyond ASCII.
constexpr bool isAsciiWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Whether the text is made of digits only (true for the empty text).
inline bool isAllAsciiDigits(QStringView text)
{
    for (QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// What "...$" (not multi-line) has to match: the text without one final "\n", since "$" matches
// at the end and before a line feed that ends the text.
inline QStringView beforeFinalLineFeed(QStringView text)
{
    return text.endsWith(u'\n') ? text.chopped(1) : text;
}

} // namespace TextReading
