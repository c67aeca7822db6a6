#pragma once

#include "valet/DomainScanner.h"

class Container;

// The demonstration list: seven sites and one proxy, whatever is asked.
class FakeDomainScanner : public DomainScanner
{
public:
    explicit FakeDomainScanner(Container* container);

    QList<std::shared_ptr<ValetSite>> sites;
    QList<std::shared_ptr<ValetProxy>> proxies;

    QCoro::Task<QList<std::shared_ptr<ValetSite>>> resolveSites(QStringList paths) override;
    QCoro::Task<std::shared_ptr<ValetSite>> resolveSite(QString path) override;
    QCoro::Task<QList<std::shared_ptr<ValetProxy>>> resolveProxies(QString directoryPath) override;
};
