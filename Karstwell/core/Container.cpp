/*
 * Creates the core services in the order they depend on each other and keeps them in the
 * container's shared pointers. Callers reach the shell and the command runner through the same two
 * members whether or not commands are tracked.
 */
#include "core/Container.h"

#include "core/process/CommandTracker.h"
#include "core/files/Paths.h"
#include "core/process/RealCommand.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealShell.h"
#include "core/web/RealWebApi.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"

#include <QtGlobal>

Container::Container(std::optional<QString> architecture, std::optional<QString> shell)
    : systemContext(std::move(architecture), std::move(shell))
{
}

Container::~Container() = default;

void Container::bindCore(bool trackCommands)
{
    if (bound)
        qFatal("You cannot call `bind` on a Container more than once.");

    filesystem = std::make_shared<RealFileSystem>(this);
    paths = std::make_shared<Paths>(this);
    commandTracker = std::make_shared<CommandTracker>(200);
    // Needs paths, which is why that is made first.
    auto realShell = std::make_shared<RealShell>(paths->binPath(), systemContext.shell.resolved);
    auto realCommand = std::make_shared<RealCommand>();
    // The tracked versions wrap the real ones and share one tracker, so shell runs and direct
    // commands are recorded together.
    if (trackCommands) {
        shell = std::make_shared<TrackedShell>(realShell, commandTracker);
        command = std::make_shared<TrackedCommand>(realCommand, commandTracker);
    } else {
        shell = realShell;
        command = realCommand;
    }
    webApi = std::make_shared<RealWebApi>(this);
}
