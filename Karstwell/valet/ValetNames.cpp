/*
 * Accepts texts by ASCII character rules alone. Domain and site names are cut at the dots and each
 * piece goes through isLabel, the two differing only in whether "_" counts like a letter; a proxy
 * target is cut into scheme, host and port.
 */
#include "valet/ValetNames.h"
#include "core/TextReading.h"

#include <QStringList>

using TextReading::isAsciiLetterOrDigit;

namespace {

// 1 to 63 characters that `edge` takes, and between the first and the last also "-".
template <typename Edge> bool isLabel(QStringView text, Edge edge)
{
    if (text.isEmpty() || text.size() > 63 || !edge(text.front()) || !edge(text.back()))
        return false;
    // The ends are checked above, so only inner characters may be "-": "a-b" passes, "-ab" does
    // not.
    for (qsizetype i = 1; i + 1 < text.size(); ++i)
        if (!edge(text[i]) && text[i] != u'-')
            return false;
    return true;
}

bool isSiteLabel(QStringView text)
{
    return isLabel(text, [](QChar c) { return isAsciiLetterOrDigit(c) || c == u'_'; });
}

// A host of letters, digits, dots and hyphens that begins and ends with a letter or a digit.
bool isHost(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetterOrDigit(text.front()) || !isAsciiLetterOrDigit(text.back()))
        return false;
    for (QChar c : text)
        if (!isAsciiLetterOrDigit(c) && c != u'.' && c != u'-')
            return false;
    return true;
}

// 1 to 3 digits.
bool isShortNumber(QStringView text)
{
    return !text.isEmpty() && text.size() <= 3 && TextReading::isAllAsciiDigits(text);
}

} // namespace

namespace ValetNames {

bool isDnsLabel(const QString& text)
{
    return isLabel(QStringView(text), isAsciiLetterOrDigit);
}

bool isDomainName(const QString& text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    // Empty pieces are kept, so "my..shop" yields an empty label and fails, as does a dot at
    // either end.
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (!isDnsLabel(label))
            return false;
    }
    return true;
}

bool isSiteName(const QString& text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QStringView part : QStringView(text).tokenize(u'.'))
        if (!isSiteLabel(part))
            return false;
    return true;
}

bool isProxyTarget(const QString& text)
{
    QStringView rest(text);
    if (rest.startsWith(u"https://"))
        rest = rest.sliced(8);
    else if (rest.startsWith(u"http://"))
        rest = rest.sliced(7);
    else
        return false;
    // The host holds no ":", so the first one stands before the port.
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0 || !isHost(rest.first(colon)))
        return false;
    const QStringView digits = rest.sliced(colon + 1);
    // A path fails here, since "80/x" is not all digits. Five digits at most keep toInt() from
    // overflowing; 99999 is left to the range check.
    if (digits.isEmpty() || digits.size() > 5 || !TextReading::isAllAsciiDigits(digits))
        return false;
    const int port = digits.toInt();
    return port >= 1 && port <= 65535;
}

bool isMajorMinor(const QString& text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Only the first dot splits, so "8.2.1" leaves "2.1", which is not all digits and fails.
    return dot >= 0 && isShortNumber(QStringView(text).first(dot)) &&
           isShortNumber(QStringView(text).sliced(dot + 1));
}

} // namespace ValetNames
