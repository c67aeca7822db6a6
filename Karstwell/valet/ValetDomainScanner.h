#pragma once

#include "valet/DomainScanner.h"
#include "valet/ValetSite.h"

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
    // What one entry of a served folder is, read off the main thread.
    struct Entry
    {
        enum class Kind
        {
            site,
            missing,
            brokenLink,
            other
        };
        Kind kind = Kind::other;
        QString path;
        QString name;
        QString absolutePath;
        std::optional<QString> aliasPath;
        std::optional<ValetSite::FileSnapshot> snapshot;
    };
    // Blocking.
    static Entry examine(Container* container, const QString& path);
    // Main thread: the site an entry stands for, with its snapshot applied, or none (logged).
    std::shared_ptr<ValetSite> siteFrom(const Entry& entry, const QString& tld);
};
