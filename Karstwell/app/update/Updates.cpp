#include "app/update/Updates.h"

#include "app/update/AppUpdater.h"
#include "app/update/UpdateScheduler.h"
#include "core/Log.h"

#include <QCoroTask>

namespace Updates {

void startScheduler()
{
    []() -> QCoro::Task<> {
        try {
            co_await UpdateScheduler::shared().performScheduledCheck();
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The update scheduler failed: ") + QString::fromUtf8(error.what()));
        }
    }();
}

void checkNow(bool interactive)
{
    [](bool interactive) -> QCoro::Task<> {
        try {
            auto updater = std::make_shared<AppUpdater>();
            co_await updater->checkForUpdates(interactive);
        } catch (const std::exception& error) {
            Log::err(QStringLiteral("The update check failed: ") + QString::fromUtf8(error.what()));
        }
    }(interactive);
}

void handleCompletedUpdateAtStartup()
{
    AppUpdater::checkIfUpdateWasPerformed();
}

} // namespace Updates
