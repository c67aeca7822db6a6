/*
 * Checks a request to isolate a site or to remove its isolation, then runs Valet's command inside
 * the domain list's busy period. Both requests find the site by its identifier and answer at once:
 * false for a refusal, true once a coroutine has been handed to the list. The two paths meet in
 * finishIsolationStep, which shows an alert for a refused command and otherwise has Valet read
 * again.
 */
#include "domains/DomainIsolation.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "domains/DomainActions.h"
#include "domains/DomainListVC.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetNames.h"
#include "valet/ValetSite.h"

#include <QPointer>

namespace {

void showIsolationFailure(const QString& command)
{
    DomainActions::showAlert(localized(QStringLiteral("domain_list.alerts_isolation_failed.title")),
                             localized(QStringLiteral("domain_list.alerts_isolation_failed.subtitle")),
                             localized(QStringLiteral("domain_list.alerts_isolation_failed.desc")).arg(command));
}

// Awaits Valet's isolation step: a refusal shows its alert, anything else reloads the list (within
// the caller's busy period, whatever is selected now).
QCoro::Task<> finishIsolationStep(QPointer<DomainListVC> self, QCoro::Task<> step)
{
    // Holds the refused command until the list has been checked, so no alert appears once the list
    // is gone. Exceptions of another type travel on to the awaiting coroutine.
    std::optional<QString> failed;
    try {
        co_await std::move(step);
    } catch (const ValetInteractionError& error) {
        failed = error.command;
    }
    if (!self)
        co_return;
    if (failed) {
        showIsolationFailure(*failed);
        co_return;
    }
    co_await self->refreshValet();
}

} // namespace

bool DomainIsolation::requestIsolation(const QString& siteIdentifier, const QString& version)
{
    // The cast gives null for an unknown identifier and for a proxy alike, so both are refused
    // below.
    const auto site = std::dynamic_pointer_cast<ValetSite>(m_list.domainWithIdentifier(siteIdentifier));
    const Container* container = m_list.container;
    if (m_list.sidebarModel()->isBusy() || !site || !container->phpEnvs || container->phpEnvs->isBusy() || !container->valet ||
        container->valet->isBusy || container->valet->features.isEmpty())
        return false;
    if (!ValetNames::isMajorMinor(version) || !container->phpEnvs->availablePhpVersions().contains(version))
        return false;
    QPointer<DomainListVC> self(&m_list);
    DomainIsolation* isolation = this;
    // The inner lambda captures nothing and takes its values as parameters, which are copied into
    // the coroutine's frame. Captures would live only as long as the lambda object, not as long as
    // the suspended coroutine.
    m_list.start(m_list.runWithBusyUI([self, isolation, site, version] {
        return [](QPointer<DomainListVC> self, DomainIsolation* isolation, std::shared_ptr<ValetSite> site,
                  QString version) -> QCoro::Task<> {
            // The list owns its isolation: while the list is there, so is it.
            if (self)
                co_await isolation->isolate(site, version);
        }(self, isolation, site, version);
    }));
    return true;
}

bool DomainIsolation::requestRemoveIsolation(const QString& siteIdentifier)
{
    const auto site = std::dynamic_pointer_cast<ValetSite>(m_list.domainWithIdentifier(siteIdentifier));
    const Container* container = m_list.container;
    // Beyond the checks of requestIsolation, the site must be isolated now; there is no version to
    // check.
    if (m_list.sidebarModel()->isBusy() || !site || !site->isolatedVersion || !container->phpEnvs || container->phpEnvs->isBusy() ||
        !container->valet || container->valet->isBusy || container->valet->features.isEmpty())
        return false;
    QPointer<DomainListVC> self(&m_list);
    m_list.start(m_list.runWithBusyUI([self, site] {
        return [](QPointer<DomainListVC> self, std::shared_ptr<ValetSite> site) -> QCoro::Task<> {
            QCoro::Task<> step = ValetInteractor::shared(self->container).unisolate(site);
            co_await finishIsolationStep(self, std::move(step));
        }(self, site);
    }));
    return true;
}

QCoro::Task<> DomainIsolation::isolate(std::shared_ptr<ValetSite> site, QString version)
{
    // Taken before the first suspension: afterwards the list may be gone, and only this pointer
    // can tell.
    QPointer<DomainListVC> self(&m_list);
    QCoro::Task<> step = ValetInteractor::shared(m_list.container).isolate(site, version);
    co_await finishIsolationStep(self, std::move(step));
}
