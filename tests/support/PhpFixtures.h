#pragma once

#include "core/Container.h"
#include "php/formula/HomebrewPackage.h"
#include "php/installations/ActivePhpInstallation.h"

#include <memory>
#include <optional>

namespace kwtest {

// An active installation of the given version whose php-config exists, as if probed.
std::shared_ptr<ActivePhpInstallation> linkedPhp(Container* container, std::optional<VersionNumber> version);

// Makes that installation the container's current one; with no version, none is linked.
void linkPhp(Container* container, std::optional<VersionNumber> version);

// Homebrew's record of the php formula with the given stable version and nothing installed.
HomebrewPackage phpPackage(const QString& stable);

} // namespace kwtest
