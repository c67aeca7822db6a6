#pragma once

#include "domains/DomainListFilter.h"
#include "domains/DomainRow.h"

#include <QHash>
#include <QObject>

// What the sidebar shows and the table obeys: the filter in force, the number of domains behind
// each filter (over the whole list, the search left out) and whether the list is busy. Main
// thread; every change is announced with changed().
class DomainListSidebarModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    DomainListFilter selection() const { return m_selection; }
    void setSelection(DomainListFilter filter);
    const QHash<DomainListFilter, int>& counts() const { return m_counts; }
    int count(DomainListFilter filter) const { return m_counts.value(filter, 0); }
    bool isBusy() const { return m_isBusy; }
    void setBusy(bool busy);

    // Counts the rows behind each filter, in one pass over the index's filters; the list calls it
    // when its rows were made anew, not for a search or another filter.
    void updateCounts(const DomainSearchIndex& index);
    // The positions (in `order`'s order, each a position in the indexed rows) of the rows that
    // match the selection and whose lower-cased name holds every word of the search (split at
    // spaces, case ignored). Only the name is searched; no row is copied.
    QList<int> filter(const DomainSearchIndex& index, const QList<int>& order, const QString& searchText) const;
    static QStringList searchWords(const QString& searchText);

Q_SIGNALS:
    void changed();

private:
    DomainListFilter m_selection = DomainListFilter::all;
    QHash<DomainListFilter, int> m_counts;
    bool m_isBusy = false;
};
