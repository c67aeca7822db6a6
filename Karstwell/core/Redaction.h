#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

// Credentials in text that people read (the session log, the consoles, a failure's last lines)
// replaced by "***": the login of a URL (up to the last "@" before the host), an Authorization or
// Cookie header's value (an Authorization keeps its scheme word), NAME=value, NAME: value,
// "NAME": "value", "export NAME value", "--name value" and a URL's query parameter for names that
// hold secrets (TOKEN, AUTH, PASSWORD, SECRET, API_KEY, SIGNATURE, COOKIE, *_PWD, ...), a
// COMPOSER_AUTH JSON value, the credential objects of Composer's auth JSON and the credential keys
// `composer config` lists or is given. A value runs to its closing quote, or to the end of its word
// (a ";" or "," inside it does not end it); in a URL's query it ends at "&".
//
// A text is read line by line, in order, and one line can open a value that goes on over the next
// ones (Composer's auth JSON printed over several lines): the value is held until it closes, its
// lines are left out, and what follows its end on the closing line is kept. A value still open
// after `longestHeldValue` lines was no credential object (a brace in a message): the lines after
// it are read as lines again. One object reads one stream; a new stream needs a new object.
class Redaction
{
public:
    // One line, without its line break; nothing when the whole line lies inside a held value.
    std::optional<QString> line(const QString& line);
    // Every line of the text, split at "\n" (the last piece counts as a whole line); the lines
    // inside a held value are left out. Nothing when every line was left out.
    std::optional<QString> text(const QString& text);
    // Whether a value opened on an earlier line is still open.
    bool isHolding() const { return m_depth > 0 || m_awaitingValue; }
    static constexpr int longestHeldValue = 500;

    // A text read from a fresh start, as the log writes it.
    static QString redacted(const QString& text);
    // Whether the text holds something a credential begins with (a URL's "://", a secret's name,
    // "Authorization", a Composer credential key): a line without it passes unchanged, and the
    // unfinished end of a stream without it can be shown before its line is complete.
    static bool mayHoldSecret(QStringView text);

private:
    QString redactedLine(QString line);
    // Reads a held value on from `from`: the index just past its end, or -1 when the line ends
    // first (the value is then still held).
    qsizetype scanValue(QStringView text, qsizetype from);

    int m_depth = 0;              // braces and brackets of the held value still open
    bool m_inString = false;      // the held value's line ended inside one of its strings
    QChar m_outerQuote;           // the quote around the held value (COMPOSER_AUTH='{...'), taken with it
    bool m_awaitingValue = false; // a credential key ended its line; its value comes on the next
    int m_heldLines = 0;          // lines left out of the held value so far
};
