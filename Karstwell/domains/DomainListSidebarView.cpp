#include "domains/DomainListSidebarView.h"

#include "core/settings/Localization.h"
#include "domains/DomainListSidebarModel.h"

#include <QHeaderView>
#include <QLocale>
#include <QTimer>

namespace {

struct RowSpec
{
    DomainListFilter filter;
    QString title; // a key, or a text shown as it stands
    bool literal;
};

} // namespace

DomainListSidebarView::DomainListSidebarView(DomainListSidebarModel* model, std::function<void(DomainListFilter)> onSelect,
                                             QWidget* parent)
    : QTreeWidget(parent), m_model(model), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("domainListSidebar"));
    setColumnCount(2);
    header()->hide();
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setRootIsDecorated(true);
    setIndentation(12);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);

    auto addRow = [this](QTreeWidgetItem* parentItem, const RowSpec& spec) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, spec.literal ? spec.title : localized(spec.title));
        item->setData(0, Qt::UserRole, int(spec.filter));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        m_items.insert(spec.filter, item);
    };
    auto addSection = [this](const QString& title) {
        auto* section = new QTreeWidgetItem(this);
        section->setText(0, title);
        section->setFlags(Qt::ItemIsEnabled);
        QFont font = section->font(0);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        section->setFont(0, font);
        section->setForeground(0, palette().color(QPalette::PlaceholderText));
        return section;
    };
    addRow(nullptr, {DomainListFilter::all, QStringLiteral("domain_list.sidebar.all"), false});
    addRow(nullptr, {DomainListFilter::favorites, QStringLiteral("domain_list.sidebar.favorites"), false});
    QTreeWidgetItem* secured = addSection(localized(QStringLiteral("domain_list.sidebar.secured")));
    addRow(secured, {DomainListFilter::http, QStringLiteral("HTTP"), true});
    addRow(secured, {DomainListFilter::https, QStringLiteral("HTTPS"), true});
    QTreeWidgetItem* kind = addSection(localized(QStringLiteral("domain_list.columns.kind")));
    addRow(kind, {DomainListFilter::linked, QStringLiteral("domain_list.sidebar.linked"), false});
    addRow(kind, {DomainListFilter::parked, QStringLiteral("domain_list.sidebar.parked"), false});
    addRow(kind, {DomainListFilter::proxy, QStringLiteral("domain_list.sidebar.proxy"), false});
    QTreeWidgetItem* php = addSection(QStringLiteral("PHP"));
    addRow(php, {DomainListFilter::global, QStringLiteral("domain_list.sidebar.global"), false});
    addRow(php, {DomainListFilter::isolated, QStringLiteral("domain_list.sidebar.isolated"), false});
    expandAll();

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant filter = item->data(0, Qt::UserRole);
        if (filter.isValid())
            pick(static_cast<DomainListFilter>(filter.toInt()));
        else
            refresh();
    });
    connect(model, &DomainListSidebarModel::changed, this, [this] { refresh(); });
    refresh();
}

QTreeWidgetItem* DomainListSidebarView::itemFor(DomainListFilter filter) const
{
    return m_items.value(filter);
}

void DomainListSidebarView::pick(DomainListFilter filter)
{
    QTimer::singleShot(0, this, [this, filter] {
        if (filter != m_model->selection() && m_onSelect)
            m_onSelect(filter);
        refresh();
    });
}

void DomainListSidebarView::refresh()
{
    const QLocale locale;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QTreeWidgetItem* item = it.value();
        item->setText(1, locale.toString(m_model->count(it.key())));
        QFont font = item->font(0);
        font.setWeight(it.key() == m_model->selection() ? QFont::DemiBold : QFont::Normal);
        item->setFont(0, font);
    }
    if (QTreeWidgetItem* selected = itemFor(m_model->selection()); selected && !selected->isSelected()) {
        blockSignals(true);
        setCurrentItem(selected);
        blockSignals(false);
    }
    setEnabled(!m_model->isBusy());
}
