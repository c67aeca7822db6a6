#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QDBusServiceWatcher;
class QTimer;

namespace platform {

// Waits for a system tray that was not there when the program started (a panel that starts
// later, a tray restarted). It asks `available` (whether an icon can dock now) every so often and
// at once when a StatusNotifier watcher appears on the session bus; when the answer turns true
// it reports `trayAppeared`. When no tray came within the patience it says so once, in the log
// and with `trayMissing`, and keeps waiting.
class TrayWatch : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::function<bool()> available;
        QDBusConnection bus = QDBusConnection::sessionBus();
        std::chrono::milliseconds poll{2000};
        std::chrono::milliseconds patience{30000};
    };

    explicit TrayWatch(Options options, QObject* parent = nullptr);
    ~TrayWatch() override;

    bool isAvailable() const { return m_available; }
    bool hasReportedMissing() const { return m_reportedMissing; }

    // What the log says when no tray came.
    static QString missingMessage();
    // The names a StatusNotifier tray host registers on the session bus.
    static const QStringList& watcherNames();

Q_SIGNALS:
    void trayAppeared();
    void trayMissing();

private:
    void check();

    Options m_options;
    bool m_available = false;
    bool m_reportedMissing = false;
    QTimer* m_poll = nullptr;
    QTimer* m_patience = nullptr;
    QDBusServiceWatcher* m_busWatch = nullptr;
};

} // namespace platform
