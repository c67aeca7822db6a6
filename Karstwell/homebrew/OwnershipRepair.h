#pragma once

#include <QString>
#include <QStringList>

class Container;

// The root step of the ownership repairs: the line that gives folders below Homebrew's Cellar to
// the user. Root runs the ownership helper (platform::ownershipHelper), which reaches every folder
// from "/" without following a link and changes nothing outside the Cellar, so that no link or
// folder swapped after the line was checked can lead it elsewhere.
namespace OwnershipRepair {

// The helper's line for the folders, given to the user (PrivilegedCommandRunner::owner()) and the
// group its files carry. On this computer the Cellar and every folder are resolved first, and the
// line is refused (PrivilegedLineRefused, naming the folder and where it leads) when a folder
// resolves outside the Cellar, or the Cellar is not a folder of the user's that only the user can
// write to. On a described machine the paths are the machine's, as written.
QString line(Container* container, const QStringList& folders);

} // namespace OwnershipRepair
