#pragma once

#include <QObject>

class QMenu;

// Keeps an open menu open when Alt is pressed while the menu offers items on Alt and a key (the
// status menu's extensions on Alt+1 … Alt+8). Qt's menu takes a lone Alt press for leaving the
// menu, as Escape does, so the digit that follows would find it closed. The key equivalents
// themselves are MenuKeyEquivalents' work.
class MenuAltKey : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application, once.
    static void install();
    // Whether the menu or one of its submenus has an enabled, visible item whose key uses Alt.
    static bool offersAltKeys(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
