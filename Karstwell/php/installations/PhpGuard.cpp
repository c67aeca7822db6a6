/*
 * Compares the linked PHP version with the one remembered in the statistics store and, when they
 * differ, lets the user switch back or keep the new one. The constructor reads the version once,
 * so the current installation must be set before a guard is made. The check either remembers,
 * finds no change, or queues an alert on the event loop. That alert works on copied texts and
 * static functions, so the guard may be gone by the time it opens.
 */
#include "php/installations/PhpGuard.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/settings/Stats.h"
#include "php/PhpStatusMenu.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/RunPolicy.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// PhpEnvironments::validateSwitch() writes the same entry after a successful switch, which keeps
// the program's own switches from raising the alert.
QString lastVersionKey()
{
    return Stats::key(InternalStats::lastGlobalPhpVersion);
}
} // namespace

PhpGuard::PhpGuard(Container* container) : container(container)
{
    // A missing container, environments object or installation leaves currentVersion empty, and
    // the check then returns without touching the remembered version.
    const std::shared_ptr<ActivePhpInstallation> install =
        container && container->phpEnvs ? container->phpEnvs->currentInstall() : nullptr;
    if (install && install->version) {
        currentVersion = install->version->shortText();
        Log::info(QStringLiteral("The currently linked version of PHP is: %1.").arg(*currentVersion));
    } else {
        Log::warn(QStringLiteral("PHP Guard is unable to determine the current PHP version!"));
    }
}

QCoro::Task<> PhpGuard::checkAgainstLastGlobalVersion()
{
    if (!currentVersion)
        co_return;
    const QString current = *currentVersion;
    // A missing entry and an empty one are treated alike, as a first run.
    const QString remembered = Stats::string(lastVersionKey()).value_or(QString());
    if (remembered.isEmpty()) {
        Stats::set(current, lastVersionKey());
        Log::info(QStringLiteral("PHP Guard is saving the currently linked PHP version (first time only)."));
        co_return;
    }
    Log::info(QStringLiteral("Previously, the globally linked PHP version was: %1.").arg(remembered));
    if (remembered == current) {
        Log::info(QStringLiteral("PHP Guard did not notice any changes in the linked PHP version."));
        co_return;
    }
    Log::info(QStringLiteral("PHP Guard noticed a different PHP version. An alert will be displayed!"));
    // The remembered version is left unchanged here, so the same difference is found again at the
    // next check.
    if (!platform::runPolicy().showsVersionMismatchAlert)
        co_return;
    // From the event loop, so that the launch tasks go on meanwhile.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [current, remembered] { showMismatchAlert(current, remembered); });
}

void PhpGuard::showMismatchAlert(const QString& current, const QString& remembered)
{
    KwAlert()
        .withInformation(
            localized(QStringLiteral("startup.version_mismatch.title")),
            localized(QStringLiteral("startup.version_mismatch.subtitle")).arg(current, remembered),
            localizedIn(QStringLiteral("startup.version_mismatch.desc"), QStringLiteral("en")))
        .withPrimary(localized(QStringLiteral("startup.version_mismatch.button_switch_back")).arg(remembered),
                     [remembered](KwAlertVC& alert) {
                         // The alert is closed first and the switch is queued, so the switch
                         // starts from the event loop and not inside this button handler. The menu
                         // object is the timer's context: if it is destroyed first, the switch
                         // does not run.
                         alert.close(1);
                         // The switch records the version itself once it has completed.
                         QTimer::singleShot(0, PhpStatusMenu::shared().menuObject(), [remembered] {
                             PhpStatusMenu::shared().switchToAnyPhpVersion(remembered, false);
                         });
                     })
        .withTertiary(localized(QStringLiteral("startup.version_mismatch.button_stay")).arg(current),
                      [current](KwAlertVC& alert) {
                          // Only this choice stores the new version directly. If a switch back
                          // does not complete, the old entry stays and the difference is noticed
                          // again.
                          Stats::set(current, lastVersionKey());
                          alert.close(1);
                      })
        .show(KwAlertUrgency::urgentRequestAttention);
}
