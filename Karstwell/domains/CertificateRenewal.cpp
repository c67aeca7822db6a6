/*
 * Finds secured domains with an expired certificate, asks the user about them and renews each by
 * toggling its security off and on again. The check leads to an alert whose primary button starts
 * the renewal coroutine on the list; that coroutine works through the domains one after another
 * under the busy UI, reloads the list and shows what was not renewed. The list owns this object,
 * so after a wait the code tests a QPointer to the list before it uses the list again.
 */
#include "domains/CertificateRenewal.h"

#include "KwAlert/KwAlert.h"
#include "core/Container.h"
#include "core/process/RunBlocking.h"
#include "core/settings/Localization.h"
#include "domains/DomainActions.h"
#include "domains/DomainListVC.h"
#include "valet/Valet.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetListable.h"

#include <QDateTime>
#include <QPointer>

QList<std::shared_ptr<ValetListable>> CertificateRenewal::expiredDomains() const
{
    QList<std::shared_ptr<ValetListable>> expired;
    const Container* container = m_list.container;
    if (!container->valet)
        return expired;
    // Taken once, so each certificate is compared with the same instant; a domain without an
    // expiry date is left out.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& domain : container->valet->getDomainListable()) {
        const auto expiry = domain->getListableCertificateExpiryDate();
        if (domain->getListableSecured() && expiry && *expiry < now)
            expired.append(domain);
    }
    return expired;
}

void CertificateRenewal::checkForCertificateRenewal(Completion completion)
{
    const auto expired = expiredDomains();
    // The default outcome has prompted false, which tells the caller that no question was asked.
    if (expired.isEmpty()) {
        if (completion)
            completion({});
        return;
    }
    QStringList names;
    for (const auto& domain : expired)
        names.append(domainText(*domain));
    QPointer<DomainListVC> self(&m_list);
    auto answered = std::make_shared<bool>(false);
    KwAlert alert;
    alert.withInformation(localized(QStringLiteral("cert_alert.title")), localized(QStringLiteral("cert_alert.description")),
                          localized(QStringLiteral("cert_alert.domains")).arg(QStringLiteral("- ") + names.join(QStringLiteral("\n- "))))
        .withPrimary(localized(QStringLiteral("cert_alert.renew")),
                     [self, renewal = this, expired, completion, answered](KwAlertVC& vc) {
                         *answered = true;
                         // The list owns its renewal: while the list is there, so is it.
                         if (self)
                             self->start([](CertificateRenewal* renewal, QList<std::shared_ptr<ValetListable>> expired,
                                            Completion completion) -> QCoro::Task<> {
                                 // The lambda captures nothing and takes its values as parameters,
                                 // which are copied into the coroutine frame; captures would go
                                 // with the temporary lambda while the coroutine could still be
                                 // running.
                                 CertificateRenewalOutcome outcome = co_await renewal->renewCertificates(expired);
                                 if (completion)
                                     completion(outcome);
                             }(renewal, expired, completion));
                         vc.close(1);
                     })
        .withSecondary(true, localized(QStringLiteral("cert_alert.cancel")), [completion, answered](KwAlertVC& vc) {
            *answered = true;
            vc.close(KwAlert::secondButton);
            CertificateRenewalOutcome outcome;
            // A cancel is told from having nothing to renew by prompted being true with both lists
            // empty.
            outcome.prompted = true;
            if (completion)
                completion(outcome);
        });
    alert.presentAsSheet(m_list.window());
}

QCoro::Task<CertificateRenewalOutcome> CertificateRenewal::renewCertificates(QList<std::shared_ptr<ValetListable>> domains)
{
    QPointer<DomainListVC> self(&m_list);
    CertificateRenewalOutcome outcome;
    outcome.prompted = true;
    QStringList commands;
    // The work writes through pointers to outcome and commands; both live in this frame, which
    // waits below until the work is done.
    QCoro::Task<> busyRun_ = m_list.runWithBusyUI([domains, out = &outcome, failures = &commands] {
        return [](QList<std::shared_ptr<ValetListable>> domains, CertificateRenewalOutcome* out,
                  QStringList* failures) -> QCoro::Task<> {
            CertificateRenewalOutcome& outcome = *out;
            QStringList& commands = *failures;
            for (const auto& domain : domains) {
                std::optional<QString> failed;
                try {
                    co_await domain->toggleSecure();
                } catch (const ValetInteractionError& error) {
                    failed = error.command;
                }
                // The second toggle runs only if the domain is now unsecured. A domain whose first
                // toggle failed and that stayed secured skips it and is listed as not renewed.
                if (!domain->getListableSecured()) {
                    try {
                        co_await domain->toggleSecure();
                    } catch (const ValetInteractionError& error) {
                        // Replaces a command kept from the first toggle, so one domain adds at
                        // most one command to the alert.
                        failed = error.command;
                    }
                }
                // Renewed means secured again, after a first step that took effect.
                if (!failed && domain->getListableSecured())
                    outcome.renewed.append(domainText(*domain));
                else {
                    outcome.notRenewed.append(domainText(*domain));
                    if (failed && !failed->isEmpty())
                        commands.append(*failed);
                }
            }
        }(domains, out, failures);
    });
    co_await std::move(busyRun_);
    if (!self)
        co_return outcome;
    // The list can be closed during the busy run or this pause, so self is tested after each wait
    // and m_list is not touched again.
    co_await delay(DomainListVC::renewalPause);
    if (!self)
        co_return outcome;
    co_await self->reloadDomainsWithoutUI();
    if (self && !outcome.notRenewed.isEmpty())
        DomainActions::showAlert(localized(QStringLiteral("cert_alert.failed.title")),
                                 localized(QStringLiteral("cert_alert.failed.desc"))
                                     .arg(QStringLiteral("- ") + outcome.notRenewed.join(QStringLiteral("\n- "))),
                                 commands.join(QLatin1Char('\n')));
    co_return outcome;
}
