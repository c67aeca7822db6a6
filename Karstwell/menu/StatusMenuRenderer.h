#pragma once

#include "menu/StatusMenuModel.h"

#include <functional>

class Container;
class QMenu;

// Turns the status menu's model into menu rows. The plain renderer makes only ordinary rows, so
// a tray host that exports the menu over D-Bus shows all of it (the services grid and the limits
// become text rows there); the rich renderer hosts the services grid, the limits widget and
// the headers as widgets, for the menu that Qt draws itself.
namespace StatusMenuRenderer {

using Perform = std::function<void(const StatusMenuItem&)>;

// The height the menu may take: the free height of the screen under the pointer.
int availableHeight();

// Both menus stay one column: when the rows would not fit in `maxHeight` pixels, the longest
// sections are folded into submenus, one at a time, until they do (the version list last).
// The services grid shows the container's services.
void renderPlain(QMenu* menu, const StatusMenuModel& model, Container* container, const Perform& perform,
                 int maxHeight = availableHeight());
void renderRich(QMenu* menu, const StatusMenuModel& model, Container* container, const Perform& perform,
                int maxHeight = availableHeight());

// The items with the first `folds` sections folded into submenus, in the order they fold:
// a section is a header with the rows below it (it becomes a submenu titled as the header), or
// the version list (a submenu titled "mi_php_switch"); the longest section folds first, the
// version list only after every other. Answers the items unchanged when nothing is left to fold.
QList<StatusMenuItem> folded(const QList<StatusMenuItem>& items, int folds);
// How many sections `folded` can fold in these items.
int foldableSections(const QList<StatusMenuItem>& items);

} // namespace StatusMenuRenderer
