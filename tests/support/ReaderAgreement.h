#pragma once

// For the tests that hold a hand-written reader against the regular expression it stands for:
// awkward texts to try both on, seeded random texts, and the comparison itself.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace kwtest::agreement {

// The text quoted, with every character outside printable ASCII written as \uXXXX (\n, \r, \t as
// such) and quotes and backslashes escaped.
inline std::string visible(QStringView text)
{
    std::string out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += "\\n";
        else if (u == u'\r')
            out += "\\r";
        else if (u == u'\t')
            out += "\\t";
        else if (u == u'\\' || u == u'"')
            out += '\\' + std::string(1, char(u));
        else if (u >= 0x20 && u < 0x7F)
            out += char(u);
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toStdString();
    }
    if (out.size() > 300)
        out = out.substr(0, 300) + "... (" + std::to_string(text.size()) + " characters)";
    return '"' + out + '"';
}

inline std::string describe(bool value)
{
    return value ? "true" : "false";
}
inline std::string describe(const QString& value)
{
    return value.isNull() ? std::string("null") : visible(value);
}
inline std::string describe(const QStringList& value)
{
    std::string out = "[";
    for (const QString& item : value)
        out += (out.size() > 1 ? ", " : "") + visible(item);
    return out + "]";
}
inline std::string describe(const QDateTime& value)
{
    return value.toString(Qt::ISODate).toStdString();
}
template <typename T> std::string describe(const std::optional<T>& value)
{
    return value ? describe(*value) : std::string("nothing");
}
template <typename A, typename B> std::string describe(const std::pair<A, B>& value)
{
    return "(" + describe(value.first) + ", " + describe(value.second) + ")";
}

inline QString units(std::initializer_list<char16_t> codes)
{
    QString text;
    for (char16_t code : codes)
        text += QChar(code);
    return text;
}

// Every kind of line end, white space inside and outside ASCII, a character outside the BMP (a
// surrogate pair), lone surrogates and a pair the wrong way round.
inline QStringList awkwardPieces()
{
    return {
        QStringLiteral("\n"), QStringLiteral("\r"),    QStringLiteral("\r\n"),  units({0x0B}),
        units({0x0C}),        units({0x85}),           units({0x2028}),         units({0x2029}),
        QStringLiteral(" "),  QStringLiteral("\t"),    units({0xA0}),           units({0x1680}),
        units({0x180E}),      units({0x2000}),         units({0x200A}),         units({0x202F}),
        units({0x3000}),      units({0xFEFF}),         units({0xD83D, 0xDE00}), units({0xD800}),
        units({0xDFFF}),      units({0xDC00, 0xD800}),
    };
}

// The texts, the empty text, and each text with every awkward piece put before it, after it and
// into its middle; then a few long texts made of them.
inline QStringList trickyVariants(const QStringList& texts)
{
    QStringList out{QString()};
    for (const QString& text : texts) {
        out << text;
        for (const QString& piece : awkwardPieces()) {
            out << piece + text << text + piece;
            out << text.first(text.size() / 2) + piece + text.sliced(text.size() / 2);
        }
        out << text.repeated(500) << text + QString(5000, QLatin1Char('a')) + text;
    }
    return out;
}

// The UTF-16 code units on which character classes tell apart: all up to U+024F, every white space
// and line end of Unicode with its neighbours, digits and letters of other scripts, the edges of the
// surrogates (each alone is a lone surrogate) and the last units of the BMP.
inline QList<char16_t> decidingUnits()
{
    QList<char16_t> out;
    const auto range = [&out](char16_t first, char16_t last) {
        for (char16_t u = first; u <= last; ++u)
            out << u;
    };
    range(0x0000, 0x024F);
    range(0x0660, 0x0669); // Arabic-Indic digits
    range(0x0966, 0x096F); // Devanagari digits
    range(0x167F, 0x1681);
    range(0x180D, 0x180F);
    range(0x1FFF, 0x2030);
    range(0x205E, 0x2060);
    range(0x2FFF, 0x3001);
    range(0xFF10, 0xFF1A); // fullwidth digits
    range(0xFF21, 0xFF3A); // fullwidth capitals
    for (char16_t u : {0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF})
        out << u;
    return out;
}

// All 65536 UTF-16 code units, for a class that Unicode defines.
inline QList<char16_t> allUnits()
{
    QList<char16_t> out;
    for (int u = 0; u <= 0xFFFF; ++u)
        out << char16_t(u);
    return out;
}

// Each of the units put between each pair.
inline QStringList everyUnitBetween(const QList<std::pair<QString, QString>>& places,
                                    const QList<char16_t>& units = decidingUnits())
{
    QStringList out;
    out.reserve(places.size() * units.size());
    for (const auto& [before, after] : places)
        for (char16_t u : units)
            out << before + QChar(u) + after;
    return out;
}

inline QString pick(std::mt19937& engine, const QStringList& pieces)
{
    return pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(engine)];
}

// `count` texts: half are up to `maxPieces` pieces in a row, half are one of `starts` with up to
// three pieces put in, put over or taken out at random places.
inline QStringList randomTexts(unsigned seed, int count, const QStringList& pieces, int maxPieces,
                               const QStringList& starts)
{
    std::mt19937 engine(seed);
    QStringList out;
    out.reserve(count);
    for (int n = 0; n < count; ++n) {
        QString text;
        if (n % 2 == 0) {
            for (int k = std::uniform_int_distribution<int>(0, maxPieces)(engine); k > 0; --k)
                text += pick(engine, pieces);
        } else {
            text = pick(engine, starts);
            for (int k = std::uniform_int_distribution<int>(0, 3)(engine); k > 0; --k) {
                const qsizetype at = std::uniform_int_distribution<qsizetype>(0, text.size())(engine);
                switch (std::uniform_int_distribution<int>(0, 2)(engine)) {
                case 0:
                    text.insert(at, pick(engine, pieces));
                    break;
                case 1:
                    text.replace(at, 1, pick(engine, pieces));
                    break;
                default:
                    text.remove(at, 1);
                    break;
                }
            }
        }
        out << text;
    }
    return out;
}

// Expects `ours` to give what `reference` gives for every text (the first few differences are
// named); returns how many texts the reference's result passes `accepted` for, so that a caller
// can see that its texts reach both answers.
template <typename Ours, typename Reference, typename Accepted>
int expectAgreement(const QStringList& texts, Ours ours, Reference reference, Accepted accepted)
{
    int differences = 0;
    int acceptedCount = 0;
    for (const QString& text : texts) {
        const auto expected = reference(text);
        const auto got = ours(text);
        if (accepted(expected))
            ++acceptedCount;
        if (got == expected)
            continue;
        if (++differences <= 10)
            ADD_FAILURE() << "for " << visible(text) << ": " << describe(got) << ", the expression gives "
                          << describe(expected);
    }
    EXPECT_EQ(differences, 0) << "of " << texts.size() << " texts";
    return acceptedCount;
}

} // namespace kwtest::agreement
