#pragma once

// Texts for comparing the hand-written version readers with the regular expressions they replace:
// a table that reaches every edge the expressions have, and seeded random texts over a small
// alphabet of the characters that matter to them.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <random>
#include <string>

namespace versiontexts {

// The text with every code unit outside printable ASCII written as \uXXXX, for failure messages.
inline std::string shown(const QString& text)
{
    std::string out = "\"";
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            out += static_cast<char>(c.unicode());
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c.unicode());
            out += escaped;
        }
    }
    return out + "\"";
}

inline const QString highSurrogate = QString(QChar(0xD83D));
inline const QString lowSurrogate = QString(QChar(0xDE00));
inline const QString surrogatePair = highSurrogate + lowSurrogate; // U+1F600

inline QStringList lineEnds()
{
    return {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n"), QStringLiteral("\v"),
            QStringLiteral("\f"), QString(QChar(0x85)), QString(QChar(0x2028)), QString(QChar(0x2029))};
}

// Version-like bodies, each also read after every prefix the match types know and a few they
// do not. The expressions take cubic time to refuse a long run of digits, so those runs are short.
inline QStringList trickyTexts()
{
    QStringList bodies{
        "", "8", "83", "845", "8412", "1234", "12345", "8.4", "8.4.1", "8.4.1.2", "8.4.", "8.4x", "8.4.x",
        "8.4xy", "8.4..", "8.4..1", "8..4", "8.4.1x", "845.1", "8451", "84.5", "8-3", "8 3", "8 4 5",
        "8.*", "8.4.*", "8*", "84*", "845*", "8.4*", "8.4**", "8.*.*", "8.**", "*", "*.8", "8.", "85",
        "8.5.", ".8.4", " 8.4", "8.4 ", "x8.4y", "v8.4.1-dev", "PHP 8.4.1 (cli)", "php@8.3",
        "PHP 8.3.12 (cli) (built: Sep 24 2024 18:08:04) (NTS)", "8.3-dev", "first 7.4 then 8.2", "a1b2c3",
        "1a2", "12a", "1a23", "12a3b", "00.00.00", "007.08", "8\t4", "8" + QString(QChar(0)) + "4",
        "8" + QString(QChar(0xA0)) + "4", "8" + QString(QChar(0xFFFF)) + "4", "8" + QString(QChar(0xFEFF)) + "4",
        QString::fromUtf8("８.４"), QString::fromUtf8("٨.٤"), QString::fromUtf8("8.4\u0663"),
        "9223372036854775807.1", "9223372036854775808.1", "8.9223372036854775807", "8.9223372036854775808",
        "8.4.9223372036854775807", "8.4.9223372036854775808", "99999999999999999999", "999999999999999999999",
        "9999999999999999999999.1", "8.99999999999999999999.1", "0000000000000000000000000008.1",
        QString(2000, '1'), QString(2000, '0') + "1.2.3", "1." + QString(5000, '0') + "5",
        "8.4." + QString(5000, '0'), QString(1000, '9') + "x", QString(200, '5') + "\n",
        QString(200, '8') + ".*", "1." + QString(1000, '2') + "x\n", QString(500, '.') + "8.4",
    };
    // Each line end and each kind of surrogate, lone or paired, as a join and around a version.
    const QStringList joins = lineEnds() + QStringList{surrogatePair, highSurrogate, lowSurrogate,
                                                       lowSurrogate + highSurrogate,
                                                       highSurrogate + highSurrogate + lowSurrogate};
    for (const QString& join : joins)
        for (const char* form : {"8#4", "8.4#1", "8.4#", "#8.4", "845#", "8#45", "8.4.1#", "8.#", "8#*", "8.4#*",
                                 "84#", "8.4.1 and then #", "#"})
            bodies << QString::fromLatin1(form).replace(QLatin1Char('#'), join);

    QStringList texts;
    for (const char* prefix : {"", "^", "~", ">=", ">", "<=", "<", "=", ">==", "^^", "~>"})
        for (const QString& body : bodies)
            texts << QString::fromLatin1(prefix) + body;
    return texts;
}

// A text of 0 to 12 characters, more than half of them digits, half of them led by one of the match
// types' prefixes. The alphabet holds the joins and prefixes the expressions know, line ends, a
// surrogate pair and lone surrogates of both kinds.
inline QString randomText(std::mt19937& random)
{
    static const QStringList prefixes{"^", "~", ">=", ">", "<=", "<"};
    static const QStringList others{".", "*", "^", "~", "<", ">", "=", "-", " ", "a", "\n", "\r",
                                    QString(QChar(0x2028)), QString(QChar(0x85)), surrogatePair,
                                    highSurrogate, lowSurrogate};
    const auto pick = [&random](const QStringList& from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    const int length = std::uniform_int_distribution<int>(0, 12)(random);
    QString text;
    int characters = 0;
    if (length >= 2 && std::uniform_int_distribution<int>(0, 1)(random) == 1) {
        text = pick(prefixes);
        characters = int(text.size());
    }
    for (; characters < length; ++characters) {
        if (std::uniform_int_distribution<int>(0, 99)(random) < 55)
            text += QChar(u"0189"[std::uniform_int_distribution<int>(0, 3)(random)]);
        else
            text += pick(others);
    }
    return text;
}

} // namespace versiontexts
