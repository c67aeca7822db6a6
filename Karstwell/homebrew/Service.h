#pragma once

#include "homebrew/HomebrewFormula.h"
#include "homebrew/HomebrewService.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

// One row of the services grid: a watched formula and what Homebrew reports for it.
struct Service
{
    enum class Status { active, inactive, error, missing };
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRaw(const QString& raw);

    HomebrewFormula formula;
    std::optional<QString> serviceName;
    Status status = Status::missing;

    // The name rows are looked up and toggled by: the service entry's name, else the formula's.
    QString name() const { return serviceName.value_or(formula.name); }

    // A row before anything is known: no entry, missing.
    static Service initial(const HomebrewFormula& formula);
    // "error" in the entry's status wins; otherwise its running flag decides.
    static Service from(const HomebrewFormula& formula, const std::optional<HomebrewService>& entry);

    // All four fields, so that a real change of status is never taken for no change.
    bool operator==(const Service& other) const
    {
        return formula.name == other.formula.name && formula.elevated == other.formula.elevated &&
               serviceName == other.serviceName && status == other.status;
    }
};

inline size_t qHash(const Service& s, size_t seed = 0)
{
    return qHashMulti(seed, s.formula.name, s.formula.elevated, s.serviceName.has_value(),
                      s.serviceName.value_or(QString()), Service::rawValue(s.status));
}
