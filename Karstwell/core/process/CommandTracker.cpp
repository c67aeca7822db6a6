#include "core/process/CommandTracker.h"

#include <QDateTime>
#include <QMetaObject>

CommandTracker::CommandTracker(int limit, QObject* parent) : QObject(parent), limit(limit) {}

QUuid CommandTracker::start(const QString& command, const QUuid& id)
{
    // In UTC: only spans are read from these, and the local time would read the time zone each time.
    m_commands.append(LoggedCommand{id, command, QDateTime::currentDateTimeUtc(), std::nullopt});
    if (m_commands.size() > limit)
        m_commands.remove(0, m_commands.size() - limit);
    Q_EMIT commandsChanged();
    return id;
}

void CommandTracker::complete(const QUuid& id)
{
    for (LoggedCommand& record : m_commands) {
        if (record.id == id) {
            record.completedAt = QDateTime::currentDateTimeUtc();
            Q_EMIT commandsChanged();
            return;
        }
    }
}

// Both go through this object's event queue, so a completion never overtakes its own start and
// a record never outlives the tracker (Qt drops queued calls of a destroyed context).
QUuid CommandTracker::queueStart(const QString& command)
{
    const QUuid id = QUuid::createUuid();
    QMetaObject::invokeMethod(
        this, [this, command, id] { start(command, id); }, Qt::QueuedConnection);
    return id;
}

void CommandTracker::queueCompletion(const QUuid& id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { complete(id); }, Qt::QueuedConnection);
}
