#pragma once

#include <QString>
#include <functional>

// How the platform layer reports what it cannot say through a return value. It knows nothing of
// the program's log: the program installs a hook at start-up; until then a warning goes to
// Qt's own message handler.
namespace platform {

using WarningHook = std::function<void(const QString& message)>;

void setWarningHook(WarningHook hook);
void warn(const QString& message);

} // namespace platform
