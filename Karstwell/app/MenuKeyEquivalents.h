#pragma once

#include <QKeySequence>
#include <QObject>

class QAction;
class QKeyEvent;
class QMenu;

// Makes the key equivalents a menu shows work while that menu is open: Qt only honours an item's
// shortcut while a window that holds the item is active, and an open pop-up menu (the status menu,
// a context menu) is not such a window. A key that matches an enabled item of the open menu or of
// its submenus closes the menus and triggers the item.
class MenuKeyEquivalents : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application, once.
    static void install();
    // The enabled, visible item of the menu (or its submenus) whose shortcut is the key; none else.
    static QAction* match(QMenu* menu, const QKeySequence& key);
    static QKeySequence sequenceOf(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
