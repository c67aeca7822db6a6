/*
 * Names the PHP and nginx formulae whose services are managed and finds a formula's entry in
 * Homebrew's service list. php and nginx choose the name from the container's current state, so a
 * formula made earlier does not follow a later switch. matchingServices then compares that name,
 * or the service prefix when one is set, with the listed services.
 */
#include "homebrew/HomebrewFormula.h"

#include "core/Container.h"
#include "core/TextUtilities.h"
#include "homebrew/BrewDiagnostics.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"

HomebrewFormula::HomebrewFormula(QString name, bool elevated, std::optional<QString> servicePrefix)
    : name(std::move(name)), elevated(elevated), servicePrefix(std::move(servicePrefix))
{
}

HomebrewFormula HomebrewFormula::php(Container* container)
{
    QString name = QStringLiteral("php");
    if (PhpEnvironments* envs = container->phpEnvs.get()) {
        const auto& install = envs->currentInstall();
        if (envs->homebrewPackage() && install) {
            if (const auto formula = install->formula())
                name = *formula;
        }
    }
    return HomebrewFormula(name, true);
}

HomebrewFormula HomebrewFormula::nginx(Container* container)
{
    // A fresh diagnostics object: the shared one may belong to another container.
    const BrewDiagnostics diagnostics(container);
    return HomebrewFormula(diagnostics.usesNginxFullFormula() ? QStringLiteral("nginx-full") : QStringLiteral("nginx"),
                           true);
}

std::optional<HomebrewService> HomebrewFormula::matchingServices(const QList<HomebrewService>& services) const
{
    // Points into the caller's list, which stays unchanged during the call; the chosen entry is
    // returned as a copy.
    QList<const HomebrewService*> candidates;
    for (const HomebrewService& service : services) {
        if (service.name == name || (servicePrefix && service.name.startsWith(*servicePrefix)))
            candidates.append(&service);
    }
    if (servicePrefix) {
        const HomebrewService* best = nullptr;
        for (const HomebrewService* candidate : candidates) {
            if (!candidate->name.startsWith(*servicePrefix))
                continue;
            // The newest version wins; of equal ones the earlier entry stays.
            if (!best || versionCompare(candidate->name.mid(servicePrefix->size()),
                                        best->name.mid(servicePrefix->size())) == std::strong_ordering::greater)
                best = candidate;
        }
        if (best)
            return *best;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return *candidates.first();
}
