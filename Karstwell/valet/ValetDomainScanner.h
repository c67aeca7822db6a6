#pragma once

#include "valet/DomainScanner.h"

class Container;

// Scans the folders Valet serves and its nginx folder through the container's file system.
class ValetDomainScanner : public DomainScanner
{
public:
    explicit ValetDomainScanner(Container* container);
    Container* container;

    // Entries are handled one after another, in listing order; not sorted, hidden ones kept.
    QCoro::Task<QList<std::shared_ptr<ValetSite>>> resolveSites(QStringList paths) override;
    // Nothing without a loaded Valet configuration (its top-level domain names the site).
    QCoro::Task<std::shared_ptr<ValetSite>> resolveSite(QString path) override;
    QCoro::Task<QList<std::shared_ptr<ValetProxy>>> resolveProxies(QString directoryPath) override;

private:
    std::shared_ptr<ValetSite> makeSite(const QString& path, const QString& tld);
};
