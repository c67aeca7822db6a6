#pragma once

#include "menu/StatusMenuModel.h"

#include <functional>

class QMenu;

// Turns the status menu's model into menu rows. The plain renderer makes only ordinary rows, so
// a tray host that exports the menu over D-Bus shows all of it (the services grid and the limits
// become text rows there); the rich renderer hosts the services grid, the limits widget and
// the headers as widgets, for the menu that Qt draws itself.
namespace StatusMenuRenderer {

using Perform = std::function<void(const StatusMenuItem&)>;

void renderPlain(QMenu* menu, const StatusMenuModel& model, const Perform& perform);
void renderRich(QMenu* menu, const StatusMenuModel& model, const Perform& perform);

} // namespace StatusMenuRenderer
