#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ValetSite;
class ValetProxy;

// Turns what Valet keeps on disk into sites and proxies. Main thread; never fails.
class DomainScanner
{
public:
    virtual ~DomainScanner() = default;
    virtual QCoro::Task<QList<std::shared_ptr<ValetSite>>> resolveSites(QStringList paths) = 0;
    virtual QCoro::Task<std::shared_ptr<ValetSite>> resolveSite(QString path) = 0;
    // The folder's path with the home folder already expanded.
    virtual QCoro::Task<QList<std::shared_ptr<ValetProxy>>> resolveProxies(QString directoryPath) = 0;
};
