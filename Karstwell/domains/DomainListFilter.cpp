/*
 * Defines the fixed set of sidebar filters, their names and the rule by which a domain falls under
 * each. The filters overlap: a secured, parked site without a PHP version of its own matches all,
 * https, parked and global at once.
 */
#include "domains/DomainListFilter.h"

#include "valet/ValetSite.h"

namespace DomainListFilters {

// Built on the first call and shared by reference afterwards.
const QList<DomainListFilter>& allCases()
{
    static const QList<DomainListFilter> cases = {
        DomainListFilter::all,    DomainListFilter::favorites, DomainListFilter::http,
        DomainListFilter::https,  DomainListFilter::linked,    DomainListFilter::parked,
        DomainListFilter::proxy,  DomainListFilter::global,    DomainListFilter::isolated};
    return cases;
}

QString name(DomainListFilter filter)
{
    switch (filter) {
    case DomainListFilter::all: return QStringLiteral("all");
    case DomainListFilter::favorites: return QStringLiteral("favorites");
    case DomainListFilter::http: return QStringLiteral("http");
    case DomainListFilter::https: return QStringLiteral("https");
    case DomainListFilter::linked: return QStringLiteral("linked");
    case DomainListFilter::parked: return QStringLiteral("parked");
    case DomainListFilter::proxy: return QStringLiteral("proxy");
    case DomainListFilter::global: return QStringLiteral("global");
    case DomainListFilter::isolated: return QStringLiteral("isolated");
    }
    return QString();
}

bool matches(DomainListFilter filter, const ValetListable& domain)
{
    // Null for a proxy, which makes the four cases that test it false.
    const auto* site = dynamic_cast<const ValetSite*>(&domain);
    switch (filter) {
    case DomainListFilter::all: return true;
    case DomainListFilter::favorites: return domain.getListableFavorited();
    case DomainListFilter::http: return !domain.getListableSecured();
    case DomainListFilter::https: return domain.getListableSecured();
    // An alias path marks a linked site and its absence a parked one, so a site falls under
    // exactly one of the two.
    case DomainListFilter::linked: return site && site->aliasPath.has_value();
    case DomainListFilter::parked: return site && !site->aliasPath.has_value();
    case DomainListFilter::proxy: return domain.getListableKind() == QLatin1String("proxy");
    // Global and isolated split the sites in the same way, by whether a version is set.
    case DomainListFilter::global: return site && !site->isolatedVersion.has_value();
    case DomainListFilter::isolated: return site && site->isolatedVersion.has_value();
    }
    return false;
}

} // namespace DomainListFilters
