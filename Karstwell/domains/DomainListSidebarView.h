#pragma once

#include "domains/DomainListFilter.h"

#include <QTreeWidget>
#include <functional>

class DomainListSidebarModel;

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
