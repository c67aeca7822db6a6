#include "domains/DomainRow.h"

#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QElapsedTimer>
#include <algorithm>


namespace {

// Sites and proxies are all there is; a row is made for each of them once per reload, and the
// caller says which it is. A site that is not isolated is served by the active PHP, the same for
// every row: `active` is its text, worked out once per list (as servingPhpVersion() words it).
// The texts many rows share (versions, types) are kept once per list in `texts`, so that the rows
// hold a few texts that stay in the cache rather than one copy per domain spread over memory.
DomainRow makeRow(std::shared_ptr<ValetListable> domain, const ValetSite* site, const ValetProxy* proxy,
                  QHash<QString, std::optional<VersionNumber>>* versions, QSet<QString>* texts,
                  std::optional<QString>* active)
{
    DomainRow row;
    if (site)
        row.identifier = site->listIdentifier();
    else if (proxy)
        row.identifier = proxy->listIdentifier();
    row.name = domain->getListableName();
    if (site && !site->isolatedVersion && active) {
        if (!*active)
            *active = site->servingPhpVersion();
        row.phpText = **active;
    } else {
        row.phpText = domain->getListablePhpVersion();
    }
    if (!row.phpText.isEmpty() && row.phpText != QLatin1String("???")) {
        // A home holds a handful of distinct versions: each text is read once per list.
        if (versions) {
            auto it = versions->constFind(row.phpText);
            if (it == versions->cend())
                it = versions->insert(row.phpText, VersionNumber::parse(row.phpText));
            row.phpText = it.key();
            row.phpVersion = *it;
        } else {
            row.phpVersion = VersionNumber::parse(row.phpText);
        }
    }
    row.kind = domain->getListableKind();
    row.type = domain->getListableType();
    if (texts) {
        auto it = texts->constFind(row.type);
        if (it == texts->cend())
            it = texts->insert(row.type);
        row.type = *it;
    }
    row.secured = domain->getListableSecured();
    row.favorite = domain->getListableFavorited();
    quint16 filters = DomainRow::filterBit(DomainListFilter::all);
    if (row.favorite)
        filters |= DomainRow::filterBit(DomainListFilter::favorites);
    filters |= DomainRow::filterBit(row.secured ? DomainListFilter::https : DomainListFilter::http);
    if (site) {
        filters |= DomainRow::filterBit(site->aliasPath ? DomainListFilter::linked : DomainListFilter::parked);
        filters |= DomainRow::filterBit(site->isolatedVersion ? DomainListFilter::isolated : DomainListFilter::global);
    }
    if (row.kind == QLatin1String("proxy"))
        filters |= DomainRow::filterBit(DomainListFilter::proxy);
    row.filters = filters;
    row.domain = std::move(domain);
    return row;
}

} // namespace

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
    const auto* site = dynamic_cast<const ValetSite*>(domain.get());
    const auto* proxy = dynamic_cast<const ValetProxy*>(domain.get());
    return makeRow(std::move(domain), site, proxy, nullptr, nullptr, nullptr);
}

QList<DomainRow> DomainRow::makeAll(const QList<std::shared_ptr<ValetListable>>& domains)
{
    QList<DomainRow> rows;
    rows.reserve(domains.size());
    DomainRowMaker maker;
    for (const auto& domain : domains)
        rows.append(maker.make(domain));
    return rows;
}

DomainRow DomainRowMaker::make(std::shared_ptr<ValetListable> domain)
{
    const auto* site = dynamic_cast<const ValetSite*>(domain.get());
    const auto* proxy = dynamic_cast<const ValetProxy*>(domain.get());
    return makeRow(std::move(domain), site, proxy, &m_versions, &m_texts, &m_activePhp);
}

DomainRow DomainRowMaker::make(std::shared_ptr<ValetSite> site)
{
    const ValetSite* raw = site.get();
    return makeRow(std::move(site), raw, nullptr, &m_versions, &m_texts, &m_activePhp);
}

DomainRow DomainRowMaker::make(std::shared_ptr<ValetProxy> proxy)
{
    const ValetProxy* raw = proxy.get();
    return makeRow(std::move(proxy), nullptr, raw, &m_versions, &m_texts, &m_activePhp);
}

DomainRowBuilder::DomainRowBuilder(QList<std::shared_ptr<ValetSite>> sites, QList<std::shared_ptr<ValetProxy>> proxies)
    : m_sites(std::move(sites)), m_proxies(std::move(proxies))
{
    const qsizetype count = m_sites.size() + m_proxies.size();
    m_rows->reserve(count);
    m_index.filters.reserve(count);
    m_index.starts.reserve(count + 1);
    m_index.shownStarts.reserve(count + 1);
    // About as long as the names are; a longer list only grows them once or twice.
    m_index.names.reserve(count * 24);
    m_index.shownNames.reserve(count * 24);
}

bool DomainRowBuilder::make(qint64 budgetMs)
{
    const qsizetype count = m_sites.size() + m_proxies.size();
    QElapsedTimer share;
    share.start();
    while (m_next < count) {
        // The clock is read every few rows.
        for (const qsizetype end = std::min(count, m_next + 64); m_next < end; ++m_next) {
            DomainRow row = m_next < m_sites.size()
                                ? m_maker.make(m_sites.at(m_next))
                                : m_maker.make(m_proxies.at(m_next - m_sites.size()));
            m_index.add(row);
            m_rows->append(std::move(row));
        }
        if (budgetMs >= 0 && m_next < count && share.elapsed() >= budgetMs)
            return false;
    }
    if (m_index.starts.size() == m_rows->size())
        m_index.finish();
    return true;
}

DomainSearchIndex DomainSearchIndex::of(const QList<DomainRow>& rows)
{
    DomainSearchIndex index;
    index.filters.reserve(rows.size());
    index.starts.reserve(rows.size() + 1);
    index.shownStarts.reserve(rows.size() + 1);
    qsizetype length = 0;
    for (const DomainRow& row : rows)
        length += row.name.size();
    // Lower-casing keeps nearly every name's length.
    index.names.reserve(length);
    index.shownNames.reserve(length);
    for (const DomainRow& row : rows)
        index.add(row);
    index.finish();
    return index;
}

std::shared_ptr<ValetSite> DomainRow::site() const
{
    return std::dynamic_pointer_cast<ValetSite>(domain);
}

std::shared_ptr<ValetProxy> DomainRow::proxy() const
{
    return std::dynamic_pointer_cast<ValetProxy>(domain);
}

QString domainText(const ValetListable& domain)
{
    return domain.getListableName() + QLatin1Char('.') + domain.getListableTld();
}
