#pragma once

#include "ui/KSWindowController.h"

#include <QList>
#include <QRect>
#include <functional>
#include <optional>

class QTabWidget;

// The settings window: four tabs of rows. It also owns the language change, which closes every
// window and builds the settings window and the restorable windows that were open again, so
// that their texts appear in the new language, each at its former frame.
class PreferencesWindowController : public KSWindowController
{
    Q_OBJECT
public:
    struct SettingsTab
    {
        std::function<QWidget*()> content;
        QString label;
        QString icon;
    };
    struct WindowSnapshot
    {
        QString name;
        std::optional<QRect> frame;
        // A snapshot of a restorable window, nothing for any other name.
        static std::optional<WindowSnapshot> make(const QString& name);
    };
    // How a restorable window is opened again and found.
    struct Restorable
    {
        QString name;
        std::function<void()> reopen;
        std::function<QWidget*()> window;
    };

    static void show();
    static PreferencesWindowController* create();
    static QList<SettingsTab> settingsTabs();

    // The language picker's action; queued, and deferred while an operation or the wizard runs.
    static void reopenWindowsAfterLanguageChange();
    static QList<WindowSnapshot> snapshotOpenWindows();
    static void restoreWindows(const QList<WindowSnapshot>& snapshots);
    // The restorable windows in their order; the program adds the windows of the layers above.
    static QList<Restorable>& restorables();
    static void addRestorable(Restorable restorable);
    // Whether something runs that a rebuilt window would cut off.
    static std::function<bool()>& isBusy();

    QString windowName() const override { return QStringLiteral("Preferences"); }
    QTabWidget* tabs() const { return m_tabs; }

private:
    static void rebuildNow();
    QTabWidget* m_tabs = nullptr;
};
