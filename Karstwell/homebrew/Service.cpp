/*
 * Maps Homebrew's report for a formula to one of four statuses, and statuses to and from text. A
 * formula without an entry becomes a missing row.
 */
#include "homebrew/Service.h"

QString Service::rawValue(Status status)
{
    switch (status) {
    case Status::active:
        return QStringLiteral("active");
    case Status::inactive:
        return QStringLiteral("inactive");
    case Status::error:
        return QStringLiteral("error");
    case Status::missing:
        break;
    }
    return QStringLiteral("missing");
}

std::optional<Service::Status> Service::statusFromRaw(const QString& raw)
{
    // Inverts rawValue by trying each status, so the spellings exist in one place; unknown text
    // gives nullopt.
    for (Status s : {Status::active, Status::inactive, Status::error, Status::missing})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

Service Service::initial(const HomebrewFormula& formula)
{
    return Service{formula, std::nullopt, Status::missing};
}

Service Service::from(const HomebrewFormula& formula, const std::optional<HomebrewService>& entry)
{
    if (!entry)
        return initial(formula);
    Status status = entry->running ? Status::active : Status::inactive;
    // Checked after the running flag: an entry that is running but reports "error" ends as error.
    if (entry->status == QLatin1String("error"))
        status = Status::error;
    return Service{formula, entry->name, status};
}
