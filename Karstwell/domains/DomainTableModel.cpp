/*
 * Feeds a flat Qt table from a set of domain rows that is swapped in as a whole. A view asks for
 * the size, the headings and then the cells by column and role, and each answer is worked out from
 * the row when it is asked for. Row numbers here are places in the shown order, which can differ
 * from positions in the full list, so an identifier or position has to be converted before it is
 * used as a row.
 */
#include "domains/DomainTableModel.h"

#include "core/settings/Localization.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

QString DomainTableModel::identifier(int column)
{
    // The texts stand in the order of the Column enum. The range check uses columnCount_, not the
    // array's length, so a new column needs its entry here and in sortKey().
    static const char* names[] = {"TLS", "DOMAIN", "ENVIRONMENT", "KIND", "TYPE"};
    return column >= 0 && column < columnCount_ ? QString::fromLatin1(names[column]) : QString();
}

QString DomainTableModel::sortKey(int column)
{
    static const char* keys[] = {"Secure", "Domain", "PHP", "Kind", "Type"};
    return column >= 0 && column < columnCount_ ? QString::fromLatin1(keys[column]) : QString();
}

void DomainTableModel::setRows(DomainRows rows)
{
    // The swap must lie between the two reset calls: views then drop their indexes and read
    // everything again. A selection to be kept has to be found anew, for instance with rowOf().
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int DomainTableModel::rowOf(const QString& identifier) const
{
    if (!m_rows.all())
        return -1;
    // The rows in their own order, which reads them front to back, then the row's place.
    const QList<DomainRow>& all = *m_rows.all();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].identifier == identifier) {
            // A row of the full list may be absent from the order. With the order [2, 0], position
            // 0 is shown in row 1, while position 1 gives -1 and the search goes on.
            const qsizetype shown = m_rows.order().indexOf(i);
            if (shown >= 0)
                return int(shown);
        }
    }
    return -1;
}

int DomainTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children; only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DomainTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant DomainTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DomainRow& row = m_rows[index.row()];
    const auto site = row.site();
    const auto proxy = row.proxy();
    switch (role) {
    case identifierRole: return row.identifier;
    case securedRole: return row.secured;
    case favoriteRole: return row.favorite;
    case isolatedRole: return site && site->isolatedVersion.has_value();
    case Qt::DisplayRole:
        switch (index.column()) {
        case tls: return row.secured ? QStringLiteral("🔒") : QStringLiteral("🔓");
        case domain:
            return (row.favorite ? QStringLiteral("★ ") : QString()) + row.name + QLatin1Char('.') +
                   row.domain->getListableTld();
        case environment:
            if (!site)
                return QString();
            // An isolated site gets the localized word in brackets after its PHP text; a row
            // without a site has left this case already with an empty text.
            return site->isolatedVersion ? row.phpText + QStringLiteral(" (") +
                                               localized(QStringLiteral("domain_list.isolated")) + QLatin1Char(')')
                                         : row.phpText;
        case kind: {
            static const QString kindKeys = QStringLiteral("domain_list.kind.");
            return localized(kindKeys + row.kind);
        }
        case type:
            // Only the shown text changes; the row's own type stays "ZZZ" or "proxy".
            return row.type == QLatin1String("ZZZ") ? QStringLiteral("-")
                                                    : (row.type == QLatin1String("proxy") ? QStringLiteral("Proxy")
                                                                                           : row.type);
        }
        return {};
    case detailRole:
        if (index.column() == domain)
            return site ? site->absolutePathRelative() : (proxy ? proxy->target : QString());
        if (index.column() == type && site && site->preferredPhpVersionSource != PhpVersionSource::unknown)
            return site->preferredPhpVersion;
        return {};
    case Qt::ToolTipRole:
        if (index.column() == domain)
            return site ? site->absolutePath : (proxy ? proxy->target : QString());
        return {};
    default: return {};
    }
}

QVariant DomainTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case tls: return QStringLiteral("TLS");
    case domain: return localized(QStringLiteral("domain_list.columns.domain"));
    case environment: return localized(QStringLiteral("domain_list.columns.php"));
    case kind: return localized(QStringLiteral("domain_list.columns.kind"));
    case type: return localized(QStringLiteral("domain_list.columns.project_type"));
    }
    return {};
}
