#include "app/update/UpdateScheduler.h"
#include "core/Log.h"
#include "core/settings/Stats.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Collects the log's lines with info lines switched on.
struct InfoLines : Log::Capture
{
    InfoLines() : previous(Log::shared().verbosity()) { Log::shared().setVerbosity(Log::Verbosity::info); }
    ~InfoLines() { Log::shared().setVerbosity(previous); }
    Log::Verbosity previous;
};

class UpdateSchedulerTest : public ::testing::Test
{
protected:
    UpdateSchedulerTest() : defaults(std::make_shared<UserDefaultsInMemory>()), scoped(defaults)
    {
        scheduler.resetForTesting();
        scheduler.automaticChecksEnabled = [this] { return enabled; };
        scheduler.check = [this]() -> QCoro::Task<UpdateCheckResult> {
            ++checks;
            co_return results.isEmpty() ? UpdateCheckResult::success : results.takeFirst();
        };
    }
    ~UpdateSchedulerTest() override { scheduler.resetForTesting(); }

    double run()
    {
        kwtest::runTask(scheduler.performScheduledCheck());
        return scheduler.pendingDelay().value_or(-1s).count();
    }
    QString lastKey() const { return Stats::key(PersistentAppState::lastAutomaticUpdateCheck); }
    QString countKey() const { return Stats::key(PersistentAppState::updateCheckFailureCount); }

    std::shared_ptr<UserDefaultsInMemory> defaults;
    UserDefaults::Scoped scoped;
    UpdateScheduler& scheduler = UpdateScheduler::shared();
    bool enabled = true;
    int checks = 0;
    QList<UpdateCheckResult> results;
};

TEST_F(UpdateSchedulerTest, RetriesFailuresWithGrowingDelaysThenFallsBackToDaily)
{
    results = QList<UpdateCheckResult>(5, UpdateCheckResult::networkError);
    InfoLines capture;
    QList<double> delays;
    for (int i = 0; i < 5; ++i)
        delays << run();
    EXPECT_EQ(delays, (QList<double>{300, 900, 3600, 10800, 86400}));
    EXPECT_TRUE(capture.contains(QStringLiteral("Update check failed (networkError). Retry 1 in 300.0s.")));
    EXPECT_TRUE(capture.contains(QStringLiteral(
        "Update check failed (networkError). Max retries exceeded. Normal schedule in 86400.0s.")));
    EXPECT_FALSE(defaults->storedValue(countKey()));
}

TEST_F(UpdateSchedulerTest, AStoredCountOutsideTheRetryTableCountsAsNone)
{
    const struct
    {
        const char* what;
        QVariant stored;
    } cases[] = {
        {"negative", qint64(-3)},
        {"most negative", std::numeric_limits<qint64>::min()},
        {"huge", std::numeric_limits<qint64>::max()},
        {"past the table", qint64(5)},
        {"zero", qint64(0)},
        {"text", QStringLiteral("many")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->set(countKey(), c.stored);
        results = {UpdateCheckResult::networkError};
        EXPECT_EQ(run(), 300);
        EXPECT_EQ(defaults->integerForKey(countKey()), 1);
    }
}

TEST_F(UpdateSchedulerTest, ASuccessClearsTheCountAndRemembersTheTime)
{
    results = {UpdateCheckResult::parseError, UpdateCheckResult::success};
    EXPECT_EQ(run(), 300);
    EXPECT_EQ(defaults->integerForKey(countKey()), 1);
    EXPECT_EQ(run(), 86400);
    EXPECT_FALSE(defaults->storedValue(countKey()));
    EXPECT_LE(defaults->storedValue(lastKey())->toDateTime().secsTo(QDateTime::currentDateTime()), 5);
}

TEST_F(UpdateSchedulerTest, SkipsWhenDisabledOrRecentButNotForADateAhead)
{
    InfoLines capture;
    enabled = false;
    EXPECT_EQ(run(), 86400);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("Automatic update checks disabled. Skipping check but maintaining schedule.")));
    enabled = true;

    defaults->set(lastKey(), QDateTime::currentDateTime().addSecs(-1800));
    EXPECT_EQ(run(), 86400);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("Last check was too recent. Skipping check but maintaining schedule.")));
    EXPECT_EQ(checks, 0);

    // A clock once set a year ahead must not hold checks back for a year.
    defaults->set(lastKey(), QDateTime::currentDateTime().addDays(365));
    run();
    defaults->set(lastKey(), QDateTime::currentDateTime().addSecs(-3700));
    run();
    defaults->set(lastKey(), QStringLiteral("not a date"));
    run();
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(capture.contains(QStringLiteral("Next update check scheduled in 86400.0s.")));
}

} // namespace
