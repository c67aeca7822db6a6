#include "support/FakeServicesManager.h"

#include "core/process/RunBlocking.h"

#include <QPointer>
#include <QTimer>

FakeServicesManager::FakeServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry,
                                         QStringList fixedFormulae, Service::Status fixedStatus)
    : ServicesManager(container, std::move(registry)), fixedFormulae(std::move(fixedFormulae)),
      fixedStatus(fixedStatus)
{
    publishInitialRows();
}

QList<HomebrewFormula> FakeServicesManager::formulae() const
{
    QList<HomebrewFormula> result;
    for (const QString& name : fixedFormulae)
        result << HomebrewFormula(name, false);
    return result;
}

void FakeServicesManager::publishLater(QList<Service> rows)
{
    QPointer<FakeServicesManager> self(this);
    QTimer::singleShot(0, this, [self, rows] {
        if (self)
            self->setServices(rows);
    });
}

void FakeServicesManager::applyFixedStatus()
{
    const bool running = fixedStatus == Service::Status::active;
    const std::optional<QString> status =
        fixedStatus == Service::Status::error ? std::optional<QString>(QStringLiteral("error")) : std::nullopt;
    QList<Service> rows;
    for (const HomebrewFormula& f : formulae())
        rows << Service::from(f, HomebrewService(f.name, f.name, running, running, std::nullopt, std::nullopt, status));
    publishLater(rows);
}

QCoro::Task<> FakeServicesManager::reloadServicesStatus()
{
    QPointer<FakeServicesManager> self(this);
    co_await delay(pause);
    if (self)
        applyFixedStatus();
}

QCoro::Task<> FakeServicesManager::toggleService(QString name)
{
    QPointer<FakeServicesManager> self(this);
    co_await delay(pause);
    if (!self)
        co_return;
    QList<Service> rows;
    for (const Service& row : services()) {
        const QString rowName = row.name();
        const bool active = row.status == Service::Status::active;
        const bool running = rowName == name ? !active : active;
        rows << Service::from(row.formula, HomebrewService(rowName, rowName, running, running));
    }
    publishLater(rows);
}
