#pragma once

#include "platform/GlobalKeyGrabber.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

// A key and its modifiers in the stored (macOS) form.
struct KeyCombo
{
    quint32 carbonKeyCode = 0;
    quint32 carbonModifiers = 0;
    bool operator==(const KeyCombo&) const = default;

    // The mask for held modifier keys: command 256, shift 512, option 2048, control 4096; caps
    // lock, function and any other key add nothing.
    static quint32 carbonModifiersFrom(Qt::KeyboardModifiers modifiers);
};

// One global shortcut. Registering hands it to the system through the key grabber; pausing takes
// it back so that the keystroke reaches the open status menu.
class HotKey : public std::enable_shared_from_this<HotKey>
{
public:
    explicit HotKey(KeyCombo combo);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    const KeyCombo keyCombo;
    std::function<void()> keyDownHandler;

    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused);
    bool isRegistered() const { return m_registered; }
    quint32 carbonID() const { return m_carbonID; }

    // Registers with the system; nothing happens when already registered. False when the
    // system refused (logged).
    bool registerKey();
    void unregisterKey();

private:
    bool m_isPaused = false;
    bool m_registered = false;
    quint32 m_carbonID = 0;
};

// Dispatches presses of the registered shortcuts to their hot keys. It never keeps one alive.
class GlobalHotKeyCenter
{
public:
    static GlobalHotKeyCenter& shared();

    // True when an action ran.
    bool handleHotKey(quint32 id);

private:
    friend class HotKey;
    GlobalHotKeyCenter();
    void listenTo(GlobalKeyGrabber& grabber);
    quint32 takeNextID() { return ++m_nextID; }
    void store(quint32 id, std::weak_ptr<HotKey> hotKey);
    void remove(quint32 id);

    std::mutex m_lock;
    QMap<quint32, std::weak_ptr<HotKey>> m_registrations;
    quint32 m_nextID = 0;
    QPointer<GlobalKeyGrabber> m_grabber;
};
