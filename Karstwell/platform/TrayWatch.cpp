/*
 * Follows whether a tray is there by polling while it is absent and by listening to the session
 * bus. Timer ticks and bus signals all lead to check(), which compares a fresh answer with
 * m_available and acts only on a change. Once a tray is there the polling stops, so its loss is
 * noticed through the bus signals.
 */
#include "platform/TrayWatch.h"

#include "platform/PlatformLog.h"

#include <QDBusServiceWatcher>
#include <QTimer>

namespace platform {

TrayWatch::TrayWatch(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // Set directly, not through check(), so a tray present from the start emits no trayAppeared;
    // isAvailable() tells of it. An empty `available` counts as no tray.
    m_available = m_options.available && m_options.available();
    m_poll = new QTimer(this);
    m_poll->setInterval(m_options.poll);
    connect(m_poll, &QTimer::timeout, this, &TrayWatch::check);
    m_patience = new QTimer(this);
    m_patience->setSingleShot(true);
    m_patience->setInterval(m_options.patience);
    connect(m_patience, &QTimer::timeout, this, [this] {
        if (m_available || m_reportedMissing)
            return;
        m_reportedMissing = true;
        warn(missingMessage());
        Q_EMIT trayMissing();
    });
    if (m_options.bus.isConnected()) {
        m_busWatch = new QDBusServiceWatcher(this);
        m_busWatch->setConnection(m_options.bus);
        m_busWatch->setWatchedServices(watcherNames());
        m_busWatch->setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                                 QDBusServiceWatcher::WatchForUnregistration);
        // The host registers before it is ready to take icons: ask on the next turns too.
        connect(m_busWatch, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            check();
            QTimer::singleShot(250, this, &TrayWatch::check);
        });
        connect(m_busWatch, &QDBusServiceWatcher::serviceUnregistered, this, &TrayWatch::check);
    }
    if (!m_available) {
        m_poll->start();
        m_patience->start();
    }
}

TrayWatch::~TrayWatch() = default;

QString TrayWatch::missingMessage()
{
    return QStringLiteral(
        "No system tray has appeared, so Karstwell's icon cannot be shown. It will show as soon as a tray "
        "(a panel with a system tray or StatusNotifier area) starts; until then the global shortcut opens "
        "the menu.");
}

const QStringList& TrayWatch::watcherNames()
{
    static const QStringList names{QStringLiteral("org.kde.StatusNotifierWatcher"),
                                   QStringLiteral("org.freedesktop.StatusNotifierWatcher")};
    return names;
}

void TrayWatch::check()
{
    const bool now = m_options.available && m_options.available();
    // Overlapping triggers end here: if the check at registration finds no tray and the one 250 ms
    // later does, trayAppeared is emitted once.
    if (now == m_available)
        return;
    // Stored before the signal goes out, so a slot that asks isAvailable() gets the new answer.
    m_available = now;
    if (!now) {
        // The tray went (a panel restarting): wait for the next one.
        m_poll->start();
        // The patience timer is not started again, so losing a tray later never leads to
        // trayMissing.
        return;
    }
    m_poll->stop();
    m_patience->stop();
    Q_EMIT trayAppeared();
}

} // namespace platform
