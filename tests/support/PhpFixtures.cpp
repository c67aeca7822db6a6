#include "PhpFixtures.h"

#include "php/installations/PhpEnvironments.h"

namespace kwtest {

std::shared_ptr<ActivePhpInstallation> linkedPhp(Container* container, std::optional<VersionNumber> version)
{
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = version;
    return std::make_shared<ActivePhpInstallation>(container, probe);
}

void linkPhp(Container* container, std::optional<VersionNumber> version)
{
    container->phpEnvs->setCurrentInstall(version ? linkedPhp(container, version) : nullptr);
}

HomebrewPackage phpPackage(const QString& stable)
{
    return HomebrewPackage::listFromJson(
               QStringLiteral(R"([{"full_name": "php", "aliases": [], "installed": [], "versions": {"stable": "%1"}}])")
                   .arg(stable)
                   .toUtf8())
        .first();
}

} // namespace kwtest
