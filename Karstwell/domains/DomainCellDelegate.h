#pragma once

#include <QStyledItemDelegate>

class DomainListVC;

// Paints the five cells of a domain row from their content (no widget per cell) and turns a
// click on the lock, the PHP version or the information button into the cell's action.
class DomainCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DomainCellDelegate(DomainListVC* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The pressable part of a cell: the lock, the PHP button or the information button.
    static QRect buttonRect(int column, const QRect& cell);
    // What pressing the cell's button does, as a click would.
    void press(const QModelIndex& index, const QRect& cell);

private:
    DomainListVC* m_list;
};
