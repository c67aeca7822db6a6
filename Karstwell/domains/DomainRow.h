#pragma once

#include "domains/DomainListFilter.h"
#include "core/versions/VersionNumber.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <iterator>
#include <memory>
#include <optional>

class ValetListable;
class ValetSite;
class ValetProxy;

// One row of the domain list with what filtering and sorting read, worked out once when the row
// is made: the list identifier (the row's identity across reloads and the favourites' key), the
// sidebar filters the domain belongs to and the sort keys (the lower-cased name the search reads
// is in the index alone). The domain itself is shared, so a row outlives a reload.
struct DomainRow
{
    std::shared_ptr<ValetListable> domain;
    QString identifier;
    QString name;
    QString phpText;
    // The PHP text as a version; absent for "???" and for proxies.
    std::optional<VersionNumber> phpVersion;
    QString kind;
    QString type;
    bool secured = false;
    bool favorite = false;
    // One bit per sidebar filter (filterBit) the domain matched when the row was made.
    quint16 filters = 0;

    static quint16 filterBit(DomainListFilter filter) { return quint16(1u << unsigned(filter)); }
    bool belongsTo(DomainListFilter filter) const { return (filters & filterBit(filter)) != 0; }

    static DomainRow make(std::shared_ptr<ValetListable> domain);
    static QList<DomainRow> makeAll(const QList<std::shared_ptr<ValetListable>>& domains);

    std::shared_ptr<ValetSite> site() const;
    std::shared_ptr<ValetProxy> proxy() const;
};

// Makes rows one at a time, reading each PHP version text once however many rows show it, and
// the active PHP's once for the list; the rows share one copy of each version and type text.
class DomainRowMaker
{
public:
    DomainRow make(std::shared_ptr<ValetListable> domain);
    DomainRow make(std::shared_ptr<ValetSite> site);
    DomainRow make(std::shared_ptr<ValetProxy> proxy);

private:
    QHash<QString, std::optional<VersionNumber>> m_versions;
    QSet<QString> m_texts;
    std::optional<QString> m_activePhp;
};


// Rows in their shown order as positions into a list of rows that is shared, not copied: a
// filter or a sort makes a new order over the same rows.
class DomainRows
{
public:
    DomainRows() = default;
    DomainRows(std::shared_ptr<const QList<DomainRow>> all, QList<int> order)
        : m_all(std::move(all)), m_order(std::move(order))
    {
    }

    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    const DomainRow& operator[](qsizetype i) const { return (*m_all)[m_order[i]]; }
    const DomainRow& at(qsizetype i) const { return (*this)[i]; }
    const DomainRow& first() const { return (*this)[0]; }
    const DomainRow& last() const { return (*this)[size() - 1]; }
    // The positions of the shown rows in all(), in the shown order.
    const QList<int>& order() const { return m_order; }
    const std::shared_ptr<const QList<DomainRow>>& all() const { return m_all; }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = DomainRow;
        using difference_type = qsizetype;
        using pointer = const DomainRow*;
        using reference = const DomainRow&;
        const_iterator() = default;
        const_iterator(const DomainRows* rows, qsizetype i) : m_rows(rows), m_i(i) {}
        reference operator*() const { return (*m_rows)[m_i]; }
        pointer operator->() const { return &(*m_rows)[m_i]; }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_i;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_i == other.m_i; }
        bool operator!=(const const_iterator& other) const { return m_i != other.m_i; }

    private:
        const DomainRows* m_rows = nullptr;
        qsizetype m_i = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::shared_ptr<const QList<DomainRow>> m_all;
    QList<int> m_order;
};

// What a search and a sort read of every row, laid out in row order in a few blocks: the filters,
// the lower-cased names one after another and the names as they are one after another, so that a
// search or a sort over many rows reads memory front to back.
struct DomainSearchIndex
{
    QList<quint16> filters;
    QString names;
    QList<int> starts; // where each row's name begins in `names`; the last entry is its end
    QString shownNames;
    QList<int> shownStarts; // the same for `shownNames`

    static DomainSearchIndex of(const QList<DomainRow>& rows);
    // Built a row at a time, as the rows are made; finish() closes it.
    void add(const DomainRow& row)
    {
        filters.append(row.filters);
        starts.append(int(names.size()));
        names.append(row.name.toLower());
        shownStarts.append(int(shownNames.size()));
        shownNames.append(row.name);
    }
    void finish()
    {
        starts.append(int(names.size()));
        shownStarts.append(int(shownNames.size()));
    }
    qsizetype size() const { return filters.size(); }
    QStringView name(qsizetype i) const
    {
        return QStringView(names).sliced(starts.at(i), starts.at(i + 1) - starts.at(i));
    }
    // The row's name as it is.
    QStringView shownName(qsizetype i) const
    {
        return QStringView(shownNames).sliced(shownStarts.at(i), shownStarts.at(i + 1) - shownStarts.at(i));
    }
};

// The rows of a set of sites and proxies (in that order) with their search index, made in one
// pass while each domain is at hand, all at once or a share at a time.
class DomainRowBuilder
{
public:
    DomainRowBuilder(QList<std::shared_ptr<ValetSite>> sites, QList<std::shared_ptr<ValetProxy>> proxies);

    // Makes rows until all are made, or until `budgetMs` milliseconds have passed (never fewer
    // than a few rows); answers whether all are made.
    bool make(qint64 budgetMs = -1);
    // The rows and their index, once all are made.
    std::shared_ptr<QList<DomainRow>> rows() const { return m_rows; }
    const DomainSearchIndex& index() const { return m_index; }

private:
    QList<std::shared_ptr<ValetSite>> m_sites;
    QList<std::shared_ptr<ValetProxy>> m_proxies;
    qsizetype m_next = 0;
    DomainRowMaker m_maker;
    std::shared_ptr<QList<DomainRow>> m_rows = std::make_shared<QList<DomainRow>>();
    DomainSearchIndex m_index;
};

// The list identifier of a site or a proxy ("site:domain:..." or "proxy:domain:...").
QString listIdentifier(const ValetListable& domain);
// The domain as the list names it: its name and TLD ("name.tld").
QString domainText(const ValetListable& domain);
