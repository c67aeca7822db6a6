/*
 * Holds the current service rows and condenses them into an error flag, a message and a colour.
 * Rows enter through setServices, which brackets the replacement with two signals; the initial
 * rows take the same path. The summary methods share anyCore, which looks at the leading rows, so
 * they depend on the core formulae coming first.
 */
#include "homebrew/ServicesManager.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesManager.h"

ServicesManager::ServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry)
    : container(container), registry(std::move(registry))
{
    Log::info(QStringLiteral("The services manager will determine which Valet services exist on this system."));
}

ServicesManager::~ServicesManager() = default;

ServicesManager& ServicesManager::of(Container* container)
{
    // Later calls return the same manager, which the container keeps alive through its shared
    // pointer.
    if (!container->servicesManager)
        container->servicesManager =
            std::make_shared<ValetServicesManager>(container, std::make_shared<ServicesRegistry>(container));
    return *container->servicesManager;
}

void ServicesManager::setServices(QList<Service> services)
{
    // Emitted while services() still returns the old rows; servicesChanged follows once the new
    // ones are in place.
    Q_EMIT servicesAboutToChange();
    m_services = std::move(services);
    Q_EMIT servicesChanged();
}

QList<HomebrewFormula> ServicesManager::formulae() const
{
    return registry->formulae;
}

std::optional<Service> ServicesManager::operator[](const QString& name) const
{
    for (const Service& s : m_services)
        if (s.name() == name)
            return s;
    return std::nullopt;
}

void ServicesManager::publishInitialRows()
{
    QList<Service> rows;
    for (const HomebrewFormula& f : formulae())
        rows << Service::initial(f);
    setServices(rows);
}

namespace {
bool anyCore(const QList<Service>& services, std::initializer_list<Service::Status> statuses)
{
    // Looks at indexes 0 to 2 at most, so with five rows an error in the fourth does not count.
    // Fewer than three rows, or none, are handled by the qMin.
    for (qsizetype i = 0; i < qMin<qsizetype>(3, services.size()); ++i)
        for (Service::Status s : statuses)
            if (services[i].status == s)
                return true;
    return false;
}
} // namespace

bool ServicesManager::hasError() const
{
    return anyCore(m_services, {Service::Status::error});
}

QString ServicesManager::statusMessage() const
{
    using S = Service::Status;
    if (m_services.isEmpty())
        return localized(QStringLiteral("varozu.services.loading"));
    // The order sets the precedence: with one core row missing and another in error, the message
    // is "not installed". Error in turn comes before inactive.
    if (anyCore(m_services, {S::missing}))
        return localized(QStringLiteral("varozu.services.not_installed"));
    if (anyCore(m_services, {S::error}))
        return localized(QStringLiteral("varozu.services.error"));
    if (anyCore(m_services, {S::inactive}))
        return localized(QStringLiteral("varozu.services.inactive"));
    return localized(QStringLiteral("varozu.services.all_ok"));
}

QString ServicesManager::statusColorName() const
{
    using S = Service::Status;
    // Must come before the anyCore test, which is false for an empty list and would turn "still
    // loading" green.
    if (m_services.isEmpty())
        return QStringLiteral("StatusColorYellow");
    return anyCore(m_services, {S::missing, S::inactive, S::error}) ? QStringLiteral("StatusColorRed")
                                                                     : QStringLiteral("StatusColorGreen");
}

QColor ServicesManager::namedColor(const QString& name)
{
    if (name == QLatin1String("StatusColorGreen"))
        return QColor(0x2f, 0xb3, 0x4f);
    if (name == QLatin1String("StatusColorYellow"))
        return QColor(0xe6, 0xa8, 0x17);
    // Any name other than green or yellow ends up red.
    return QColor(0xd9, 0x3b, 0x30);
}

QColor ServicesManager::statusColor() const
{
    return namedColor(statusColorName());
}
