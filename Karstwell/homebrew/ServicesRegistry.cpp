/*
 * Builds the ordered, duplicate-free list of formulae to watch. The core formulae lead, and a set
 * of names already taken keeps later sources from repeating them.
 */
#include "homebrew/ServicesRegistry.h"

#include "core/Container.h"
#include "core/settings/CustomPrefs.h"
#include "core/settings/Preferences.h"

#include <algorithm>

// container is declared before formulae and so is set first, which coreFormulae() relies on.
ServicesRegistry::ServicesRegistry(Container* container) : container(container), formulae(coreFormulae()) {}

QList<HomebrewFormula> ServicesRegistry::coreFormulae() const
{
    return {HomebrewFormula::php(container), HomebrewFormula::nginx(container),
            HomebrewFormula(QStringLiteral("dnsmasq"), true)};
}

QList<HomebrewFormula> ServicesRegistry::getFormulaeForQuery(const QSet<DetectableService>& detected) const
{
    QList<HomebrewFormula> result = coreFormulae();
    QSet<QString> seen;
    for (const HomebrewFormula& f : result)
        seen.insert(f.name);

    // The setting hides detected services only; the same service named in the user's configuration
    // still gets its row below.
    if (!container->preferences->isEnabled(PreferenceName::hideAutoDetectedServicesInMenu)) {
        // Sorted, so the grid's extra rows keep their places from one reload to the next.
        QStringList names;
        for (const DetectableService& s : detected)
            names << s.service;
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            if (seen.contains(name))
                continue;
            result << HomebrewFormula(name, false, name + QLatin1Char('@'));
            seen.insert(name);
        }
    }
    // Configured names keep the user's order. One that was also detected is skipped here, so it
    // keeps the form with the "@" argument.
    if (const auto services = container->preferences->customPreferences().services) {
        for (const QString& name : *services) {
            if (seen.contains(name))
                continue;
            result << HomebrewFormula(name, false);
            seen.insert(name);
        }
    }
    return result;
}
