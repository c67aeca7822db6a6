#pragma once

#include "domains/DomainListFilter.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>

class DomainListSidebarModel;

// Draws a row's count as a badge: a capsule, white and translucent on the selected row, in the
// control background colour with a separator-coloured border on the others.
class SidebarCountBadge : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The badge's font: small, semibold.
    static QFont badgeFont(const QFont& base);
    // The capsule's fill and border for a selected or another row.
    static QColor fill(bool selected, const QPalette& palette);
    static QColor border(bool selected, const QPalette& palette);
};

// The filters with their counts, the secured, kind and PHP rows under collapsible sections. The
// model's selection is highlighted; picking another filter hands it to the callback on the next
// turn of the event loop; the whole list is disabled while the model is busy.
class DomainListSidebarView : public QTreeWidget
{
    Q_OBJECT
public:
    DomainListSidebarView(DomainListSidebarModel* model, std::function<void(DomainListFilter)> onSelect,
                          QWidget* parent = nullptr);
    void refresh();
    QTreeWidgetItem* itemFor(DomainListFilter filter) const;
    // As the user picking the row.
    void pick(DomainListFilter filter);

private:
    DomainListSidebarModel* m_model;
    std::function<void(DomainListFilter)> m_onSelect;
    QHash<DomainListFilter, QTreeWidgetItem*> m_items;
};
