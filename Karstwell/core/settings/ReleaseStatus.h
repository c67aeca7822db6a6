#pragma once

#include <QCoroTask>
#include <QDate>
#include <functional>
#include <optional>

// What the program knows about its own age, in one place, so that the version manager's "old
// version" warning and the update check never disagree: the date from which this build counts as
// old, and whether the update check found a newer release than the running one.
class ReleaseStatus
{
public:
    // From this day on the build counts as old, unless the update check finds it the latest.
    static QDate outdatedFrom();

    // The update check's answer: whether a newer release than the running one exists.
    static void setNewerReleaseExists(bool newer);
    // The last answer; nothing before a check answered.
    static std::optional<bool> newerReleaseExists();

    // How a reader asks for an answer when no check has given one yet (the program installs its
    // update check's; without it there is no answer).
    using Lookup = std::function<QCoro::Task<std::optional<bool>>()>;
    static void setLookup(Lookup lookup);
    // The last answer, else the lookup's (which becomes the last answer).
    static QCoro::Task<std::optional<bool>> newerReleaseExistsAsked();

    // Whether a build is old on that day: past its date and not found the latest.
    static bool isOutdated(const QDate& today, std::optional<bool> newerRelease);

    // For tests: no answer yet (the lookup the program installed stays).
    static void resetForTesting();
};
