/*
 * Runs the automatic update check from a single-shot timer, which each outcome of a run (skipped,
 * successful or failed) arms again through scheduleNextCheck. The date of the last success and the
 * number of failures in a row are kept in the user defaults, so they outlast a restart. A success
 * clears the count and waits the normal interval, while a failure takes its delay from the retry
 * table.
 */
#include "app/update/UpdateScheduler.h"

#include "app/App.h"
#include "app/update/AppUpdater.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Preferences.h"
#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"

#include <QDateTime>

namespace {

QString seconds(Seconds value)
{
    return QString::number(value.count(), 'f', 1);
}

QString lastCheckKey()
{
    return Stats::key(PersistentAppState::lastAutomaticUpdateCheck);
}
QString failureCountKey()
{
    return Stats::key(PersistentAppState::updateCheckFailureCount);
}

QCoro::Task<UpdateCheckResult> backgroundCheck()
{
    // Held by a shared pointer because AppUpdater uses shared_from_this; this local keeps it alive
    // while the check is awaited.
    auto updater = std::make_shared<AppUpdater>();
    co_return co_await updater->checkForUpdates(false);
}

bool preferenceEnabled()
{
    auto container = App::shared().container;
    // Without a container or preferences to ask, checks count as enabled.
    if (!container || !container->preferences)
        return true;
    return container->preferences->isEnabled(PreferenceName::automaticBackgroundUpdateCheck);
}

} // namespace

UpdateScheduler& UpdateScheduler::shared()
{
    static UpdateScheduler scheduler;
    return scheduler;
}

UpdateScheduler::UpdateScheduler()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Logged before the run starts, since the run may set m_pendingDelay to the next delay
        // before it first suspends.
        Log::info(QStringLiteral("Performing scheduled update check after ") + seconds(m_pendingDelay) +
                  QStringLiteral("s."));
        detach(performScheduledCheck(), "Checking for updates on schedule");
    });
    // Installs the default functions but starts no timer: nothing runs until scheduleNextCheck is
    // called.
    resetForTesting();
}

void UpdateScheduler::resetForTesting()
{
    m_timer.stop();
    m_pendingDelay = 0s;
    check = backgroundCheck;
    automaticChecksEnabled = preferenceEnabled;
}

const QList<Seconds>& UpdateScheduler::retryDelays()
{
    static const QList<Seconds> delays{300s, 900s, 3600s, 10800s};
    return delays;
}

QCoro::Task<> UpdateScheduler::performScheduledCheck()
{
    if (!automaticChecksEnabled()) {
        Log::info(
            QStringLiteral("Automatic update checks disabled. Skipping check but maintaining schedule."));
        // A skipped run leaves the failure count and the last check date as they were.
        scheduleNextCheck(normalInterval);
        co_return;
    }
    if (!isCheckDue()) {
        Log::info(QStringLiteral("Last check was too recent. Skipping check but maintaining schedule."));
        scheduleNextCheck(normalInterval);
        co_return;
    }
    const UpdateCheckResult result = co_await check();
    if (result == UpdateCheckResult::success) {
        auto defaults = UserDefaults::standard();
        defaults->remove(failureCountKey());
        // Only a success stores the date. If failures did too, isCheckDue could turn away the
        // short retries as too recent.
        defaults->set(lastCheckKey(), QDateTime::currentDateTime());
        defaults->sync();
        scheduleNextCheck(normalInterval);
    } else {
        recordFailure(result);
    }
}

bool UpdateScheduler::isCheckDue() const
{
    const auto stored = UserDefaults::standard()->object(lastCheckKey());
    if (!stored)
        return true;
    const QDateTime last = stored->toDateTime();
    if (!last.isValid())
        return true;
    const QDateTime now = QDateTime::currentDateTime();
    // A date ahead of the clock (a clock once set wrong) must not hold checks back until then.
    if (last > now)
        return true;
    // Strictly older: a check exactly recentWindow ago is not yet due.
    return last < now.addSecs(-qint64(recentWindow.count()));
}

void UpdateScheduler::recordFailure(UpdateCheckResult result)
{
    auto defaults = UserDefaults::standard();
    // A stored count outside the retry table (edited, or written by another version) counts as none.
    qint64 stored = defaults->integerForKey(failureCountKey());
    // A stored 4 is valid and means the table is used up: the count becomes 5, the key is removed
    // and the normal interval follows, so the next failure starts again at 300 s. With nothing
    // stored, the count is 1 and the delay 300 s.
    if (stored < 1 || stored > retryDelays().size())
        stored = 0;
    const qint64 count = stored + 1;
    Seconds delay = 0s;
    if (count > retryDelays().size()) {
        defaults->remove(failureCountKey());
        delay = normalInterval;
        Log::info(QStringLiteral("Update check failed (") + rawValue(result) +
                  QStringLiteral("). Max retries exceeded. Normal schedule in ") + seconds(delay) +
                  QStringLiteral("s."));
    } else {
        defaults->set(failureCountKey(), count);
        delay = retryDelays().at(int(count - 1));
        Log::info(QStringLiteral("Update check failed (") + rawValue(result) + QStringLiteral("). Retry ") +
                  QString::number(count) + QStringLiteral(" in ") + seconds(delay) + QStringLiteral("s."));
    }
    defaults->sync();
    scheduleNextCheck(delay);
}

void UpdateScheduler::scheduleNextCheck(Seconds delay)
{
    // One pending run at a time: the new one replaces whatever was pending.
    m_timer.stop();
    m_pendingDelay = delay;
    // The timer takes int milliseconds, at most about 24.8 days. Multiplying as double and capping
    // before the cast keeps a longer delay, such as 30 days (2,592,000,000 ms), from overflowing.
    m_timer.start(int(std::min(delay.count() * 1000.0, double(std::numeric_limits<int>::max()))));
    Log::info(QStringLiteral("Next update check scheduled in ") + seconds(delay) + QStringLiteral("s."));
}

std::optional<Seconds> UpdateScheduler::pendingDelay() const
{
    // m_pendingDelay keeps its value after the timer fires, so the timer itself decides whether a
    // run is pending.
    if (!m_timer.isActive())
        return std::nullopt;
    return m_pendingDelay;
}
