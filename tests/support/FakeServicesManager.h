#pragma once

#include "core/Durations.h"
#include "homebrew/ServicesManager.h"

#include <QStringList>

// A services manager for tests and benchmarks: fixed formulae, one fixed status, no Homebrew.
// Answers after a short pause, and publishes its rows from a task of their own afterwards.
class FakeServicesManager : public ServicesManager
{
    Q_OBJECT
public:
    FakeServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry,
                        QStringList fixedFormulae = {QStringLiteral("php"), QStringLiteral("nginx"),
                                                     QStringLiteral("dnsmasq")},
                        Service::Status fixedStatus = Service::Status::active);

    QStringList fixedFormulae;
    Service::Status fixedStatus;
    static constexpr Seconds pause = 300ms;

    QList<HomebrewFormula> formulae() const override;
    QCoro::Task<> reloadServicesStatus() override;
    QCoro::Task<> toggleService(QString name) override;
    // Rows from the formulae and the fixed status, published in a later event-loop turn.
    void applyFixedStatus();

private:
    void publishLater(QList<Service> rows);
};
