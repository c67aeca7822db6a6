#pragma once

#include "domains/DomainRow.h"

#include <QAbstractTableModel>

// The rows of the domain table in their shown order, five columns: TLS, DOMAIN, ENVIRONMENT,
// KIND, TYPE. The cells' texts come from the rows, worked out when the rows were made; the model
// holds an order over the list's rows, not copies of them.
class DomainTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { tls, domain, environment, kind, type, columnCount_ };
    enum Role { identifierRole = Qt::UserRole + 1, detailRole, securedRole, favoriteRole, isolatedRole };

    using QAbstractTableModel::QAbstractTableModel;

    static QString identifier(int column); // "TLS", "DOMAIN", ...
    static QString sortKey(int column);    // "Secure", "Domain", ...

    void setRows(DomainRows rows);
    const DomainRows& rows() const { return m_rows; }
    // The row with the identifier, or -1.
    int rowOf(const QString& identifier) const;
    // The row that shows the row at this position of rows().all(), or -1.
    int rowOfPosition(int position) const { return int(m_rows.order().indexOf(position)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    DomainRows m_rows;
};
