#include "valet/CertificateFields.h"

#include <QDate>
#include <QStringDecoder>
#include <QTime>
#include <algorithm>
#include <cstdint>

namespace CertificateFields {

namespace {

// DER tags used below (universal class unless marked).
constexpr uint8_t tagInteger = 0x02;
constexpr uint8_t tagBitString = 0x03;
constexpr uint8_t tagObjectIdentifier = 0x06;
constexpr uint8_t tagUtf8String = 0x0c;
constexpr uint8_t tagNumericString = 0x12;
constexpr uint8_t tagPrintableString = 0x13;
constexpr uint8_t tagT61String = 0x14;
constexpr uint8_t tagIa5String = 0x16;
constexpr uint8_t tagUtcTime = 0x17;
constexpr uint8_t tagGeneralizedTime = 0x18;
constexpr uint8_t tagVisibleString = 0x1a;
constexpr uint8_t tagUniversalString = 0x1c;
constexpr uint8_t tagBmpString = 0x1e;
constexpr uint8_t tagSequence = 0x30;
constexpr uint8_t tagSet = 0x31;
constexpr uint8_t tagVersion = 0xa0; // [0] EXPLICIT, constructed

// id-at-commonName, 2.5.4.3.
constexpr uint8_t commonNameOid[] = {0x55, 0x04, 0x03};

// One element: its tag and its contents.
struct Element
{
    uint8_t tag = 0;
    const uint8_t* data = nullptr;
    qsizetype size = 0;
};

// A window of bytes read one element at a time; every length is checked against what is left.
class Reader
{
public:
    Reader(const uint8_t* data, qsizetype size) : m_at(data), m_left(size) {}
    explicit Reader(const Element& element) : Reader(element.data, element.size) {}

    bool atEnd() const { return m_left == 0; }

    // The next element, or nothing when the bytes left do not hold a whole one. Only the
    // single-byte tag form and definite lengths of up to four bytes are read.
    std::optional<Element> next()
    {
        if (m_left < 2)
            return std::nullopt;
        Element element;
        element.tag = m_at[0];
        if ((element.tag & 0x1f) == 0x1f)
            return std::nullopt;
        qsizetype header = 2;
        uint64_t length = m_at[1];
        if (length & 0x80) {
            const qsizetype bytes = static_cast<qsizetype>(length & 0x7f);
            if (bytes == 0 || bytes > 4 || m_left < 2 + bytes)
                return std::nullopt;
            length = 0;
            for (qsizetype i = 0; i < bytes; ++i)
                length = (length << 8) | m_at[2 + i];
            header += bytes;
        }
        if (length > static_cast<uint64_t>(m_left - header))
            return std::nullopt;
        element.data = m_at + header;
        element.size = static_cast<qsizetype>(length);
        m_at += header + element.size;
        m_left -= header + element.size;
        return element;
    }

    // The next element when it carries the tag.
    std::optional<Element> next(uint8_t tag)
    {
        const std::optional<Element> element = next();
        if (!element || element->tag != tag)
            return std::nullopt;
        return element;
    }

private:
    const uint8_t* m_at;
    qsizetype m_left;
};

bool digits(const uint8_t* text, qsizetype count, int& value)
{
    value = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// UTCTime "YYMMDDHHMMSSZ" (YY below 50 is 20YY, otherwise 19YY) or GeneralizedTime
// "YYYYMMDDHHMMSSZ", the forms certificates use for their validity.
std::optional<QDateTime> timeFrom(const Element& element)
{
    qsizetype yearDigits = 0;
    if (element.tag == tagUtcTime && element.size == 13)
        yearDigits = 2;
    else if (element.tag == tagGeneralizedTime && element.size == 15)
        yearDigits = 4;
    else
        return std::nullopt;
    const uint8_t* text = element.data;
    if (text[element.size - 1] != 'Z')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const uint8_t* rest = text + yearDigits;
    if (!digits(text, yearDigits, year) || !digits(rest, 2, month) || !digits(rest + 2, 2, day) ||
        !digits(rest + 4, 2, hour) || !digits(rest + 6, 2, minute) || !digits(rest + 8, 2, second))
        return std::nullopt;
    if (yearDigits == 2)
        year += year < 50 ? 2000 : 1900;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// A directory string as text: UTF-8, the one-byte string types as Latin-1 (as the TLS library
// reads them), BMPString as UTF-16 and UniversalString as UTF-32, both big-endian. Anything else,
// or bytes that are not valid in their encoding, is no text.
std::optional<QString> textFrom(const Element& element)
{
    const char* bytes = reinterpret_cast<const char*>(element.data);
    switch (element.tag) {
    case tagUtf8String: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes, element.size));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    case tagNumericString:
    case tagPrintableString:
    case tagT61String:
    case tagIa5String:
    case tagVisibleString:
        return QString::fromLatin1(bytes, element.size);
    case tagBmpString:
    case tagUniversalString: {
        const bool wide = element.tag == tagUniversalString;
        if (element.size % (wide ? 4 : 2) != 0)
            return std::nullopt;
        QStringDecoder decoder(wide ? QStringDecoder::Utf32BE : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes, element.size));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    default:
        return std::nullopt;
    }
}

// The value of the first common name in the Name (a SEQUENCE OF SET OF {type, value}), in the
// order the certificate lists them. A Name whose structure breaks gives nothing.
bool commonNameFrom(const Element& name, std::optional<QString>& commonName)
{
    Reader names(name);
    bool found = false;
    while (!names.atEnd()) {
        const std::optional<Element> set = names.next(tagSet);
        if (!set)
            return false;
        Reader attributes(*set);
        while (!attributes.atEnd()) {
            const std::optional<Element> attribute = attributes.next(tagSequence);
            if (!attribute)
                return false;
            Reader parts(*attribute);
            const std::optional<Element> type = parts.next(tagObjectIdentifier);
            const std::optional<Element> value = parts.next();
            if (!type || !value)
                return false;
            if (found || type->size != qsizetype(sizeof(commonNameOid)) ||
                !std::equal(type->data, type->data + type->size, commonNameOid))
                continue;
            found = true;
            if (std::optional<QString> text = textFrom(*value); text && !text->isEmpty())
                commonName = std::move(*text);
        }
    }
    return true;
}

} // namespace

std::optional<Fields> read(QByteArrayView der)
{
    Reader input(reinterpret_cast<const uint8_t*>(der.data()), der.size());
    const std::optional<Element> certificate = input.next(tagSequence);
    if (!certificate)
        return std::nullopt;

    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }
    Reader outer(*certificate);
    const std::optional<Element> tbs = outer.next(tagSequence);
    if (!tbs || !outer.next(tagSequence) || !outer.next(tagBitString))
        return std::nullopt;

    // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
    //     validity, subject, subjectPublicKeyInfo, ... }
    Reader fields(*tbs);
    std::optional<Element> element = fields.next();
    if (element && element->tag == tagVersion) {
        Reader version(*element);
        if (!version.next(tagInteger) || !version.atEnd())
            return std::nullopt;
        element = fields.next();
    }
    if (!element || element->tag != tagInteger)
        return std::nullopt;
    if (!fields.next(tagSequence) || !fields.next(tagSequence))
        return std::nullopt;
    const std::optional<Element> validity = fields.next(tagSequence);
    const std::optional<Element> subject = fields.next(tagSequence);
    if (!validity || !subject || !fields.next(tagSequence))
        return std::nullopt;

    Reader times(*validity);
    const std::optional<Element> notBefore = times.next();
    const std::optional<Element> notAfter = times.next();
    if (!notBefore || !notAfter || !times.atEnd())
        return std::nullopt;
    for (const Element* time : {&*notBefore, &*notAfter})
        if (time->tag != tagUtcTime && time->tag != tagGeneralizedTime)
            return std::nullopt;

    Fields result;
    if (!commonNameFrom(*subject, result.commonName))
        return std::nullopt;
    result.notBefore = timeFrom(*notBefore);
    result.notAfter = timeFrom(*notAfter);
    return result;
}

} // namespace CertificateFields
