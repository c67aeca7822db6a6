#include "core/Log.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/process/ProcessRunners.h"
#include "core/files/Tilde.h"
#include "platform/PlatformLog.h"
#include "platform/TestMode.h"

#include <QDir>
#include <QFile>
#include <cstdio>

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

void Log::print(Verbosity level, const char* prefix, const QString& text)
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
    write(line);
}

void Log::write(const QString& line)
{
    if (!m_logExists || m_verbosity != Verbosity::cli)
        return;
    // Only the file that was prepared is appended to: one removed meanwhile is not made again
    // (it would come back readable by everyone), and the line is dropped.
    QFile file(replacingTilde(logFilePath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return;
    file.write(line.toUtf8() + '\n');
    file.close();
}

void Log::prepareLogFile()
{
    if (isRunningTests())
        return;
    if (verbosity() != Verbosity::cli)
        return;
    shellRunDiscardingOutput(QStringLiteral("mkdir -p ~/.config/karstwell 2> /dev/null"));
    shellRunDiscardingOutput(QStringLiteral("rm ~/.config/karstwell/last_session.log 2> /dev/null"));
    shellRunDiscardingOutput(QStringLiteral("touch ~/.config/karstwell/last_session.log 2> /dev/null"));
    // The session log can hold paths and command output: keep it readable by the user alone.
    // This is the file the lines above made, in the shell's own home ($HOME).
    QFile::setPermissions(QDir::homePath() + QStringLiteral("/.config/karstwell/last_session.log"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    bool exists = false;
    auto container = ProgramState::shared().container;
    if (container && container->filesystem)
        exists = container->filesystem->fileExists(logFilePath);
    std::scoped_lock lock(m_lock);
    m_logExists = exists;
}

void Log::resetForTesting()
{
    std::scoped_lock lock(m_lock);
    m_verbosity = Verbosity::warning;
    m_logExists = false;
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
