#pragma once

#include <QList>
#include <QString>

class ValetListable;

// The filters of the domain list's sidebar, in the order they are listed.
enum class DomainListFilter
{
    all,
    favorites,
    http,
    https,
    linked,
    parked,
    proxy,
    global,
    isolated
};

namespace DomainListFilters {

const QList<DomainListFilter>& allCases();
// "all", "favorites", ...: names the filter's sidebar row and its text key.
QString name(DomainListFilter filter);
// Whether the domain belongs to the filter. A proxy is never linked, parked, global or isolated.
bool matches(DomainListFilter filter, const ValetListable& domain);

} // namespace DomainListFilters
