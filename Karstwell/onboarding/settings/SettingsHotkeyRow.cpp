/*
 * Records, shows and clears one global shortcut, and translates between Qt keys and the macOS
 * codes it is stored with. A click on the set button starts listening through an event filter on
 * the application; key presses in the row's window then go to handleKey, which cancels, ignores,
 * rejects or records them. A new shortcut goes to the installed replacer first and reaches the
 * preferences only once that accepts it. m_listening and m_keybind decide what the buttons show,
 * so code that changes either must end in refresh.
 */
#include "onboarding/settings/SettingsHotkeyRow.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {
GlobalShortcut::Replacer& replacerSlot()
{
    static GlobalShortcut::Replacer replacer;
    return replacer;
}

// Runs before the row exists, since its result is an argument to the SettingsRow constructor. The
// row later finds these three widgets by object name, so a name changed here must change there
// too, or findChild returns null and the row dereferences it.
QWidget* controls()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* set = new QPushButton(box);
    set->setObjectName(QStringLiteral("SettingsHotkeySet"));
    set->setMinimumWidth(146);
    auto* clear = new QPushButton(localized(QStringLiteral("prefs.shortcut_clear")), box);
    clear->setObjectName(QStringLiteral("SettingsHotkeyClear"));
    clear->setMinimumWidth(100);
    row->addWidget(set);
    row->addWidget(clear);
    auto* message = new QLabel(box);
    message->setObjectName(QStringLiteral("SettingsHotkeyMessage"));
    message->setStyleSheet(QStringLiteral("color: #c0392b;"));
    message->hide();
    row->addWidget(message);
    return box;
}
} // namespace

// Off macOS, Ctrl+Alt gives control and option, and the Meta key counts as command. displayText
// holds the reverse mapping, so the two must change together.
GlobalShortcut::Modifiers GlobalShortcut::Modifiers::from(Qt::KeyboardModifiers modifiers)
{
    Modifiers held;
    // Qt names the macOS command key Control and the control key Meta.
#ifdef Q_OS_MACOS
    held.command = modifiers & Qt::ControlModifier;
    held.control = modifiers & Qt::MetaModifier;
#else
    held.command = modifiers & Qt::MetaModifier;
    held.control = modifiers & Qt::ControlModifier;
#endif
    held.option = modifiers & Qt::AltModifier;
    held.shift = modifiers & Qt::ShiftModifier;
    return held;
}

quint32 GlobalShortcut::Modifiers::carbonFlags() const
{
    // The flags are separate bits, so adding them works like a bitwise or: command with shift
    // gives 256 + 512 = 768, control with option 4096 + 2048 = 6144.
    return (command ? 256 : 0) + (shift ? 512 : 0) + (option ? 2048 : 0) + (control ? 4096 : 0);
}

void GlobalShortcut::setReplacer(Replacer replacer)
{
    replacerSlot() = std::move(replacer);
}

bool GlobalShortcut::replace(const std::optional<GlobalKeybindPreference>& shortcut)
{
    // Calls a copy, so a replacer that calls setReplacer while running does not destroy itself.
    // With none installed the shortcut counts as accepted, and handleKey goes on to store it.
    if (Replacer replacer = replacerSlot())
        return replacer(shortcut);
    return true;
}

bool GlobalShortcut::isFunctionKey(int qtKey)
{
    return qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12;
}

std::optional<quint32> GlobalShortcut::virtualKeyCode(int qtKey)
{
    // Built once, on the first call. A missing key gives nullopt and not 0, because 0 is a real
    // code, that of the letter a.
    static const QHash<int, quint32> table = [] {
        QHash<int, quint32> t;
        // A letter's position in the string is its key code: a is 0, s is 1, v is 9. The question
        // mark fills place 10 so that b lands on 11; without it, b and the letters after it would
        // be off by one.
        const char* letters = "asdfhgzxcv?bqweryt";
        for (quint32 i = 0; letters[i]; ++i)
            if (letters[i] != '?')
                t.insert(Qt::Key_A + (letters[i] - 'a'), i);
        const QList<QPair<char, quint32>> rest = {
            {'1', 0x12}, {'2', 0x13}, {'3', 0x14}, {'4', 0x15}, {'6', 0x16}, {'5', 0x17}, {'9', 0x19},
            {'7', 0x1A}, {'8', 0x1C}, {'0', 0x1D}, {'o', 0x1F}, {'u', 0x20}, {'i', 0x22}, {'p', 0x23},
            {'l', 0x25}, {'j', 0x26}, {'k', 0x28}, {'n', 0x2D}, {'m', 0x2E}};
        for (const auto& [c, code] : rest)
            t.insert(c >= 'a' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0'), code);
        t.insert(Qt::Key_Space, 0x31);
        t.insert(Qt::Key_Escape, 0x35);
        // In order from F1 to F12, because the index is added to Key_F1: F5 has index 4 and gets
        // 0x60.
        const quint32 functionKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61,
                                        0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F};
        for (int n = 0; n < 12; ++n)
            t.insert(Qt::Key_F1 + n, functionKeys[n]);
        return t;
    }();
    if (const auto it = table.constFind(qtKey); it != table.constEnd())
        return *it;
    return std::nullopt;
}

// Tries letters, digits and function keys against virtualKeyCode until one gives the stored code,
// then lets QKeySequence write the combination. Off macOS, code 0x2E with control and option is
// found as Key_M and reads Ctrl+Alt+M. A code outside these candidates, such as 0x31 for Space,
// falls back to the preference's own description.
QString GlobalShortcut::displayText(const GlobalKeybindPreference& shortcut)
{
    // The Qt key behind the stored key code.
    int key = 0;
    QList<int> candidates;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        candidates << k;
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        candidates << k;
    for (int k = Qt::Key_F1; k <= Qt::Key_F12; ++k)
        candidates << k;
    for (int k : candidates)
        if (virtualKeyCode(k) == shortcut.keyCode) {
            key = k;
            break;
        }
    if (!key)
        return shortcut.description();
    Qt::KeyboardModifiers modifiers;
#ifdef Q_OS_MACOS
    if (shortcut.command)
        modifiers |= Qt::ControlModifier;
    if (shortcut.control)
        modifiers |= Qt::MetaModifier;
#else
    if (shortcut.control)
        modifiers |= Qt::ControlModifier;
    if (shortcut.command)
        modifiers |= Qt::MetaModifier;
#endif
    if (shortcut.option)
        modifiers |= Qt::AltModifier;
    if (shortcut.shift)
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::NativeText);
}

QString GlobalShortcut::modifierNames()
{
#ifdef Q_OS_MACOS
    return localized(QStringLiteral("prefs.shortcut_modifiers.mac"));
#else
    return localized(QStringLiteral("prefs.shortcut_modifiers.other"));
#endif
}

SettingsHotkeyRow::SettingsHotkeyRow(QWidget* parent)
    : SettingsRow(QStringLiteral("prefs.global_shortcut"),
                  localized(QStringLiteral("prefs.shortcut_desc")).arg(GlobalShortcut::modifierNames()), controls(),
                  parent)
{
    // The base constructor has already made the controls children of this row, so findChild
    // reaches them. The pointers must be set before loadKeybind, whose refresh writes to both
    // buttons.
    m_set = findChild<QPushButton*>(QStringLiteral("SettingsHotkeySet"));
    m_clear = findChild<QPushButton*>(QStringLiteral("SettingsHotkeyClear"));
    m_message = findChild<QLabel*>(QStringLiteral("SettingsHotkeyMessage"));
    connect(m_set, &QPushButton::clicked, this, &SettingsHotkeyRow::startListening);
    connect(m_clear, &QPushButton::clicked, this, &SettingsHotkeyRow::clearKeybind);
    loadKeybind();
}

void SettingsHotkeyRow::loadKeybind()
{
    // Cleared first, so an absent preference, or text that makes fromJson throw, leaves no
    // shortcut instead of an earlier one.
    m_keybind.reset();
    const std::optional<QString> stored =
        ProgramState::shared().container->preferences->cachedText(PreferenceName::globalHotkey);
    if (stored) {
        try {
            m_keybind = GlobalKeybindPreference::fromJson(stored->toUtf8());
        } catch (...) {
        }
    }
    refresh();
}

QString SettingsHotkeyRow::buttonText() const
{
    if (m_listening)
        return localized(QStringLiteral("prefs.shortcut_listening"));
    return m_keybind ? GlobalShortcut::displayText(*m_keybind) : localized(QStringLiteral("prefs.shortcut_set"));
}

void SettingsHotkeyRow::refresh()
{
    m_set->setText(buttonText());
    // Enabled while listening even with no shortcut set, so a click on it can also end listening.
    m_clear->setEnabled(m_keybind.has_value() || m_listening);
}

void SettingsHotkeyRow::showMessage(const QString& key)
{
    m_message->setText(localized(key));
    m_message->setVisible(!key.isEmpty());
}

void SettingsHotkeyRow::startListening()
{
    if (m_listening)
        return;
    // Looked up now and not in the constructor, because the row can be built without a parent and
    // placed in a window later.
    m_window = window();
    if (!m_window)
        return;
    showMessage(QString());
    m_listening = true;
    // Keys pressed anywhere in the settings window come here while listening.
    qApp->installEventFilter(this);
    refresh();
}

void SettingsHotkeyRow::stopListening()
{
    if (m_listening)
        qApp->removeEventFilter(this);
    m_listening = false;
    refresh();
}

// stopListening refreshes while m_keybind still holds the old shortcut, which is why a second
// refresh follows the reset.
void SettingsHotkeyRow::clearKeybind()
{
    stopListening();
    GlobalShortcut::replace(std::nullopt);
    Preferences::update(PreferenceName::globalHotkey, QVariant(), false);
    m_keybind.reset();
    showMessage(QString());
    refresh();
}

// Outcomes ignored and needsModifier leave listening on for another try; cancelled, refused and
// recorded end it. Empty characters are accepted only for function keys.
SettingsHotkeyRow::KeyOutcome SettingsHotkeyRow::handleKey(int qtKey, Qt::KeyboardModifiers modifiers,
                                                           const QString& characters)
{
    if (qtKey == Qt::Key_Escape || qtKey == Qt::Key_Space) {
        Log::info(QStringLiteral("A blacklisted key was pressed, canceling listen!"));
        stopListening();
        return KeyOutcome::cancelled;
    }
    const std::optional<quint32> keyCode = GlobalShortcut::virtualKeyCode(qtKey);
    if (!keyCode || (characters.isEmpty() && !GlobalShortcut::isFunctionKey(qtKey)))
        return KeyOutcome::ignored; // a modifier alone, or a key without a code: keep listening
    const GlobalShortcut::Modifiers held = GlobalShortcut::Modifiers::from(modifiers);
    const bool command = held.command, control = held.control, option = held.option, shift = held.shift;
    // A bare letter would be taken from every application.
    if (!command && !control && !option && !GlobalShortcut::isFunctionKey(qtKey)) {
        // Shift does not count as a modifier here: Shift+M ends in this branch, while F5 alone
        // goes on to be recorded.
        showMessage(localized(QStringLiteral("prefs.shortcut_needs_modifier")).arg(GlobalShortcut::modifierNames()));
        return KeyOutcome::needsModifier;
    }
    GlobalKeybindPreference preference;
    preference.function = GlobalShortcut::isFunctionKey(qtKey);
    preference.control = control;
    preference.command = command;
    preference.shift = shift;
    preference.option = option;
    preference.capsLock = false;
    preference.carbonFlags = held.carbonFlags();
    preference.characters =
        characters.isEmpty() ? std::nullopt : std::optional<QString>(characters.toLower());
    preference.keyCode = *keyCode;
    // Ends listening before the replacer runs, so the filter is gone whatever the answer.
    // m_keybind is still the old shortcut, so the button already shows the right text if the new
    // one is refused.
    stopListening();
    if (!GlobalShortcut::replace(preference)) {
        // The old shortcut is back in place (the program restores it); nothing is stored.
        showMessage(QStringLiteral("prefs.shortcut_refused"));
        return KeyOutcome::refused;
    }
    Preferences::update(PreferenceName::globalHotkey, preference.toJsonText(), false);
    m_keybind = preference;
    showMessage(QString());
    refresh();
    return KeyOutcome::recorded;
}

bool SettingsHotkeyRow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_listening && event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && m_window && widget->window() == m_window) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                QString characters;
                // Letter and digit keys have the values of their upper-case ASCII characters, so
                // Key_M, 0x4D, becomes m. For other keys the characters stay empty, and handleKey
                // then lets only function keys through.
                const int k = key->key();
                if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
                    characters = QChar(k).toLower();
                handleKey(k, key->modifiers(), characters);
            }
            // Swallowed even when handleKey ignores the key or it is an auto-repeat, so typing
            // while listening does not press buttons or move the focus.
            return true;
        }
    }
    return SettingsRow::eventFilter(watched, event);
}

void SettingsHotkeyRow::hideEvent(QHideEvent* event)
{
    // The old shortcut was never taken away, so leaving only ends listening.
    stopListening();
    SettingsRow::hideEvent(event);
}
