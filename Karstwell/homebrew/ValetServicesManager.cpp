/*
 * Connects the grid's rows to Homebrew: it fetches service entries, turns them into rows, and
 * starts, stops or restarts a service on request. A toggle runs the brew command, reloads the rows
 * and then alerts the user if the service reports an error. Entries come from the data manager,
 * while the registry both share supplies the formulae and their order. The coroutines check after
 * their waits that the manager still exists.
 */
#include "homebrew/ValetServicesManager.h"

#include "KwAlert/KwAlert.h"
#include "core/process/BrewRunner.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "homebrew/HomebrewUi.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesDataManager.h"

#include <QPointer>
#include <QUrl>

ValetServicesManager::ValetServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry)
    : ServicesManager(container, registry), data(std::make_shared<ValetServicesDataManager>(container, registry))
{
    publishInitialRows();
}

ValetServicesManager::~ValetServicesManager() = default;

QCoro::Task<> ValetServicesManager::reloadServicesStatus()
{
    Log::perf(QStringLiteral("Reloading Homebrew services status..."));
    // The manager can be destroyed during the wait, and self then becomes null. The local shared
    // pointer keeps the data manager alive until its own coroutine has ended.
    QPointer<ValetServicesManager> self(this);
    const std::shared_ptr<ValetServicesDataManager> manager = data;
    const QList<HomebrewService> entries = co_await manager->reloadServicesData(false);
    if (!self)
        co_return;
    QList<Service> rows;
    // Read after the wait, because the reload replaces this list. A formula without a matching
    // entry still gets a row, as missing.
    for (const HomebrewFormula& f : registry->formulae)
        rows << Service::from(f, f.matchingServices(entries));
    setServices(rows);
    Log::perf(QStringLiteral("Homebrew service data received and broadcast!"));
}

QCoro::Task<> ValetServicesManager::toggleService(QString name)
{
    // Copied out of the rows, since the reload below replaces them.
    const std::optional<Service> row = (*this)[name];
    if (!row) {
        Log::err(QStringLiteral("The wrapper for '%1' is missing.").arg(name));
        co_return;
    }
    // Covers inactive and missing rows alike; active ones are stopped and those in error
    // restarted.
    QString verb = QStringLiteral("start");
    if (row->status == Service::Status::active)
        verb = QStringLiteral("stop");
    else if (row->status == Service::Status::error)
        verb = QStringLiteral("restart");
    QPointer<ValetServicesManager> self(this);
    const QStringList arguments{QStringLiteral("services"), verb, row->name()};
    // The formula's elevated flag goes along with the command, so it matches the side, root or
    // user, on which queryServices looks for the service.
    co_await brew(container, arguments, row->formula.elevated);
    if (!self)
        co_return;
    co_await ServicesManager::of(container).reloadServicesStatus();
    // Needed a second time: the reload is another wait during which this object can go away, and
    // presentServiceError uses its members.
    if (!self)
        co_return;
    co_await presentServiceError(name);
}

QCoro::Task<> ValetServicesManager::presentServiceError(QString name)
{
    const QList<HomebrewService> entries = data->homebrewServices;
    std::optional<HomebrewService> entry;
    bool formulaFound = false;
    // The name may be a formula's or a service entry's, and formulae are tried first. A formula
    // that is found but has no entry ends the search, leaving entry empty.
    for (const HomebrewFormula& f : registry->formulae) {
        if (f.name == name) {
            entry = f.matchingServices(entries);
            formulaFound = true;
            break;
        }
    }
    if (!formulaFound) {
        for (const HomebrewService& s : entries)
            if (s.name == name) {
                entry = s;
                break;
            }
    }
    if (!entry || entry->status != QLatin1String("error"))
        co_return;

    Log::err(QStringLiteral("The service '%1' is now reporting an error.").arg(name));
    const std::optional<QString> logPath = entry->error_log_path;
    KwAlert alert;
    // The log button depends on logPath, so the empty fallback path belongs to an alert without
    // that button. The path is captured by value and does not refer to this coroutine's locals.
    alert
        .withInformation(localized(QStringLiteral("alert.service_error.title")).arg(name),
                         localized(logPath ? QStringLiteral("alert.service_error.subtitle.error_log")
                                           : QStringLiteral("alert.service_error.subtitle.no_error_log"))
                             .arg(name),
                         localized(QStringLiteral("alert.service_error.extra")))
        .withPrimary(localized(QStringLiteral("alert.service_error.button.close")), KwAlert::closeWith(1000))
        .withTertiary(logPath.has_value(), localized(QStringLiteral("alert.service_error.button.show_log")),
                      [path = logPath.value_or(QString())](KwAlertVC& vc) {
                          showErrorLog(path);
                          vc.close(1);
                      });
    alert.show(KwAlertUrgency::bringToFront);
    co_return;
}

void ValetServicesManager::showErrorLog(const QString& path)
{
    // The match is case-sensitive: "error.log" is opened, while "error.LOG" or "error.txt" is
    // shown in its folder.
    if (path.endsWith(QLatin1String(".log")))
        HomebrewUi::current().openFile(path);
    else
        HomebrewUi::current().revealInFileManager(QUrl::fromLocalFile(path));
}
