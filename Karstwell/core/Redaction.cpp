#include "core/Redaction.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace {

using RE = QRegularExpression;

const QString hidden = QStringLiteral("***");

// Names of variables, keys, options and parameters that hold secrets.
const QString secretName = QStringLiteral(
    "[A-Za-z0-9_-]*(?:TOKEN|AUTH(?!OR)|PASSWORD|PASSWD|PASSPHRASE|SECRET|API[_-]?KEY|ACCESS[_-]?KEY|"
    "PRIVATE[_-]?KEY|CREDENTIALS?|SIGNATURE|COOKIE|_PWD(?![A-Za-z]))[A-Za-z0-9_-]*");

// Composer's kinds of credentials, the keys of its auth JSON and the first part of its config keys.
const QString composerKind =
    QStringLiteral("(?:github-oauth|gitlab-oauth|gitlab-token|bitbucket-oauth|http-basic|bearer|forgejo-token)");

// Replaces every match with what `make` builds from it.
template <typename F> QString replaceEach(const QString& text, const RE& pattern, F make)
{
    QString result;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last) + make(match);
        last = match.capturedEnd();
    }
    return last == 0 ? text : result + text.mid(last);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString indentationOf(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return line.left(i);
}

// The index just past the string that starts with the quote at `at`, or the end of the text.
qsizetype endOfString(QStringView text, qsizetype at)
{
    const QChar quote = text[at];
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\'))
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    return text.size();
}

// An Authorization or Cookie header: the value runs to the quote that holds the header (or its
// own quotes, in JSON), else to the end of the line; an Authorization keeps its scheme word.
QString redactedHeaders(const QString& line)
{
    static const RE header(QStringLiteral("([\"']?)\\b((?:Proxy-)?Authorization|(?:Set-)?Cookie)(\"?\\s*[:=]\\s*)"),
                           RE::CaseInsensitiveOption);
    static const RE scheme(QStringLiteral("(?:Bearer|token|Basic|Digest|Negotiate|NTLM)\\s+"),
                           RE::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    auto it = header.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < last)
            continue;
        qsizetype from = m.capturedEnd();
        QChar quote = m.captured(1).isEmpty() ? QChar() : m.captured(1).front();
        if (from < line.size() && (line[from] == QLatin1Char('"') || line[from] == QLatin1Char('\''))) {
            quote = line[from];
            ++from;
        }
        qsizetype end = line.size();
        if (!quote.isNull())
            for (qsizetype i = from; i < line.size(); ++i) {
                if (line[i] == QLatin1Char('\\')) {
                    ++i;
                } else if (line[i] == quote) {
                    end = i;
                    break;
                }
            }
        if (end <= from)
            continue;
        QString kept;
        if (m.captured(2).endsWith(QLatin1String("Authorization"), Qt::CaseInsensitive)) {
            const QRegularExpressionMatch word =
                scheme.match(line.mid(from, end - from), 0, RE::NormalMatch, RE::AnchorAtOffsetMatchOption);
            if (word.hasMatch())
                kept = word.captured();
        }
        if (end - from == kept.size())
            continue;
        result += line.mid(last, from - last) + kept + hidden;
        last = end;
    }
    return last == 0 ? line : result + line.mid(last);
}

// Whether the text holds a word a secret's name, a header or a Composer credential begins with.
bool holdsSecretWord(QStringView text)
{
    // One pass over the text, each character folded as toCaseFolded folds it; a word is only
    // compared further where a character that folds to its first letter stands.
    const auto folded = [&](qsizetype i) -> char16_t {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        return char16_t(QChar::toCaseFolded(char32_t(c)));
    };
    const auto at = [&](qsizetype i, QStringView word) {
        if (text.size() - i < word.size())
            return false;
        for (qsizetype k = 1; k < word.size(); ++k)
            if (folded(i + k) != word[k].unicode())
                return false;
        return true;
    };
    static constexpr QStringView words[] = {
        u"auth",        u"token",      u"passw",      u"passp",     u"secret",     u"api_key",
        u"api-key",     u"apikey",     u"access_key", u"access-key", u"accesskey", u"private_key",
        u"private-key", u"privatekey", u"credential", u"http-basic", u"bearer",    u"signature",
        u"cookie",      u"_pwd"};
    // Which letters begin a word: most characters of a line begin none.
    static constexpr auto begins = [] {
        std::array<bool, 128> table{};
        for (const QStringView word : words)
            table[word.front().unicode()] = true;
        return table;
    }();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t first = folded(i);
        if (first >= begins.size() || !begins[first])
            continue;
        for (const QStringView word : words)
            if (word.front() == first && at(i, word))
                return true;
    }
    return false;
}

} // namespace

QString Redaction::redacted(const QString& text)
{
    return Redaction().text(text).value_or(QString());
}

std::optional<QString> Redaction::text(const QString& text)
{
    if (text.isEmpty())
        return text;
    if (!isHolding() && !text.contains(QLatin1Char('\n')))
        return redactedLine(text);
    QStringList kept;
    bool any = false;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        if (std::optional<QString> shown = line(piece)) {
            kept << std::move(*shown);
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

qsizetype Redaction::scanValue(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (m_inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                m_inString = false;
        } else if (c == QLatin1Char('"') && m_outerQuote != QLatin1Char('"')) {
            // Within a "..." shell word the JSON's own quotes are escaped and no string is told apart.
            m_inString = true;
        } else if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++m_depth;
        } else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --m_depth <= 0) {
            m_depth = 0;
            ++i;
            if (!m_outerQuote.isNull() && i < text.size() && text[i] == m_outerQuote)
                ++i;
            m_outerQuote = QChar();
            return i;
        }
    }
    return -1;
}

std::optional<QString> Redaction::line(const QString& input)
{
    QString line = input;
    qsizetype valueStart = -1;
    if (m_awaitingValue) {
        m_awaitingValue = false;
        qsizetype i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size()) {
            m_awaitingValue = true; // a blank line between the key and its value
            return line;
        }
        if (line[i] == QLatin1Char('{') || line[i] == QLatin1Char('[')) {
            m_depth = 0;
            m_inString = false;
            m_heldLines = 0;
            m_outerQuote = QChar();
            valueStart = i;
        } else if (line[i] == QLatin1Char('"')) {
            line = line.left(i) + QStringLiteral("\"***\"") + line.mid(endOfString(line, i));
        }
    }
    if (m_depth > 0 && valueStart < 0 && m_heldLines >= longestHeldValue) {
        m_depth = 0;
        m_inString = false;
        m_outerQuote = QChar();
    }
    if (m_depth > 0 || valueStart >= 0) {
        const qsizetype end = scanValue(line, std::max<qsizetype>(valueStart, 0));
        if (end < 0) {
            ++m_heldLines;
            return std::nullopt;
        }
        // What follows the value's end; a lone comma after it goes with it.
        const QString rest = line.mid(end);
        const QString trimmed = rest.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String(","))
            return std::nullopt;
        line = indentationOf(input) + rest;
    }
    return redactedLine(std::move(line));
}

QString Redaction::redactedLine(QString line)
{
    // Most lines (a "[PASS]", a "php@8.4", a URL without a login) hold nothing to replace and are
    // passed on without a pattern run.
    if (!(line.contains(u"://") && line.contains(QLatin1Char('@'))) && !holdsSecretWord(line))
        return line;
    static const RE userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s\"<>]*@"));
    // NAME={...}, "NAME": {...}, COMPOSER_AUTH='{...}', "github-oauth": {...}: up to the closing brace.
    static const RE objectValue(QStringLiteral("(?:\\b(") + secretName +
                                    QStringLiteral(")(\"?\\s*[=:]\\s*)|(\"") + composerKind +
                                    QStringLiteral("\"\\s*:\\s*))(['\"]?)\\{"),
                                RE::CaseInsensitiveOption);
    // [github-oauth.github.com] <token>, as `composer config --list` shows it; composer config
    // github-oauth.github.com <token>, as it is given.
    static const RE composerKey(QStringLiteral("(\\[") + composerKind + QStringLiteral("\\.[^\\]\\s]*\\]\\s+|\\bconfig\\b.*\\s") +
                                    composerKind + QStringLiteral("\\.[^\\s\"']+\\s+)(?!\\*\\*\\*)\\S.*"),
                                RE::CaseInsensitiveOption);
    static const RE jsonString(QStringLiteral("(\"(?!(?:Proxy-)?Authorization\"|(?:Set-)?Cookie\")") + secretName + QStringLiteral("\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
                               RE::CaseInsensitiveOption);
    static const RE keyEndsLine(QStringLiteral("\"(?:") + secretName + QStringLiteral("|") + composerKind +
                                    QStringLiteral(")\"\\s*:\\s*$"),
                                RE::CaseInsensitiveOption);
    static const RE exported(QStringLiteral("\\b((?:export|setenv|set\\s+-[A-Za-z]+)\\s+)(") + secretName +
                                 QStringLiteral(")\\s+(?![=:\\s])(\"[^\"]*\"|'[^']*'|\\S+)"),
                             RE::CaseInsensitiveOption);
    static const RE option(QStringLiteral("(?<![\\w-])(--?") + secretName +
                               QStringLiteral(")\\s+(?![-\\s]|\\*\\*\\*)(\"[^\"]*\"|'[^']*'|\\S+)"),
                           RE::CaseInsensitiveOption);
    static const RE queryParameter(QStringLiteral("([?&])(") + secretName + QStringLiteral(")=(?!\\*\\*\\*)[^\\s\"'&#]+"),
                                   RE::CaseInsensitiveOption);
    static const RE assignment(QStringLiteral("(?<![?&])\\b(?!(?:Proxy-)?Authorization\\b|(?:Set-)?Cookie\\b)(") + secretName +
                                   QStringLiteral(")(\\s*=\\s*|:\\s+)(?!\\*\\*\\*)(\"[^\"]*\"|'[^']*'|[^\\s\"']+)"),
                               RE::CaseInsensitiveOption);

    line.replace(userInfo, QStringLiteral("\\1***@"));
    line = redactedHeaders(line);
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = objectValue.match(line, from);
        if (!m.hasMatch())
            break;
        const QString outer = m.captured(4);
        m_depth = 0;
        m_inString = false;
        m_heldLines = 0;
        m_outerQuote = outer.isEmpty() ? QChar() : outer.front();
        const QString replacement =
            (m.captured(3).isEmpty() ? m.captured(1) + m.captured(2) : m.captured(3)) + hidden;
        const qsizetype end = scanValue(line, m.capturedEnd() - 1);
        if (end < 0) {
            // The value goes on over the next lines: they are held until it closes.
            line = line.left(m.capturedStart()) + replacement;
            break;
        }
        line = line.left(m.capturedStart()) + replacement + line.mid(end);
        from = m.capturedStart() + replacement.size();
    }
    line.replace(composerKey, QStringLiteral("\\1***"));
    line.replace(jsonString, QStringLiteral("\\1\"***\""));
    if (m_depth == 0 && keyEndsLine.match(line).hasMatch())
        m_awaitingValue = true;
    line.replace(exported, QStringLiteral("\\1\\2 ***"));
    line.replace(option, QStringLiteral("\\1 ***"));
    line.replace(queryParameter, QStringLiteral("\\1\\2=***"));
    line.replace(assignment, QStringLiteral("\\1\\2***"));
    return line;
}

bool Redaction::mayHoldSecret(QStringView text)
{
    return text.contains(u"://") || holdsSecretWord(text);
}
