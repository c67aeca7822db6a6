/*
 * Helpers that compare versions, read a date, flatten HTML, and carry bytes that are not UTF-8
 * through a QString and back. versionCompare() evens out the number of parts and leaves the order
 * to numericCompare(). decodeKeepingBytes() stores a byte that belongs to no valid sequence as one
 * lone low surrogate, and encodeKeepingBytes() turns it into the same byte again; both that and
 * holdsBytesThatAreNotUtf8() rely on isEscape() to recognise it.
 */
#include "core/TextUtilities.h"
#include "core/TextReading.h"

#include <QStringDecoder>

#include <QDate>
#include <QStringList>
#include <QTextDocument>
#include <QTimeZone>

namespace {

// Compares like a numeric string search: digit runs by value, everything else by character.
std::strong_ordering numericCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            qsizetype ej = j;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not change a number's value.
            qsizetype si = i;
            // Stops before the last digit, so "000" still compares as "0".
            while (si < ei - 1 && a[si] == QLatin1Char('0'))
                ++si;
            qsizetype sj = j;
            while (sj < ej - 1 && b[sj] == QLatin1Char('0'))
                ++sj;
            const qsizetype li = ei - si;
            const qsizetype lj = ej - sj;
            // Without leading zeros the longer run is the larger number, so 10 beats 9 by length
            // alone. Nothing is converted to an integer, and long runs cannot overflow.
            if (li != lj)
                return li < lj ? std::strong_ordering::less : std::strong_ordering::greater;
            const int c = QStringView(a).mid(si, li).compare(QStringView(b).mid(sj, lj));
            if (c != 0)
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? std::strong_ordering::less
                                                   : std::strong_ordering::greater;
        ++i;
        ++j;
    }
    // At least one text is used up here; the one with characters left is greater, so "1.0-beta"
    // comes after "1.0".
    const qsizetype restA = a.size() - i;
    const qsizetype restB = b.size() - j;
    if (restA == restB)
        return std::strong_ordering::equal;
    return restA < restB ? std::strong_ordering::less : std::strong_ordering::greater;
}

} // namespace

std::strong_ordering versionCompare(const QString& version, const QString& other)
{
    QStringList a = version.split(QLatin1Char('.'));
    QStringList b = other.split(QLatin1Char('.'));
    // Makes "1.2" equal to "1.2.0"; without the added parts the shorter text would come first.
    while (a.size() < b.size())
        a.append(QStringLiteral("0"));
    while (b.size() < a.size())
        b.append(QStringLiteral("0"));
    return numericCompare(a.join(QLatin1Char('.')), b.join(QLatin1Char('.')));
}

std::optional<QDateTime> dateFromString(const QString& text)
{
    // Four, two and two digits joined by "-"; one final line feed may follow.
    const QStringView shape = TextReading::beforeFinalLineFeed(text);
    if (shape.size() != 10)
        return std::nullopt;
    for (qsizetype i = 0; i < shape.size(); ++i)
        if (i == 4 || i == 7 ? shape[i] != u'-' : !TextReading::isAsciiDigit(shape[i]))
            return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The shape check lets "2024-02-30" through; the calendar check rejects it here.
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone());
}

QString withoutHtml(const QString& html)
{
    if (html.isEmpty())
        return {};
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // A low surrogate after a high one is half of an ordinary character: U+1F480 is D83D DC80, and
    // its second unit must not be written as the byte 80.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

// The length of the valid UTF-8 sequence at `i`, or 0.
int validSequenceAt(const unsigned char* b, qsizetype size, qsizetype i)
{
    const unsigned char lead = b[i];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte has a narrower range. After E0 and F0 it shuts out overlong forms,
        // after F4 anything above U+10FFFF, and after ED the encoded surrogates: ED B2 80 would
        // otherwise decode to DC80, the same unit that stands for a lone byte 80.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data counts as invalid.
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (b[i + k] < lo || b[i + k] > hi)
            return 0;
    }
    return length;
}

} // namespace

QString decodeKeepingBytes(const QByteArray& bytes)
{
    // Keep a leading byte-order mark, so writing the text back does not drop it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    text.clear();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype run = 0; // start of the valid bytes not yet decoded
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = validSequenceAt(b, bytes.size(), i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + run, i - run);
        // Bytes below 80 are valid by themselves, so only 80 to FF arrive here and the result lies
        // in DC80 to DCFF. For the bytes 61 FF 62 the text becomes "a", DCFF, "b".
        text += QChar(char16_t(kEscapeBase + b[i]));
        run = ++i;
    }
    text += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return text;
}

QByteArray encodeKeepingBytes(const QString& text)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscape(text, i))
            continue;
        // Runs at the first escape only, since run is above 0 afterwards. Each UTF-16 unit yields
        // at least one byte, so the text's size is a lower bound.
        if (bytes.isEmpty() && run == 0)
            bytes.reserve(text.size());
        bytes += QStringView(text).sliced(run, i - run).toUtf8();
        bytes += char(text.at(i).unicode() - kEscapeBase);
        run = i + 1;
    }
    // Still 0 only when no escape was found, as each one sets it to at least 1.
    if (run == 0)
        return text.toUtf8();
    bytes += QStringView(text).sliced(run).toUtf8();
    return bytes;
}

bool holdsBytesThatAreNotUtf8(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isEscape(text, i))
            return true;
    return false;
}
