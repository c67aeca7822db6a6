#include "core/Log.h"

#include "core/process/ProcessRunners.h"
#include "platform/PlatformLog.h"
#include "platform/RunPolicy.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The platform layer's warnings join the program's log.
const bool platformWarningsLogged = [] {
    platform::setWarningHook([](const QString& message) { Log::warn(message); });
    return true;
}();
} // namespace

std::optional<Log::Verbosity> Log::verbosityFromRaw(int raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<Verbosity>(raw);
}

Log& Log::shared()
{
    static Log* instance = new Log();
    return *instance;
}

Log::Verbosity Log::verbosity() const
{
    std::scoped_lock lock(m_lock);
    return m_verbosity;
}

void Log::setVerbosity(Verbosity v)
{
    {
        std::scoped_lock lock(m_lock);
        m_verbosity = v;
    }
    prepareLogFile();
}

bool Log::isActive(Verbosity level) const
{
    return static_cast<int>(verbosity()) >= static_cast<int>(level);
}

void Log::separator(Verbosity as)
{
    shared().print(as, "", QString(34, QLatin1Char('=')));
}

void Log::line(const QString& text)
{
    print(Verbosity::always, "", text);
}

namespace {

// Names of variables and keys that hold secrets.
const QString secretName = QStringLiteral(
    "[A-Za-z0-9_-]*(?:TOKEN|AUTH(?!OR)|PASSWORD|PASSWD|PASSPHRASE|SECRET|API_KEY|APIKEY|ACCESS_KEY|PRIVATE_KEY|CREDENTIALS?)[A-Za-z0-9_-]*");

// Replaces every match with what `make` builds from it.
template <typename F> QString replaceEach(const QString& text, const QRegularExpression& pattern, F make)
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

// Whether a line holds something one of the patterns below could match: a URL with user
// information needs "://" and an "@"; every other pattern needs a word of `secretName`,
// "Authorization" or a Composer credential's key. Most lines (a "[PASS]", a "php@8.4") hold none
// of these and are passed on without a pattern run.
bool mayHoldSecret(const QString& line)
{
    if (line.contains(u"://") && line.contains(QLatin1Char('@')))
        return true;
    // One pass over the line, each character folded as toCaseFolded folds it; a word is only
    // compared further where a character that folds to its first letter stands.
    const QStringView text(line);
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
    static constexpr QStringView words[] = {u"auth",   u"token",      u"passw",       u"passp",
                                            u"secret", u"api_key",    u"apikey",      u"access_key",
                                            u"private_key", u"credential", u"http-basic", u"bearer"};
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

QString redactedLine(const QString& input)
{
    if (!mayHoldSecret(input))
        return input;
    using RE = QRegularExpression;
    static const RE userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s\"'<>]*@"));
    static const RE authorization(
        QStringLiteral("(\\bAuthorization\\s*[:=]\\s*)(?:(Bearer|token|Basic|Digest)\\s+)?[^\\s\"',;]+"),
        RE::CaseInsensitiveOption);
    static const RE exported(QStringLiteral("\\b((?:export|setenv|set\\s+-[A-Za-z]+)\\s+)(") + secretName +
                                 QStringLiteral(")\\s+(?![=:\\s])(\"[^\"]*\"|'[^']*'|\\S+)"),
                             RE::CaseInsensitiveOption);
    static const RE jsonKey(QStringLiteral("(\"") + secretName +
                                QStringLiteral("\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|\\{[^}]*\\}?)"),
                            RE::CaseInsensitiveOption);
    static const RE composerCredentials(
        QStringLiteral("(\"(?:github-oauth|gitlab-oauth|gitlab-token|bitbucket-oauth|http-basic|bearer|forgejo-token)"
                       "\"\\s*:\\s*)\\{[^}]*\\}?"),
        RE::CaseInsensitiveOption);
    static const RE jsonValue(QStringLiteral("\\b(") + secretName + QStringLiteral(")(\"?\\s*[=:]\\s*)(['\"]?)\\{"),
                              RE::CaseInsensitiveOption);
    static const RE assignment(QStringLiteral("\\b(?!Authorization\\b)(") + secretName +
                                   QStringLiteral(")(\\s*=\\s*|:\\s+)(?!\\*\\*\\*)(\"[^\"]*\"|'[^']*'|[^\\s\"',;&]+)"),
                               RE::CaseInsensitiveOption);
    QString line = input;
    line.replace(userInfo, QStringLiteral("\\1***@"));
    line = replaceEach(line, authorization, [](const QRegularExpressionMatch& m) {
        return m.captured(1) + (m.captured(2).isEmpty() ? QString() : m.captured(2) + QLatin1Char(' ')) +
               QStringLiteral("***");
    });
    // A JSON value (COMPOSER_AUTH={...}) is redacted to its closing brace, and its quote.
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = jsonValue.match(line, from);
        if (!m.hasMatch())
            break;
        qsizetype i = m.capturedEnd() - 1; // at "{"
        int depth = 0;
        bool inString = false;
        for (; i < line.size(); ++i) {
            const QChar c = line[i];
            if (inString) {
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('"') && m.captured(3) != QLatin1String("\""))
                    inString = false;
            } else if (c == QLatin1Char('"') && m.captured(3) != QLatin1String("\"")) {
                inString = true;
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && --depth == 0) {
                ++i;
                break;
            }
        }
        if (!m.captured(3).isEmpty() && i < line.size() && line.mid(i, 1) == m.captured(3))
            ++i;
        const QString replacement = m.captured(1) + m.captured(2) + QStringLiteral("***");
        line = line.left(m.capturedStart()) + replacement + line.mid(i);
        from = m.capturedStart() + replacement.size();
    }
    line.replace(composerCredentials, QStringLiteral("\\1***"));
    line.replace(jsonKey, QStringLiteral("\\1\"***\""));
    line.replace(exported, QStringLiteral("\\1\\2 ***"));
    line.replace(assignment, QStringLiteral("\\1\\2***"));
    return line;
}

} // namespace

QString Log::redacted(const QString& text)
{
    if (text.isEmpty())
        return text;
    if (!text.contains(QLatin1Char('\n')))
        return redactedLine(text);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = redactedLine(std::move(line));
    return lines.join(QLatin1Char('\n'));
}

void Log::LineBuffer::add(const QString& piece)
{
    QString complete;
    {
        std::scoped_lock lock(m_lock);
        m_pending += piece;
        const qsizetype end = m_pending.lastIndexOf(QLatin1Char('\n'));
        if (end < 0)
            return;
        complete = m_pending.left(end);
        m_pending.remove(0, end + 1);
    }
    Log::shared().print(m_level, m_prefix, complete);
}

void Log::LineBuffer::flush()
{
    QString rest;
    {
        std::scoped_lock lock(m_lock);
        rest.swap(m_pending);
    }
    if (!rest.isEmpty())
        Log::shared().print(m_level, m_prefix, rest);
}

void Log::print(Verbosity level, const char* prefix, const QString& text)
{
    if (!isActive(level))
        return;
    // The one place every line passes on its way out: nothing reaches the screen, the session
    // log or a capture unredacted.
    const QString line = QString::fromLatin1(prefix) + redacted(text);
    const QByteArray bytes = line.toUtf8() + '\n';
    // One write per line, so lines of different threads never mix within a line.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    {
        std::scoped_lock lock(m_captureLock);
        if (m_capture)
            m_capture->add(line);
    }
    std::scoped_lock lock(m_lock);
    write(bytes);
}

void Log::write(const QByteArray& bytes)
{
    if (m_logFd < 0 || m_verbosity != Verbosity::cli)
        return;
    // The file stays open for the session and each line is handed to the system in one write:
    // nothing waits in a buffer of ours, so a line logged is kept even if the program is killed
    // right after. A file removed meanwhile is not made again (it would come back readable by
    // everyone); its lines go to the removed file.
    platform::writeAll(m_logFd, bytes);
}

void Log::closeLogFile()
{
    if (m_logFd >= 0)
        ::close(m_logFd);
    m_logFd = -1;
}

void Log::prepareLogFile()
{
    if (!platform::runPolicy().writesSessionLog)
        return;
    if (verbosity() != Verbosity::cli)
        return;
    shellRunDiscardingOutput(QStringLiteral("mkdir -p ~/.config/karstwell 2> /dev/null"));
    shellRunDiscardingOutput(QStringLiteral("rm ~/.config/karstwell/last_session.log 2> /dev/null"));
    shellRunDiscardingOutput(QStringLiteral("touch ~/.config/karstwell/last_session.log 2> /dev/null"));
    // The session log can hold paths and command output: keep it readable by the user alone.
    // This is the file the lines above made, in the shell's own home ($HOME).
    const QString path = QDir::homePath() + QStringLiteral("/.config/karstwell/last_session.log");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Always the real file, whatever file system the container has: an in-memory one (under a
    // test configuration) knows nothing of it. Only the file the lines above made is opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    std::scoped_lock lock(m_lock);
    closeLogFile();
    m_logFd = fd;
}

void Log::resetForTesting()
{
    std::scoped_lock lock(m_lock);
    m_verbosity = Verbosity::warning;
    closeLogFile();
}

Log::Capture::Capture()
{
    Log& log = Log::shared();
    std::scoped_lock lock(log.m_captureLock);
    m_previous = log.m_capture;
    log.m_capture = this;
}

Log::Capture::~Capture()
{
    Log& log = Log::shared();
    std::scoped_lock lock(log.m_captureLock);
    log.m_capture = m_previous;
}

void Log::Capture::add(const QString& line)
{
    {
        std::scoped_lock lock(m_lock);
        m_lines.append(line);
    }
    if (m_previous)
        m_previous->add(line);
}

QStringList Log::Capture::lines() const
{
    std::scoped_lock lock(m_lock);
    return m_lines;
}

bool Log::Capture::contains(const QString& text) const
{
    std::scoped_lock lock(m_lock);
    for (const QString& line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}
