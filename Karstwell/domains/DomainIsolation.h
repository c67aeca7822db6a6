#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class DomainListVC;
class ValetSite;

// Pins a site of the domain list to a PHP version of its own, and lets it go again. Main thread.
class DomainIsolation
{
public:
    explicit DomainIsolation(DomainListVC& list) : m_list(list) {}
    DomainIsolation(const DomainIsolation&) = delete;
    DomainIsolation& operator=(const DomainIsolation&) = delete;

    // The one way to isolate: refused while anything is busy, for a version that is not
    // major.minor or not installed, and on a Valet without isolation. True when it started.
    bool requestIsolation(const QString& siteIdentifier, const QString& version);
    bool requestRemoveIsolation(const QString& siteIdentifier);
    // Runs within the caller's busy period; a failed command is shown, otherwise Valet is read again.
    QCoro::Task<> isolate(std::shared_ptr<ValetSite> site, QString version);

private:
    DomainListVC& m_list;
};
