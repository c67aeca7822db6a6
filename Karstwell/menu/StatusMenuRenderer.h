#pragma once

#include "menu/StatusMenuModel.h"

#include <functional>

class Container;
class QMenu;
class ServicesManager;

// Turns the status menu's model into menu rows. The plain renderer makes only ordinary rows, so
// a tray host that exports the menu over D-Bus shows all of it (the services grid and the limits
// become text rows there); the rich renderer hosts the services grid, the limits widget and
// the headers as widgets, for the menu that Qt draws itself.
namespace StatusMenuRenderer {

using Perform = std::function<void(const StatusMenuItem&)>;

// The height the menu may take: the free height of the screen under the pointer.
int availableHeight();

// Both menus stay one column: when the rows would not fit in `maxHeight` pixels, the longest
// sections are folded into submenus (the version list last), as few as make them fit. How many
// is decided before the rows are made, from the heights the menu gives each kind of row (measured
// once per look of the menu) and the widgets' own heights, so each rendering makes its rows once.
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
// How many sections the rendering folds for the model to fit in `maxHeight` in this menu.
int foldsToFit(QMenu* menu, const StatusMenuModel& model, Container* container, bool rich, int maxHeight);

// The plain menu's two services rows (the services and their summary), written again from the
// manager's services in place; a menu without them is left alone.
void refreshServicesRows(QMenu* menu, ServicesManager& manager);

} // namespace StatusMenuRenderer
