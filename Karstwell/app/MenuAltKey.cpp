/*
 * Decides, as an application-wide event filter, whether an Alt key event reaches an open menu. An
 * Alt press or release sent to a visible menu is followed up to the outermost visible menu, whose
 * items are searched recursively; the event is swallowed only if one of them offers a shortcut
 * with Alt.
 */
#include "app/MenuAltKey.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

void MenuAltKey::install()
{
    static MenuAltKey* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new MenuAltKey(qApp);
    qApp->installEventFilter(filter);
}

bool MenuAltKey::offersAltKeys(QMenu* menu)
{
    if (!menu)
        return false;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || !action->isEnabled() || action->isSeparator())
            continue;
        if (QMenu* submenu = action->menu()) {
            if (offersAltKeys(submenu))
                return true;
            continue;
        }
        // Only the first key combination of a shortcut counts; the empty test comes first because
        // key[0] needs one.
        const QKeySequence key = action->shortcut();
        if (!key.isEmpty() && key[0].keyboardModifiers().testFlag(Qt::AltModifier))
            return true;
    }
    return false;
}

bool MenuAltKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || !menu->isVisible())
        return false;
    // The outermost open menu holds every item the user sees.
    QMenu* root = menu;
    while (auto* parent = qobject_cast<QMenu*>(root->parentWidget())) {
        if (!parent->isVisible())
            break;
        root = parent;
    }
    return offersAltKeys(root);
}
