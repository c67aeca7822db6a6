#pragma once

#include <QStringView>

// The pieces VersionExtractor and VersionNumber read versions with. They read a text as the
// versions' expressions ("(*ANY)" and the \d and . of PCRE2 without Unicode properties) always
// did: a digit is ASCII 0-9 only, and a join ("." in the expressions) is any one character but a
// line end (LF, CR, VT, FF, NEL, LS, PS), a surrogate pair counting as one character.
//
// The readers take valid UTF-16 only: the expressions never matched a text holding a lone
// surrogate anywhere, so the callers refuse such a text first.
namespace VersionTextReading {

inline bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the run of digits that starts at `from`; `from` itself when there is none.
inline qsizetype digitsEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// Where the text goes on after a join at `at`; -1 when the text ends there or has a line end.
inline qsizetype afterJoin(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    switch (text[at].unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return -1;
    default:
        // In valid UTF-16 a high surrogate always has its low one after it.
        return at + (text[at].isHighSurrogate() ? 2 : 1);
    }
}

// The end of the digits that follow a join at `at`; -1 when there is no join there or no digit
// after it.
inline qsizetype joinedDigitsEnd(QStringView text, qsizetype at)
{
    const qsizetype digits = afterJoin(text, at);
    if (digits < 0 || digits >= text.size() || !isDigit(text[digits]))
        return -1;
    return digitsEnd(text, digits);
}

} // namespace VersionTextReading
