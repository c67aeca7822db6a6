/*
 * Registers global shortcuts with the system and carries each press to the handler of its hot key.
 * A HotKey takes an id from the center, grabs its combination under that id and stores a weak
 * pointer to itself there; a press comes back from the grabber as the id and is looked up again.
 * App owns the current hot key, replaces it through replaceHotkey() and answers a press by
 * clicking the status item.
 */
#include "app/HotKey.h"

#include "app/App.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/Log.h"
#include "core/settings/Preferences.h"
#include "menu/MainMenu.h"
#include "platform/GlobalKeyGrabber.h"

#include <QTimer>

// Each modifier adds its own bit, so the sum is a plain mask from 0 to 6912. Outside macOS, Meta
// with Shift gives 256 + 512 = 768, the value that Qt's Control with Shift gives on macOS, so a
// stored mask means the same on both.
quint32 KeyCombo::carbonModifiersFrom(Qt::KeyboardModifiers modifiers)
{
    // Qt names the macOS command key Control and the control key Meta.
#ifdef Q_OS_MACOS
    const bool command = modifiers & Qt::ControlModifier;
    const bool control = modifiers & Qt::MetaModifier;
#else
    const bool command = modifiers & Qt::MetaModifier;
    const bool control = modifiers & Qt::ControlModifier;
#endif
    quint32 mask = 0;
    if (command)
        mask += 256;
    if (modifiers & Qt::ShiftModifier)
        mask += 512;
    if (modifiers & Qt::AltModifier)
        mask += 2048;
    if (control)
        mask += 4096;
    return mask;
}

HotKey::HotKey(KeyCombo combo) : keyCombo(combo) {}

// Gives the combination back to the system and drops the center's entry. An id of 0 means that
// registration was never tried, so there is nothing to remove.
HotKey::~HotKey()
{
    if (m_registered)
        GlobalKeyGrabber::shared().release(m_carbonID);
    if (m_carbonID)
        GlobalHotKeyCenter::shared().remove(m_carbonID);
}

// A repeated call with the same value does nothing. After a resume the key may still be
// unregistered if the system refused it; isRegistered() tells.
void HotKey::setPaused(bool paused)
{
    if (paused == m_isPaused)
        return;
    m_isPaused = paused;
    if (paused)
        unregisterKey();
    else
        registerKey();
}

bool HotKey::registerKey()
{
    if (m_registered)
        return true;
    GlobalHotKeyCenter& center = GlobalHotKeyCenter::shared();
    // The id is taken once and kept through every later pause and resume. Ids start at 1, which
    // leaves 0 free to mean none.
    if (!m_carbonID)
        m_carbonID = center.takeNextID();
    // Connected before the grab, so that no press can arrive with nobody listening.
    center.listenTo(GlobalKeyGrabber::shared());
    const int status = GlobalKeyGrabber::shared().grab(m_carbonID, keyCombo.carbonKeyCode, keyCombo.carbonModifiers);
    if (status != GlobalKeyGrabber::ok) {
        if (status == GlobalKeyGrabber::unavailable)
            Log::warn(QStringLiteral("Global hot keys are not available on this display."));
        Log::err(QStringLiteral("Failed to register global hot key (OSStatus %1).").arg(status));
        return false;
    }
    m_registered = true;
    // Works only for a hot key owned by a shared_ptr; otherwise the stored pointer is empty and
    // presses of this id are dropped.
    center.store(m_carbonID, weak_from_this());
    return true;
}

// May be called at any time, even before registration: removing an id that the center does not
// hold changes nothing.
void HotKey::unregisterKey()
{
    if (m_registered) {
        GlobalKeyGrabber::shared().release(m_carbonID);
        m_registered = false;
    }
    GlobalHotKeyCenter::shared().remove(m_carbonID);
}

GlobalHotKeyCenter::GlobalHotKeyCenter() = default;

void GlobalHotKeyCenter::listenTo(GlobalKeyGrabber& grabber)
{
    // One connection per grabber, made with the first registration through it.
    if (m_grabber == &grabber)
        return;
    // Held in a QPointer, which turns null when the grabber is destroyed, so a successor gets a
    // connection of its own.
    m_grabber = &grabber;
    QObject::connect(&grabber, &GlobalKeyGrabber::pressed, qApp,
                     [](quint32 id) { GlobalHotKeyCenter::shared().handleHotKey(id); });
}

GlobalHotKeyCenter& GlobalHotKeyCenter::shared()
{
    // Never deleted, so a hot key destroyed late in the program's exit can still remove itself.
    static GlobalHotKeyCenter* center = new GlobalHotKeyCenter();
    return *center;
}

void GlobalHotKeyCenter::store(quint32 id, std::weak_ptr<HotKey> hotKey)
{
    std::scoped_lock lock(m_lock);
    m_registrations.insert(id, std::move(hotKey));
}

void GlobalHotKeyCenter::remove(quint32 id)
{
    std::scoped_lock lock(m_lock);
    m_registrations.remove(id);
}

bool GlobalHotKeyCenter::handleHotKey(quint32 id)
{
    // An unknown id and a hot key already destroyed both give null here. The strong pointer keeps
    // the hot key alive while its handler runs, even if the handler replaces it. The lock ends
    // before the call because a handler that registers or unregisters a key takes the same
    // non-recursive mutex.
    std::shared_ptr<HotKey> hotKey;
    {
        std::scoped_lock lock(m_lock);
        hotKey = m_registrations.value(id).lock();
    }
    if (!hotKey || hotKey->isPaused() || !hotKey->keyDownHandler)
        return false;
    hotKey->keyDownHandler();
    return true;
}

// ---- the application's hot key

bool App::replaceHotkey(std::shared_ptr<HotKey> next)
{
    // The old combination goes first, so the same combination can be taken again; on a refusal
    // the old one comes back.
    std::shared_ptr<HotKey> previous = std::exchange(shortcutHotkey, nullptr);
    if (previous)
        previous->unregisterKey();
    // A null argument means no shortcut is wanted: the old one is gone and that counts as success.
    if (!next)
        return true;
    if (next->registerKey()) {
        shortcutHotkey = std::move(next);
        return true;
    }
    if (previous) {
        // A paused hot key goes back unregistered; its next resume registers it.
        if (!previous->isPaused())
            previous->registerKey();
        shortcutHotkey = std::move(previous);
    } else {
        // Kept unregistered: the next resume after the status menu closes tries again.
        shortcutHotkey = std::move(next);
    }
    return false;
}

void App::loadGlobalHotkey()
{
    const std::optional<QString> stored =
        container->preferences ? container->preferences->cachedText(PreferenceName::globalHotkey) : std::nullopt;
    // Nothing stored leaves the current hot key as it is, whereas stored text that cannot be
    // parsed clears it below.
    if (!stored) {
        Log::info(QStringLiteral("No global hotkey was saved in preferences. None set."));
        return;
    }
    GlobalKeybindPreference preference;
    try {
        preference = GlobalKeybindPreference::fromJson(stored->toUtf8());
    } catch (...) {
        Log::err(QStringLiteral("No global hotkey loaded, could not be parsed!"));
        replaceHotkey(nullptr);
        return;
    }
    auto hotKey = std::make_shared<HotKey>(KeyCombo{preference.keyCode, preference.carbonFlags});
    hotKey->keyDownHandler = [] { App::shared().hotkeyPressed(); };
    replaceHotkey(hotKey);
}

void App::hotkeyPressed()
{
    // Posted to the event loop, so the key press handler returns before the menu is clicked.
    QTimer::singleShot(0, qApp, [] { MainMenu::shared().clickStatusItem(); });
}
