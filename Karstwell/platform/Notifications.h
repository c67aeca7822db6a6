#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// Desktop notifications: the freedesktop notification service over D-Bus where a session bus
// has one, otherwise the tray icon's message (a function the status item installs).
namespace platform {

struct Notification
{
    QString identifier; // fresh for every request, so equal texts are still both delivered
    QString title;
    QString body;
};

class NotificationCenter
{
public:
    virtual ~NotificationCenter() = default;
    // Delivers at once. A failure is handed to onError (from any thread); nobody else hears of it.
    virtual void post(const Notification& notification, std::function<void(const QString& error)> onError) = 0;
};

// Speaks org.freedesktop.Notifications; falls back to the tray message when the service is absent.
class DesktopNotificationCenter : public NotificationCenter
{
public:
    void post(const Notification& notification, std::function<void(const QString& error)> onError) override;
};

// Keeps every notification instead of showing it.
class RecordingNotificationCenter : public NotificationCenter
{
public:
    void post(const Notification& notification, std::function<void(const QString& error)> onError) override;
    std::vector<Notification> posted;
    // When set, every post fails with this text.
    QString failWith;
};

// The centre in use: the desktop's, or in a test run a recording one, unless a test put its own.
std::shared_ptr<NotificationCenter> notificationCenter();
void setNotificationCenterForTesting(std::shared_ptr<NotificationCenter> center);

// Where notifications go when the desktop has no notification service (the tray icon's message).
void setTrayMessageFallback(std::function<void(const QString& title, const QString& body)> fallback);

} // namespace platform
