#include "app/update/Updates.h"

#include "app/UpdateScheduling.h"
#include "app/update/AppUpdater.h"
#include "app/update/UpdateScheduler.h"
#include "KwAppUpdater/BundleInstaller.h"
#include "KwAppUpdater/SafeFiles.h"
#include "KwAppUpdater/SelfUpdater.h"
#include "core/Log.h"
#include "core/settings/ReleaseStatus.h"
#include "onboarding/OnboardingWizard.h"

#include <QCoroTask>
#include <QDir>

namespace Updates {

namespace {

// What the start-up sequence calls of the update machinery.
class Scheduling : public UpdateScheduling
{
public:
    QCoro::Task<> performScheduledCheck() override
    {
        co_await UpdateScheduler::shared().performScheduledCheck();
    }
    void checkIfUpdateWasPerformed() override { AppUpdater::checkIfUpdateWasPerformed(); }
};

} // namespace

void restoreInterruptedInstall()
{
    // An install cut short between its renames leaves the previous bundle beside its place. A
    // self-updater at work holds the lock and is left alone: it may be between its renames.
    bool busy = false;
    const int lock = KwAppUpdater::SafeFiles::tryLock(
        QDir::homePath() + QStringLiteral("/.config/karstwell/updater/") +
            KwAppUpdater::SelfUpdater::lockFileName(),
        &busy);
    if (!busy)
        KwAppUpdater::BundleInstaller::recover(KwAppUpdater::SelfUpdater::defaultInstallRoot(),
                                               QStringLiteral("Karstwell.app"));
    KwAppUpdater::SafeFiles::unlock(lock);
}

void install()
{
    restoreInterruptedInstall();
    UpdateScheduling::install(std::make_shared<Scheduling>());
    // What the program says of its own age asks the update address when no check has answered.
    ReleaseStatus::setLookup(&AppUpdater::findNewerRelease);
    WelcomeTourWindowController::onFirstClose = [] { checkNow(false); };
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

} // namespace Updates
