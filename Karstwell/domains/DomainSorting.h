#pragma once

#include "domains/DomainRow.h"

#include <QList>
#include <QString>
#include <optional>

// The sort orders of the domain list's columns. Favourites always come first, each group keeping
// the order of the sort; every sort is stable.
enum class DomainSortKey
{
    secure,
    domain,
    php,
    kind,
    type
};

struct DomainSortOrder
{
    DomainSortKey key = DomainSortKey::domain;
    bool ascending = true;
    bool operator==(const DomainSortOrder&) const = default;
};

namespace DomainSorting {

// "Secure", "Domain", "PHP", "Kind", "Type": the keys of the columns; absent for anything else.
std::optional<DomainSortKey> keyNamed(const QString& name);
QString name(DomainSortKey key);

// Sorts `positions` (positions in `rows`) by their rows; `index` is the rows' index, which holds
// the names, the secured and favourite flags in compact blocks. Ascending: secured before
// unsecured; names, kinds and types in code-point order; PHP versions by number (8.3 before 8.10),
// unknown versions and proxies last in both directions. Descending is the opposite order. Without
// an order only the favourites move to the top.
void sort(QList<int>& positions, const QList<DomainRow>& rows, const DomainSearchIndex& index,
          const std::optional<DomainSortOrder>& order);
// Every row's position, in the order of sort(). A filter of this list keeps its order, so it is the
// filtered rows sorted: the list sorts once per set of rows and order, not once per search.
QList<int> sorted(const QList<DomainRow>& rows, const DomainSearchIndex& index,
                  const std::optional<DomainSortOrder>& order);

} // namespace DomainSorting
