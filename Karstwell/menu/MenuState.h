#pragma once

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

#include <QString>
#include <optional>

// Small readings of the state that the parts of the status menu share.
namespace menustate {

// The English (or chosen language's) text of a key.
inline QString textOf(const char* key)
{
    return localized(QString::fromLatin1(key));
}

// The linked version as major.minor; none without a linked, readable PHP.
inline std::optional<QString> activeMajorMinor(Container* container)
{
    if (!container || !container->phpEnvs)
        return std::nullopt;
    const auto& install = container->phpEnvs->currentInstall();
    if (!install || !install->version)
        return std::nullopt;
    return QString::number(install->version->major) + QLatin1Char('.') +
           QString::number(install->version->minor);
}

inline bool valetInstalled(Container* container)
{
    return container && container->valet && container->valet->installed();
}

} // namespace menustate
