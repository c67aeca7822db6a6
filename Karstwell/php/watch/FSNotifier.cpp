#include "php/watch/FSNotifier.h"

#include "core/Log.h"

#include <QThread>

FSNotifier::FSNotifier(const QUrl& url, platform::FileSystemEvents eventMask, OnChange onChange,
                       platform::FileSystemObjectSource::Kind kind)
    : url(url), m_onChange(std::move(onChange))
{
    m_source = platform::FileSystemObjectSource::open(
        path(), eventMask, [this](platform::FileSystemEvents) { onSourceEvents(); }, kind);
    if (!m_source)
        Log::err(QStringLiteral("Failed to open file descriptor for %1, this notifier will not work.")
                     .arg(path()));
}

FSNotifier::~FSNotifier()
{
    Log::perf(QStringLiteral("deinit: FSNotifier @ %1").arg(path()));
}

int FSNotifier::fileDescriptor() const
{
    return m_source ? m_source->descriptor() : -1;
}

void FSNotifier::terminate()
{
    if (QThread::currentThread() == thread())
        cancelSource();
    else
        QMetaObject::invokeMethod(
            this, [this] { cancelSource(); }, Qt::QueuedConnection);
}

void FSNotifier::cancelSource()
{
    if (!m_source)
        return;
    m_source->cancel();
    m_source.reset();
}

void FSNotifier::suspend()
{
    m_suspended = true;
    Log::perf(QStringLiteral("FSNotifier for %1 has been suspended.").arg(path()));
}

void FSNotifier::resume()
{
    if (m_source)
        m_source->drain();
    m_suspended = false;
    Log::perf(QStringLiteral("FSNotifier for %1 has been resumed.").arg(path()));
}

void FSNotifier::onSourceEvents()
{
    if (m_suspended)
        return;
    // Hand over from the event loop, never from inside the source: the closure may well end this
    // notifier's life, and a call queued for a notifier that is gone is simply dropped.
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
}

void FSNotifier::deliver()
{
    if (m_suspended || !m_source)
        return;
    const OnChange onChange = m_onChange; // outlives this notifier if the closure destroys it
    if (onChange)
        onChange();
}
