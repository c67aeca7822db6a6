#include "core/testing/DeferredShellAnswers.h"

#include "core/testing/JsonStringEnd.h"
#include "core/testing/TestableConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads past the string that opens at `i` (on its quote); false when it never closes. `plain` is
// cleared when the string holds an escape or a byte that is not printable ASCII.
bool skipString(QByteArrayView text, qsizetype& i, bool& plain)
{
    plain = true;
    for (++i; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\') {
            plain = false;
            ++i;
        } else if (c < 0x20 || c > 0x7e) {
            plain = false;
        }
    }
    return false;
}

// Reads past the value that starts at `i`, writing its text without blanks at `out` (which has
// room for it) and moving `out` past it: a string, an object or array (its brackets paired), or a
// run of other bytes. False when it does not end where a value may.
bool copyValue(QByteArrayView text, qsizetype& i, char*& out)
{
    const char* p = text.data() + i;
    const char* const end = text.data() + text.size();
    char* o = out;
    // The closing brackets still owed, innermost last.
    char closers[64];
    int depth = 0;
    do {
        if (p == end)
            return false;
        const char c = *p;
        if (c == '"') {
            const char* const start = p;
            p = jsonStringEnd(p + 1, end);
            if (!p)
                return false;
            ++p;
            std::memcpy(o, start, size_t(p - start));
            o += p - start;
            continue;
        }
        if (isBlank(c)) {
            if (depth == 0)
                return false;
            ++p;
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == int(sizeof closers))
                return false;
            closers[depth++] = c == '{' ? '}' : ']';
        } else if (c == '}' || c == ']') {
            if (depth == 0 || closers[depth - 1] != c)
                return false;
            --depth;
        } else if ((c == ',' || c == ':') && depth == 0) {
            return false;
        }
        *o++ = c;
        ++p;
        // A bare word (a number, true, false, null) ends at the first byte that cannot be in one.
        if (depth == 0 && c != '}' && c != ']') {
            while (p != end && !isBlank(*p) && *p != ',' && *p != '}' && *p != ']' && *p != '"' && *p != '{' &&
                   *p != '[' && *p != ':')
                *o++ = *p++;
            break;
        }
    } while (depth > 0);
    i = p - text.data();
    out = o;
    return true;
}

// The one JSON value of a text, whatever its kind (it is read inside an array); undefined when the
// text is not exactly one value.
QJsonValue valueOf(QByteArrayView text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[").append(text).append(']'), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().at(0);
}

// A key's text (with its quotes) as the JSON reader gives it; nothing when it would refuse it.
std::optional<QString> keyOf(QByteArrayView quoted, bool plain)
{
    if (plain)
        return QString::fromLatin1(quoted.sliced(1, quoted.size() - 2));
    const QJsonValue key = valueOf(quoted);
    if (!key.isString())
        return std::nullopt;
    return key.toString();
}

} // namespace

std::optional<DeferredShellAnswers> DeferredShellAnswers::cut(QByteArrayView objectText)
{
    DeferredShellAnswers answers;
    // The values take no more room than the text they come from.
    answers.m_text.resize(objectText.size());
    char* const first = answers.m_text.data();
    char* out = first;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < objectText.size() && isBlank(objectText[i]))
            ++i;
    };
    skipBlanks();
    if (i >= objectText.size() || objectText[i] != '{')
        return std::nullopt;
    ++i;
    skipBlanks();
    if (i < objectText.size() && objectText[i] == '}') {
        ++i;
    } else {
        while (true) {
            if (i >= objectText.size() || objectText[i] != '"')
                return std::nullopt;
            const qsizetype keyStart = i;
            bool plain = true;
            if (!skipString(objectText, i, plain))
                return std::nullopt;
            const std::optional<QString> key = keyOf(objectText.sliced(keyStart, i - keyStart), plain);
            if (!key || answers.m_spans.contains(*key))
                return std::nullopt;
            skipBlanks();
            if (i >= objectText.size() || objectText[i] != ':')
                return std::nullopt;
            ++i;
            skipBlanks();
            const qsizetype from = out - first;
            if (!copyValue(objectText, i, out))
                return std::nullopt;
            answers.m_spans.insert(*key, {from, (out - first) - from});
            skipBlanks();
            if (i < objectText.size() && objectText[i] == ',') {
                ++i;
                skipBlanks();
                continue;
            }
            if (i < objectText.size() && objectText[i] == '}') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    if (i != objectText.size())
        return std::nullopt;
    answers.m_text.truncate(out - first);
    answers.m_text.squeeze();
    return answers;
}

QByteArrayView DeferredShellAnswers::text(const QString& line) const
{
    const auto found = m_spans.constFind(line);
    if (found == m_spans.constEnd())
        return {};
    return QByteArrayView(m_text).sliced(found->first, found->second);
}

QJsonValue DeferredShellAnswers::jsonValue(const QString& line) const
{
    if (!contains(line))
        return QJsonValue(QJsonValue::Undefined);
    return valueOf(text(line));
}

std::optional<BatchFakeShellOutput> DeferredShellAnswers::decode(const QString& line) const
{
    if (!contains(line))
        return std::nullopt;
    const QString at = QStringLiteral("shellOutput.") + line;
    const QJsonValue value = jsonValue(line);
    if (value.isUndefined())
        throw TestableConfigurationError(QStringLiteral("The answer is not valid JSON."), at);
    try {
        return BatchFakeShellOutput::fromJson(value);
    } catch (const TestableConfigurationError&) {
        throw;
    } catch (const JsonDecodingError& error) {
        throw TestableConfigurationError(error.message(), at);
    }
}

QHash<QString, BatchFakeShellOutput> DeferredShellAnswers::decodeAll() const
{
    QHash<QString, BatchFakeShellOutput> all;
    all.reserve(m_spans.size());
    for (auto it = m_spans.cbegin(); it != m_spans.cend(); ++it)
        all.insert(it.key(), *decode(it.key()));
    return all;
}

bool DeferredShellAnswers::operator==(const DeferredShellAnswers& other) const
{
    if (m_spans.size() != other.m_spans.size())
        return false;
    for (auto it = m_spans.cbegin(); it != m_spans.cend(); ++it)
        if (!other.contains(it.key()) || text(it.key()) != other.text(it.key()))
            return false;
    return true;
}
