#pragma once

#include "domains/DomainListFilter.h"

#include <QListWidget>
#include <functional>

class DomainListSidebarModel;

// The filters with their counts; the model's selection is highlighted, a click hands the filter
// to the callback, and the whole list is disabled while the model is busy.
class DomainListSidebarView : public QListWidget
{
    Q_OBJECT
public:
    DomainListSidebarView(DomainListSidebarModel* model, std::function<void(DomainListFilter)> onSelect,
                          QWidget* parent = nullptr);
    void refresh();

private:
    DomainListSidebarModel* m_model;
    bool m_refreshing = false;
};
