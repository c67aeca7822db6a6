#include "domains/DomainSorting.h"

#include <algorithm>
#include <numeric>

namespace DomainSorting {

std::optional<DomainSortKey> keyNamed(const QString& name)
{
    for (DomainSortKey key : {DomainSortKey::secure, DomainSortKey::domain, DomainSortKey::php,
                              DomainSortKey::kind, DomainSortKey::type}) {
        if (DomainSorting::name(key) == name)
            return key;
    }
    return std::nullopt;
}

QString name(DomainSortKey key)
{
    switch (key) {
    case DomainSortKey::secure: return QStringLiteral("Secure");
    case DomainSortKey::domain: return QStringLiteral("Domain");
    case DomainSortKey::php: return QStringLiteral("PHP");
    case DomainSortKey::kind: return QStringLiteral("Kind");
    case DomainSortKey::type: return QStringLiteral("Type");
    }
    return QString();
}

namespace {

int compareVersions(const VersionNumber& a, const VersionNumber& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    const qint64 pa = a.patch.value_or(0);
    const qint64 pb = b.patch.value_or(0);
    return pa == pb ? 0 : (pa < pb ? -1 : 1);
}

// Negative when a comes first in the ascending order.
int compare(DomainSortKey key, const DomainRow& a, const DomainRow& b)
{
    switch (key) {
    case DomainSortKey::secure: return a.secured == b.secured ? 0 : (a.secured ? -1 : 1);
    case DomainSortKey::domain: return QString::compare(a.name, b.name, Qt::CaseSensitive);
    case DomainSortKey::kind: return QString::compare(a.kind, b.kind, Qt::CaseSensitive);
    case DomainSortKey::type: return QString::compare(a.type, b.type, Qt::CaseSensitive);
    case DomainSortKey::php:
        if (a.phpVersion && b.phpVersion)
            return compareVersions(*a.phpVersion, *b.phpVersion);
        return 0; // the unknown ones are placed by the caller
    }
    return 0;
}

} // namespace

void sort(QList<int>& positions, const QList<DomainRow>& rows, const std::optional<DomainSortOrder>& order)
{
    if (order) {
        const DomainSortKey key = order->key;
        if (key == DomainSortKey::php) {
            // Known versions in the chosen direction, the unknown ones after them in their order.
            auto unknown = std::stable_partition(positions.begin(), positions.end(),
                                                 [&](int i) { return rows[i].phpVersion.has_value(); });
            std::stable_sort(positions.begin(), unknown, [&](int a, int b) {
                const int c = compare(key, rows[a], rows[b]);
                return order->ascending ? c < 0 : c > 0;
            });
        } else {
            std::stable_sort(positions.begin(), positions.end(),
                             [&](int a, int b) { return compare(key, rows[a], rows[b]) < 0; });
            if (!order->ascending)
                std::reverse(positions.begin(), positions.end());
        }
    }
    std::stable_partition(positions.begin(), positions.end(), [&](int i) { return rows[i].favorite; });
}

QList<int> sorted(const QList<DomainRow>& rows, const std::optional<DomainSortOrder>& order)
{
    QList<int> positions(rows.size());
    std::iota(positions.begin(), positions.end(), 0);
    sort(positions, rows, order);
    return positions;
}

} // namespace DomainSorting
