#pragma once

#include "core/Durations.h"
#include "app/update/UpdateCheckResult.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

// Runs the background update check about once a day, skips it when automatic checks are off or
// a check succeeded within the hour, and retries a failed check after 5 minutes, 15 minutes,
// 1 hour and 3 hours before it falls back to the daily rhythm. Main thread.
class UpdateScheduler : public QObject
{
    Q_OBJECT
public:
    static UpdateScheduler& shared();

    static constexpr Seconds normalInterval = 86400s;
    static constexpr Seconds recentWindow = 3600s;
    static const QList<Seconds>& retryDelays();

    QCoro::Task<> performScheduledCheck();
    void recordFailure(UpdateCheckResult result);
    void scheduleNextCheck(Seconds delay);
    bool isCheckDue() const;

    // The pending run's delay; nothing when no run is pending.
    std::optional<Seconds> pendingDelay() const;

    // Seams: the check itself (a fresh background AppUpdater check by default) and the preference
    // that turns automatic checks on (the container's preferences by default).
    std::function<QCoro::Task<UpdateCheckResult>()> check;
    std::function<bool()> automaticChecksEnabled;

    // For tests: back to a scheduler without pending runs and with the default seams.
    void resetForTesting();

private:
    UpdateScheduler();
    QTimer m_timer;
    Seconds m_pendingDelay = 0s;
};
