#include "core/Container.h"

#include "core/process/CommandTracker.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/process/RealCommand.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealShell.h"
#include "core/web/RealWebApi.h"
#include "core/process/TrackedCommand.h"
#include "core/process/TrackedShell.h"
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "valet/Valet.h"
#include "windows/WarningManager.h"

#include <QtGlobal>

Container::Container(std::optional<QString> architecture, std::optional<QString> shell)
    : systemContext(std::move(architecture), std::move(shell))
{
}

Container::~Container() = default;

void Container::bind(bool coreOnly, bool trackCommands)
{
    if (bound)
        qFatal("You cannot call `bind` on a Container more than once.");

    filesystem = std::make_shared<RealFileSystem>(this);
    paths = std::make_shared<Paths>(this);
    commandTracker = std::make_shared<CommandTracker>(200);
    auto realShell = std::make_shared<RealShell>(paths->binPath(), systemContext.shell.resolved);
    auto realCommand = std::make_shared<RealCommand>();
    if (trackCommands) {
        shell = std::make_shared<TrackedShell>(realShell, commandTracker);
        command = std::make_shared<TrackedCommand>(realCommand, commandTracker);
    } else {
        shell = realShell;
        command = realCommand;
    }
    webApi = std::make_shared<RealWebApi>(this);
    privilegedCommandRunner = std::make_shared<RealPrivilegedCommandRunner>();

    if (!coreOnly) {
        preferences = std::make_shared<Preferences>(this);
        valet = std::make_shared<Valet>(this);
        phpEnvs = std::make_shared<PhpEnvironments>(this);
        favorites = std::make_shared<Favorites>();
        warningManager = std::make_shared<WarningManager>(this, false);
    }
    bound = true;
}
