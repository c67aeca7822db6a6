#pragma once

#include "php/versions/VersionNumber.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class ValetListable;
class ValetSite;
class ValetProxy;

// One row of the domain list with what filtering and sorting read, worked out once when the row
// is made: the list identifier (the row's identity across reloads and the favourites' key), the
// lower-cased name and the sort keys. The domain itself is shared, so a row outlives a reload.
struct DomainRow
{
    std::shared_ptr<ValetListable> domain;
    QString identifier;
    QString name;
    QString lowerName;
    QString phpText;
    // The PHP text as a version; absent for "???" and for proxies.
    std::optional<VersionNumber> phpVersion;
    QString kind;
    QString type;
    bool secured = false;
    bool favorite = false;

    static DomainRow make(std::shared_ptr<ValetListable> domain);
    static QList<DomainRow> makeAll(const QList<std::shared_ptr<ValetListable>>& domains);

    std::shared_ptr<ValetSite> site() const;
    std::shared_ptr<ValetProxy> proxy() const;
};

// The list identifier of a site or a proxy ("site:domain:..." or "proxy:domain:...").
QString listIdentifier(const ValetListable& domain);
