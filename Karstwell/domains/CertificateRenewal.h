#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

class DomainListVC;
class ValetListable;

// How a renewal went: whether the user was asked, and the domains renewed and not, by "name.tld".
struct CertificateRenewalOutcome
{
    bool prompted = false;
    QStringList renewed;
    QStringList notRenewed;
};

// Finds the domain list's secured domains whose certificate expired, asks to renew them and
// renews them by securing each again. Main thread.
class CertificateRenewal
{
public:
    using Completion = std::function<void(const CertificateRenewalOutcome&)>;

    explicit CertificateRenewal(DomainListVC& list) : m_list(list) {}
    CertificateRenewal(const CertificateRenewal&) = delete;
    CertificateRenewal& operator=(const CertificateRenewal&) = delete;

    // A secured domain whose certificate expired before now, among all of Valet's domains.
    QList<std::shared_ptr<ValetListable>> expiredDomains() const;
    // Asks to renew the expired certificates; the completion always runs, also when there was
    // nothing to renew or the user cancelled.
    void checkForCertificateRenewal(Completion completion = {});
    QCoro::Task<CertificateRenewalOutcome> renewCertificates(QList<std::shared_ptr<ValetListable>> domains);

private:
    DomainListVC& m_list;
};
