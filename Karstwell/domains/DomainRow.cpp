#include "domains/DomainRow.h"

#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

QString listIdentifier(const ValetListable& domain)
{
    if (const auto* site = dynamic_cast<const ValetSite*>(&domain))
        return site->listIdentifier();
    if (const auto* proxy = dynamic_cast<const ValetProxy*>(&domain))
        return proxy->listIdentifier();
    return QString();
}

DomainRow DomainRow::make(std::shared_ptr<ValetListable> domain)
{
    DomainRow row;
    row.identifier = listIdentifier(*domain);
    row.name = domain->getListableName();
    row.lowerName = row.name.toLower();
    row.phpText = domain->getListablePhpVersion();
    if (!row.phpText.isEmpty() && row.phpText != QLatin1String("???"))
        row.phpVersion = VersionNumber::parse(row.phpText);
    row.kind = domain->getListableKind();
    row.type = domain->getListableType();
    row.secured = domain->getListableSecured();
    row.favorite = domain->getListableFavorited();
    row.domain = std::move(domain);
    return row;
}

QList<DomainRow> DomainRow::makeAll(const QList<std::shared_ptr<ValetListable>>& domains)
{
    QList<DomainRow> rows;
    rows.reserve(domains.size());
    for (const auto& domain : domains)
        rows.append(make(domain));
    return rows;
}

std::shared_ptr<ValetSite> DomainRow::site() const
{
    return std::dynamic_pointer_cast<ValetSite>(domain);
}

std::shared_ptr<ValetProxy> DomainRow::proxy() const
{
    return std::dynamic_pointer_cast<ValetProxy>(domain);
}
