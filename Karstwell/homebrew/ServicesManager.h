#pragma once

#include "homebrew/Service.h"

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class Container;
class ServicesRegistry;

// Owns the rows of the services grid and their summary. Main thread.
class ServicesManager : public QObject
{
    Q_OBJECT
public:
    ServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry);
    ~ServicesManager() override;

    // The container's own manager, made on first use: a ValetServicesManager over the container.
    static ServicesManager& of(Container* container);

    Container* container;
    const std::shared_ptr<ServicesRegistry> registry;

    const QList<Service>& services() const { return m_services; }
    // Replaces the rows as a whole and tells the observers.
    void setServices(QList<Service> services);

    virtual QList<HomebrewFormula> formulae() const;
    // The first row with exactly this name.
    std::optional<Service> operator[](const QString& name) const;

    // The summary counts only the three core rows.
    bool hasError() const;
    QString statusMessage() const;
    // "StatusColorGreen", "StatusColorYellow" or "StatusColorRed".
    QString statusColorName() const;
    QColor statusColor() const;
    static QColor namedColor(const QString& name);

    virtual QCoro::Task<> reloadServicesStatus() = 0;
    virtual QCoro::Task<> toggleService(QString name) = 0;

Q_SIGNALS:
    // Before and after every replacement of the rows.
    void servicesAboutToChange();
    void servicesChanged();

protected:
    // One missing row per formula; subclasses call it once they are complete, so that their own
    // formulae() is the one read.
    void publishInitialRows();

private:
    QList<Service> m_services;
};
