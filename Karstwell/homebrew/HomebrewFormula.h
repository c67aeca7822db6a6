#pragma once

#include "homebrew/HomebrewService.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

class Container;

// A Homebrew formula whose service the program manages.
class HomebrewFormula
{
public:
    HomebrewFormula(QString name, bool elevated = true, std::optional<QString> servicePrefix = std::nullopt);

    // The formula of the linked PHP version: its versioned name once Homebrew's package
    // information and the active installation are known, "php" until then.
    static HomebrewFormula php(Container* container);
    // "nginx-full" when Homebrew serves nginx from that formula, else "nginx".
    static HomebrewFormula nginx(Container* container);

    QString name;
    bool elevated;
    // When set, the formula stands for every service whose name starts with it.
    std::optional<QString> servicePrefix;

    QString description() const { return name; }

    // The entry of Homebrew's service list that belongs to this formula.
    std::optional<HomebrewService> matchingServices(const QList<HomebrewService>& services) const;

    // The service prefix takes no part in equality.
    bool operator==(const HomebrewFormula& other) const { return name == other.name && elevated == other.elevated; }
};

inline size_t qHash(const HomebrewFormula& formula, size_t seed = 0)
{
    return qHashMulti(seed, formula.name, formula.elevated);
}
