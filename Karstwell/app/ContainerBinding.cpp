#include "core/Container.h"

#include "core/settings/Preferences.h"
#include "domains/Favorites.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/RealPrivilegedCommandRunner.h"
#include "valet/Valet.h"
#include "windows/WarningManager.h"

// The program's composition root: core's own services first, then the real privileged runner
// and every subsystem, each given the container.
void Container::bind(bool coreOnly, bool trackCommands)
{
    bindCore(trackCommands);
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
