#pragma once

#include "core/versions/VersionNumber.h"

#include <QString>
#include <functional>
#include <optional>

class Container;

// What the Valet subsystem asks of the PHP environment: the active version, whether a version is
// installed, and the busy mark. The PHP environment installs the answers; without them no PHP is
// active, none is installed and the busy mark goes nowhere.
namespace ValetPhpEnvironment {

struct Answers
{
    std::function<std::optional<VersionNumber>(Container*)> activeVersion;
    std::function<bool(Container*, const QString& majorMinor)> hasInstallation;
    std::function<void(Container*, bool busy)> setBusy;
};

void install(Answers answers);

std::optional<VersionNumber> activeVersion(Container* container);
bool hasInstallation(Container* container, const QString& majorMinor);
void setBusy(Container* container, bool busy);

} // namespace ValetPhpEnvironment
