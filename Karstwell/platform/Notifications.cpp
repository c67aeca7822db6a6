/*
 * Delivers notifications through one shared centre, which notificationCenter() picks from the run
 * policy on first use and then keeps. The desktop centre sends an asynchronous D-Bus call when the
 * service is registered and otherwise hands title and body to the tray function; the recording
 * centre stores the notification or fails on request. centerLock guards both the centre and the
 * tray function.
 */
#include "platform/Notifications.h"

#include "platform/RunPolicy.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <mutex>

namespace platform {

namespace {
std::mutex centerLock;
std::shared_ptr<NotificationCenter>& centerSlot()
{
    static std::shared_ptr<NotificationCenter> slot;
    return slot;
}
std::function<void(const QString&, const QString&)>& fallbackSlot()
{
    static std::function<void(const QString&, const QString&)> slot;
    return slot;
}

const QString service = QStringLiteral("org.freedesktop.Notifications");

void showInTray(const Notification& notification, const std::function<void(const QString&)>& onError)
{
    // Copied under the lock but called after it is released: the mutex is not recursive, so a
    // fallback that came back to notificationCenter() or setTrayMessageFallback() would otherwise
    // deadlock.
    std::function<void(const QString&, const QString&)> fallback;
    {
        std::scoped_lock lock(centerLock);
        fallback = fallbackSlot();
    }
    if (fallback)
        fallback(notification.title, notification.body);
    else if (onError)
        onError(QStringLiteral("No notification service and no tray icon to show the notification."));
}
} // namespace

void DesktopNotificationCenter::post(const Notification& notification,
                                     std::function<void(const QString& error)> onError)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking whether the name is registered waits for the bus to answer, unlike the Notify call
    // below.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) {
        showInTray(notification, onError);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    // The order and types are fixed by the Notify signature, hence the unsigned 0u: it replaces no
    // earlier notification. The empty values mean no icon, actions or hints, and -1 leaves the
    // display time to the service.
    call << QStringLiteral("Karstwell") << 0u << QString() << notification.title << notification.body
         << QStringList() << QVariantMap() << -1;
    // The watcher has no parent, so the handler must delete it, and with deleteLater() because it
    // runs inside the watcher's own signal. onError is captured by value since post() has returned
    // by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [onError](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError() && onError)
            onError(reply.error().message());
        w->deleteLater();
    });
}

void RecordingNotificationCenter::post(const Notification& notification,
                                       std::function<void(const QString& error)> onError)
{
    if (!failWith.isEmpty()) {
        if (onError)
            onError(failWith);
        return;
    }
    posted.push_back(notification);
}

std::shared_ptr<NotificationCenter> notificationCenter()
{
    std::scoped_lock lock(centerLock);
    std::shared_ptr<NotificationCenter>& slot = centerSlot();
    if (!slot) {
        // The policy counts only while the slot is empty, so setRunPolicy() has to come before the
        // first call. Setting a null centre makes the next call choose again.
        if (!runPolicy().postsDesktopNotifications)
            slot = std::make_shared<RecordingNotificationCenter>();
        else
            slot = std::make_shared<DesktopNotificationCenter>();
    }
    return slot;
}

void setNotificationCenterForTesting(std::shared_ptr<NotificationCenter> center)
{
    std::scoped_lock lock(centerLock);
    centerSlot() = std::move(center);
}

void setTrayMessageFallback(std::function<void(const QString& title, const QString& body)> fallback)
{
    std::scoped_lock lock(centerLock);
    fallbackSlot() = std::move(fallback);
}

} // namespace platform
