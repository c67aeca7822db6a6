#include "domains/DomainListSidebarModel.h"

#include "valet/ValetListable.h"

#include <bit>
#include <vector>

void DomainListSidebarModel::setSelection(DomainListFilter filter)
{
    if (m_selection == filter)
        return;
    m_selection = filter;
    Q_EMIT changed();
}

void DomainListSidebarModel::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT changed();
}

void DomainListSidebarModel::updateCounts(const QList<DomainRow>& rows)
{
    const QList<DomainListFilter>& filters = DomainListFilters::allCases();
    int n[16] = {};
    for (const DomainRow& row : rows) {
        for (quint16 bits = row.filters; bits != 0; bits &= quint16(bits - 1))
            ++n[std::countr_zero(unsigned(bits))];
    }
    QHash<DomainListFilter, int> counts;
    counts.reserve(filters.size());
    for (DomainListFilter filter : filters)
        counts.insert(filter, n[int(filter)]);
    m_counts = std::move(counts);
    Q_EMIT changed();
}

QStringList DomainListSidebarModel::searchWords(const QString& searchText)
{
    return searchText.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QList<int> DomainListSidebarModel::filter(const DomainSearchIndex& index, const QList<int>& order,
                                          const QString& searchText) const
{
    const QStringList words = searchWords(searchText);
    const bool everyFilter = m_selection == DomainListFilter::all;
    if (everyFilter && words.isEmpty())
        return order;
    const quint16 bit = DomainRow::filterBit(m_selection);
    // Every row is tried in row order, which reads the index front to back; the kept ones are then
    // taken in the given order.
    const qsizetype n = index.size();
    std::vector<char> matched(size_t(n), 0);
    const quint16* filters = index.filters.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (!everyFilter && (filters[i] & bit) == 0)
            continue;
        const QStringView name = index.name(i);
        bool all = true;
        for (const QString& word : words) {
            if (!name.contains(word)) {
                all = false;
                break;
            }
        }
        matched[size_t(i)] = all ? 1 : 0;
    }
    QList<int> kept;
    kept.reserve(order.size());
    for (const int i : order) {
        if (matched[size_t(i)])
            kept.append(i);
    }
    return kept;
}
