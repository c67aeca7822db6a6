#pragma once

#include "core/settings/Preferences.h"
#include "onboarding/settings/SettingsRows.h"

#include <QPointer>
#include <functional>
#include <optional>

class QPushButton;
class QKeyEvent;
class QLabel;

// The global shortcut the program registers with the system. The program installs how a shortcut
// is registered (its hot key); the answer tells whether the system accepted it.
namespace GlobalShortcut {
// The held modifier keys in the macOS sense.
struct Modifiers
{
    bool command = false;
    bool control = false;
    bool option = false;
    bool shift = false;
    static Modifiers from(Qt::KeyboardModifiers modifiers);
    // The stored mask: command 256, shift 512, option 2048, control 4096.
    quint32 carbonFlags() const;
};
using Replacer = std::function<bool(std::optional<GlobalKeybindPreference> shortcut)>;
void setReplacer(Replacer replacer);
// Registers the shortcut in place of the current one (none clears it). False when refused.
bool replace(const std::optional<GlobalKeybindPreference>& shortcut);
// The macOS virtual key code of a Qt key, when the key has one.
std::optional<quint32> virtualKeyCode(int qtKey);
bool isFunctionKey(int qtKey);
// The shortcut as this desktop's menus write key combinations ("Ctrl+Alt+Meta+M", "F5").
QString displayText(const GlobalKeybindPreference& shortcut);
// The modifier keys a shortcut may use, named as this desktop names them ("Ctrl, Alt or Meta";
// the symbols on macOS), for the row's help texts.
QString modifierNames();
} // namespace GlobalShortcut

// Records the next key pressed in the settings window as the global shortcut. The old shortcut
// stays until a new one is recorded; a key needs command, control or option, unless it is a
// function key; a shortcut the system refuses is reported and the old one is kept.
class SettingsHotkeyRow : public SettingsRow
{
    Q_OBJECT
public:
    explicit SettingsHotkeyRow(QWidget* parent = nullptr);

    enum class KeyOutcome
    {
        cancelled,
        ignored,
        needsModifier,
        refused,
        recorded
    };

    void loadKeybind();
    void startListening();
    void clearKeybind();
    void stopListening();
    // A key pressed while listening.
    KeyOutcome handleKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& characters);
    QString buttonText() const;

    const std::optional<GlobalKeybindPreference>& keybind() const { return m_keybind; }
    bool listening() const { return m_listening; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* messageLabel() const { return m_message; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showMessage(const QString& key);

    std::optional<GlobalKeybindPreference> m_keybind;
    bool m_listening = false;
    QPointer<QWidget> m_window;
    QPushButton* m_set = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_message = nullptr;
};
