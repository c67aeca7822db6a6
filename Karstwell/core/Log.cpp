#include "core/Log.h"

#include "core/Redaction.h"

#include "platform/PlatformLog.h"
#include "platform/PrivateFolder.h"
#include "platform/RunPolicy.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

QString Log::redacted(const QString& text)
{
    return Redaction::redacted(text);
}

void Log::LineBuffer::add(const QString& piece)
{
    std::optional<QString> shown;
    {
        std::scoped_lock lock(m_lock);
        m_pending += piece;
        const qsizetype end = m_pending.lastIndexOf(QLatin1Char('\n'));
        if (end < 0)
            return;
        const QString complete = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // The lines are redacted in order, so a value opened on one line is held over the next.
        shown = m_redaction.text(complete);
    }
    if (shown)
        Log::shared().printRedacted(m_level, m_prefix, *shown);
}

void Log::LineBuffer::flush()
{
    std::optional<QString> shown;
    {
        std::scoped_lock lock(m_lock);
        if (m_pending.isEmpty())
            return;
        shown = m_redaction.line(m_pending);
        m_pending.clear();
    }
    if (shown)
        Log::shared().printRedacted(m_level, m_prefix, *shown);
}

void Log::print(Verbosity level, const char* prefix, const QString& text)
{
    if (!isActive(level))
        return;
    // The one place every line passes on its way out: nothing reaches the screen, the session
    // log or a capture unredacted.
    printRedacted(level, prefix, redacted(text));
}

void Log::printRedacted(Verbosity level, const char* prefix, const QString& text)
{
    if (!isActive(level))
        return;
    const QString line = QString::fromLatin1(prefix) + text;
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
    // The session log can hold paths and command output: it is the user's alone from its first
    // moment. Its folder is made (or narrowed to) 0700 before anything goes in it, and the file is
    // made anew with mode 0600 in the call that opens it: never through a link, never one that
    // someone else made or holds open. Always the real file, in the home the program runs in,
    // whatever file system the container has: an in-memory one (under a test configuration)
    // knows nothing of it.
    const QString folder = QDir::homePath() + QStringLiteral("/.config/karstwell");
    const QString path = folder + QStringLiteral("/last_session.log");
    int fd = -1;
    QString failure = platform::makePrivateFolder(folder);
    if (failure.isEmpty()) {
        const QByteArray encoded = QFile::encodeName(path);
        ::unlink(encoded.constData()); // every preparation starts from an empty file
        fd = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    {
        std::scoped_lock lock(m_lock);
        closeLogFile();
        m_logFd = fd;
    }
    if (!failure.isEmpty())
        warn(QStringLiteral("The session log ") + path + QStringLiteral(" could not be made (") + failure +
             QStringLiteral("); this session is not written to it."));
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
