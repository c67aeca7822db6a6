#pragma once

#include "KwNetwork/HttpTransport.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

// A new HTTP transport from the network module. The module is used where the process already
// holds it (a program linked with it), else loaded on first use from beside the program: the
// program's folder, then the library folder of its installation. Null when neither has it; the
// reason is given to the platform log once.
std::unique_ptr<kwnetwork::HttpTransport> makeHttpTransport();

// Where the module is looked for, in order, for a program in `programFolder`.
QStringList networkModulePlaces(const QString& programFolder);

// Loads the module at `path` and makes a transport of it; null, with the reason in `error`.
std::unique_ptr<kwnetwork::HttpTransport> loadHttpTransport(const QString& path, QString* error = nullptr);

} // namespace platform
