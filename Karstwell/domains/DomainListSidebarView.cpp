#include "domains/DomainListSidebarView.h"

#include "core/settings/Localization.h"
#include "domains/DomainListSidebarModel.h"

DomainListSidebarView::DomainListSidebarView(DomainListSidebarModel* model, std::function<void(DomainListFilter)> onSelect,
                                             QWidget* parent)
    : QListWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("domainListSidebar"));
    for (DomainListFilter filter : DomainListFilters::allCases()) {
        auto* item = new QListWidgetItem(this);
        item->setData(Qt::UserRole, int(filter));
    }
    connect(this, &QListWidget::itemClicked, this, [onSelect](QListWidgetItem* item) {
        if (onSelect)
            onSelect(static_cast<DomainListFilter>(item->data(Qt::UserRole).toInt()));
    });
    connect(model, &DomainListSidebarModel::changed, this, [this] { refresh(); });
    refresh();
}

void DomainListSidebarView::refresh()
{
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        const auto filter = static_cast<DomainListFilter>(it->data(Qt::UserRole).toInt());
        it->setText(localized(QStringLiteral("domain_list.filters.") + DomainListFilters::name(filter)) + QStringLiteral("  ") +
                    QString::number(m_model->count(filter)));
        it->setSelected(filter == m_model->selection());
    }
    setEnabled(!m_model->isBusy());
}
