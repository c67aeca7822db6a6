/*
 * Runs menu items from the keyboard by way of one event filter on the application. A key press
 * sent to a visible menu is turned into a key sequence, which is looked up first from the
 * outermost visible menu and then from the menu that received it. A match closes the menus,
 * triggers the item and consumes the event; any other key goes on to Qt's own menu handling.
 */
#include "app/MenuKeyEquivalents.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

void MenuKeyEquivalents::install()
{
    static MenuKeyEquivalents* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new MenuKeyEquivalents(qApp);
    qApp->installEventFilter(filter);
}

QKeySequence MenuKeyEquivalents::sequenceOf(const QKeyEvent& event)
{
    const int key = event.key();
    // A modifier on its own gives an empty sequence, for which match finds nothing.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
        key == Qt::Key_Meta)
        return {};
    // Dropping the keypad flag lets 1 on the number pad match a shortcut on plain 1.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

QAction* MenuKeyEquivalents::match(QMenu* menu, const QKeySequence& key)
{
    if (!menu || key.isEmpty())
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || !action->isEnabled() || action->isSeparator())
            continue;
        if (QMenu* submenu = action->menu()) {
            if (QAction* inner = match(submenu, key))
                return inner;
            continue;
        }
        if (!action->shortcut().isEmpty() && action->shortcut().matches(key) == QKeySequence::ExactMatch)
            return action;
    }
    return nullptr;
}

bool MenuKeyEquivalents::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || !menu->isVisible())
        return false;
    const QKeySequence key = sequenceOf(*static_cast<QKeyEvent*>(event));
    // The outermost open menu holds every item the user sees.
    QMenu* root = menu;
    while (auto* parent = qobject_cast<QMenu*>(root->parentWidget())) {
        if (!parent->isVisible())
            break;
        root = parent;
    }
    QAction* action = match(root, key);
    if (!action && root != menu)
        action = match(menu, key);
    if (!action)
        return false;
    // The menus close first, as a click on the item closes them, then the item runs at once: an
    // item's menu may be made anew once it has closed.
    const QPointer<QAction> target(action);
    menu->hide();
    root->hide();
    // The guarded pointer turns null if hiding deletes the item, so trigger is not called on a
    // deleted one.
    if (target)
        target->trigger();
    return true;
}
