#pragma once

#include "homebrew/HomebrewFormula.h"
#include "homebrew/DetectableService.h"

#include <QList>
#include <QSet>

class Container;

// Which Homebrew formulae are watched as services: PHP, the web server and dnsmasq first, then
// the detected services and those of the user's configuration. Main thread.
class ServicesRegistry
{
public:
    explicit ServicesRegistry(Container* container);

    Container* const container;
    // Replaced by the data manager before every query.
    QList<HomebrewFormula> formulae;

    // The three core formulae, built afresh: the active PHP's, nginx or nginx-full, dnsmasq.
    QList<HomebrewFormula> coreFormulae() const;
    // The core formulae, then the detected services (by name, unless the setting hides them) and
    // the configured ones, each name once. Leaves `formulae` alone.
    QList<HomebrewFormula> getFormulaeForQuery(const QSet<DetectableService>& detected) const;
};
