#include "domains/DomainListSidebarModel.h"

#include "valet/ValetListable.h"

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
    QHash<DomainListFilter, int> counts;
    for (DomainListFilter filter : DomainListFilters::allCases()) {
        int n = 0;
        for (const DomainRow& row : rows)
            n += DomainListFilters::matches(filter, *row.domain) ? 1 : 0;
        counts.insert(filter, n);
    }
    m_counts = std::move(counts);
    Q_EMIT changed();
}

QStringList DomainListSidebarModel::searchWords(const QString& searchText)
{
    return searchText.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QList<DomainRow> DomainListSidebarModel::filter(const QList<DomainRow>& rows, const QString& searchText) const
{
    const QStringList words = searchWords(searchText);
    QList<DomainRow> kept;
    kept.reserve(rows.size());
    for (const DomainRow& row : rows) {
        if (m_selection != DomainListFilter::all && !DomainListFilters::matches(m_selection, *row.domain))
            continue;
        bool all = true;
        for (const QString& word : words) {
            if (!row.lowerName.contains(word)) {
                all = false;
                break;
            }
        }
        if (all)
            kept.append(row);
    }
    return kept;
}
