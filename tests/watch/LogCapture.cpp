/*
 * Redirects the standard output descriptor into a temporary file, and on destruction puts it back
 * and replays the text.
 */
#include "LogCapture.h"

#include <cstdio>
#include <unistd.h>

LogCapture::LogCapture(Log::Verbosity verbosity) : m_previous(Log::shared().verbosity())
{
    m_file.open();
    std::fflush(stdout);
    m_saved = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
    Log::shared().setVerbosity(verbosity);
}

LogCapture::~LogCapture()
{
    Log::shared().setVerbosity(m_previous);
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    const QByteArray all = text().toUtf8();
    std::fwrite(all.constData(), 1, static_cast<size_t>(all.size()), stdout);
    std::fflush(stdout);
}

QString LogCapture::text() const
{
    std::fflush(stdout);
    // A second handle has its own read position; reading through m_file would move the offset that
    // standard output writes at.
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(reader.readAll());
}
