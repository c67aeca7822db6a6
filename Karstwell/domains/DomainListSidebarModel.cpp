/*
 * Holds the sidebar's state and works out which rows the table shows. The setters and updateCounts
 * announce changes, on which the sidebar view refreshes; filter only reads, and the list calls it
 * with its index and sorted positions. Counting and filtering both use the index's masks, which
 * hold one bit per filter for each row.
 */
#include "domains/DomainListSidebarModel.h"

#include "valet/ValetListable.h"

#include <bit>
#include <vector>

void DomainListSidebarModel::setSelection(DomainListFilter filter)
{
    // Setting the same value again emits nothing, which spares the sidebar a refresh.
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

void DomainListSidebarModel::updateCounts(const DomainSearchIndex& index)
{
    const QList<DomainListFilter>& filters = DomainListFilters::allCases();
    // One slot for each bit of a quint16, so that no mask can write outside the array.
    int n[16] = {};
    for (const quint16 rowFilters : index.filters) {
        // Visits the set bits alone, as bits & (bits - 1) clears the lowest one: binary 1010
        // counts slot 1, then slot 3, and ends.
        for (quint16 bits = rowFilters; bits != 0; bits &= quint16(bits - 1))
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
    // Each word is looked for once through the names laid end to end, which finds the next row
    // holding it at the speed of a character scan; a row is kept when it holds every word. A hit
    // that runs across the end of a name belongs to no row.
    const qsizetype n = index.size();
    std::vector<char> matched(size_t(n), 0);
    const quint16* filters = index.filters.constData();
    for (qsizetype i = 0; i < n; ++i)
        matched[size_t(i)] = everyFilter || (filters[i] & bit) != 0 ? 1 : 0;
    const QStringView names(index.names);
    // Row i's name lies between starts[i] and starts[i + 1], so there is one entry more than there
    // are rows.
    const int* starts = index.starts.constData();
    for (const QString& word : words) {
        std::vector<char> holds(size_t(n), 0);
        qsizetype row = 0;
        qsizetype from = 0;
        while (row < n) {
            const qsizetype hit = names.indexOf(word, from);
            if (hit < 0)
                break;
            // Moves on to the row in which the hit begins; the rows passed over keep 0 in holds.
            while (starts[row + 1] <= hit)
                ++row;
            // With the names "shop" and "blog", starts is 0, 4, 8. The word "pb" hits at 3 and
            // ends at 5, beyond 4, so the scan goes on from 4; "blo" hits at 4, ends at 7 and
            // marks row 1.
            if (hit + word.size() <= starts[row + 1]) {
                holds[size_t(row)] = 1;
                from = starts[++row];
            } else {
                from = hit + 1;
            }
        }
        for (qsizetype i = 0; i < n; ++i)
            matched[size_t(i)] &= holds[size_t(i)];
    }
    QList<int> kept;
    kept.reserve(order.size());
    for (const int i : order) {
        if (matched[size_t(i)])
            kept.append(i);
    }
    return kept;
}
