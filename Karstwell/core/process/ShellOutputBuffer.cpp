#include "core/process/ShellOutputBuffer.h"

namespace {

bool isContinuation(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    return b >= 0x80 && b <= 0xBF;
}

// How many bytes the sequence starting with this byte announces.
qsizetype announcedLength(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

// The number of leading bytes that can be decoded now: all of them, unless the last sequence
// is still missing bytes.
qsizetype decodableCount(const QByteArray& pending, bool closed)
{
    const qsizetype c = pending.size();
    if (c == 0 || closed)
        return c;
    qsizetype e;
    if (c <= 1)
        e = 0;
    else if (!isContinuation(pending[c - 1]))
        e = c - 1;
    else if (c == 2)
        e = 0;
    else if (!isContinuation(pending[c - 2]))
        e = c - 2;
    else if (c == 3)
        e = 0;
    else if (!isContinuation(pending[c - 3]))
        e = c - 3;
    else
        e = c - 4;
    return c - e < announcedLength(pending[e]) ? e : c;
}

// UTF-8 with each invalid sequence (a maximal ill-formed subpart, as Unicode recommends)
// replaced by one U+FFFD: a truncated "\xE2\x82" gives one replacement, not two.
QString decodeReplacing(const char* data, qsizetype size)
{
    QString text;
    text.reserve(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            text.append(QLatin1Char(static_cast<char>(lead)));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            text.append(QChar(0xFFFD));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++j) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (j >= size || bytes[j] < lo || bytes[j] > hi) {
                complete = false;
                break;
            }
            code = (code << 6) | (bytes[j] & 0x3F);
        }
        if (complete) {
            const char32_t one[1] = {code};
            text.append(QString::fromUcs4(one, 1));
        } else {
            text.append(QChar(0xFFFD));
        }
        i = j;
    }
    return text;
}

// Valid text (nearly all output) takes Qt's vectorised decoder; the careful one is for the rest.
QString decode(const char* data, qsizetype size)
{
    if (QByteArrayView(data, size).isValidUtf8())
        return QString::fromUtf8(data, size);
    return decodeReplacing(data, size);
}

} // namespace

QString ShellOutputBuffer::append(const QByteArray& data)
{
    closed = data.isEmpty();
    // Without a character waiting to be completed, the read is decoded where it lies.
    const QByteArray& source = pending.isEmpty() ? data : (pending += data);
    const qsizetype n = decodableCount(source, closed);
    if (n == 0) {
        if (pending.isEmpty())
            pending = QByteArray(data.constData(), data.size()); // the read's buffer is reused
        return {};
    }
    const QString text = decode(source.constData(), n);
    if (&source == &pending)
        pending.remove(0, n);
    else
        pending = QByteArray(data.constData() + n, data.size() - n); // the read's buffer is reused
    if (keep)
        contents += text;
    return text;
}
