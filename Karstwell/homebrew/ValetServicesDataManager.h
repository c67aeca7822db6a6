#pragma once

#include "core/Durations.h"
#include "homebrew/HomebrewFormula.h"
#include "homebrew/HomebrewService.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Container;
class ServicesRegistry;

// Asks Homebrew, as root and as the user at the same time, for the state of the watched
// services, all within one budget. Main thread; the two queries interleave at their commands.
class ValetServicesDataManager
{
public:
    ValetServicesDataManager(Container* container, std::shared_ptr<ServicesRegistry> registry);

    Container* const container;
    const std::shared_ptr<ServicesRegistry> registry;
    // The combined entries of the last completed reload.
    QList<HomebrewService> homebrewServices;

    // The time on a clock that never jumps; tests put their own in place.
    std::function<Seconds()> uptime;
    // The pause before the one retry; tests put their own in place.
    std::function<QCoro::Task<>(Seconds)> pause;
    static constexpr Seconds budget = 10s;
    static constexpr Seconds retryDelay = 2s;

    // Refreshes the registry's formulae, queries Homebrew and stores the combined entries.
    QCoro::Task<QList<HomebrewService>> reloadServicesData(bool isRetry = false);
    // One query over the formulae whose elevation matches.
    QCoro::Task<QList<HomebrewService>> queryServices(bool elevated, QList<HomebrewFormula> formulae,
                                                      std::optional<QStringList> installed, Seconds deadline);

    // The installed-formula list from `brew list --formula` output; absent when it cannot be
    // trusted (text on standard error, nothing listed, or a line that is no plain name).
    static std::optional<QStringList> installedList(const QString& out, const QString& err);
    // The full names in `brew list --formula --full-name` output, in its order; absent when one of
    // them is not a plain name or "user/tap/name".
    static std::optional<QStringList> fullNameList(const QString& out);

private:
    QString brew() const;
    QCoro::Task<> collect(bool elevated, QList<HomebrewFormula> formulae, std::optional<QStringList> installed,
                          Seconds deadline, std::shared_ptr<QList<HomebrewService>> into);
};
