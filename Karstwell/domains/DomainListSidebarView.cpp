/*
 * Builds the sidebar's tree, keeps it in step with its model and paints the counts as capsules.
 * The constructor makes the rows once and records them by filter; refresh then rewrites counts,
 * weights, highlight and enabled state whenever the model announces a change. A click goes through
 * pick to the callback, which is expected to change the model; the view itself does not. A refresh
 * afterwards puts the highlight on whatever filter the model holds.
 */
#include "domains/DomainListSidebarView.h"

#include "core/settings/Localization.h"
#include "domains/DomainListSidebarModel.h"
#include "ui/NamedResources.h"
#include "ui/controls/SymbolImage.h"

#include <QHeaderView>
#include <algorithm>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace {

// Describes one filter row for addRow. If both symbol and asset were given, the asset would win.
struct RowSpec
{
    DomainListFilter filter;
    QString title; // a key, or a text shown as it stands
    bool literal;
    QString symbol; // a symbol image, or
    QString asset;  // an image of the catalogue
};

// Padding between the text and the capsule's edge on each side. The size hint and the painting
// share these values, so that the column is wide enough for what is drawn.
constexpr int badgePadX = 6;
constexpr int badgePadY = 2;

} // namespace

QFont SidebarCountBadge::badgeFont(const QFont& base)
{
    QFont font = base;
    // Four fifths of the base size, but at least 7 points: a base of 20 gives 16, a base of 8
    // would give 6.4 and is raised to 7. A font sized in pixels reports -1 here and gets 7 as
    // well.
    font.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.8));
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QColor SidebarCountBadge::fill(bool selected, const QPalette& palette)
{
    if (selected)
        return QColor(255, 255, 255, int(0.2 * 255));
    QColor control = palette.color(QPalette::Button);
    control.setAlphaF(0.6f);
    return control;
}

QColor SidebarCountBadge::border(bool selected, const QPalette& palette)
{
    return selected ? QColor(255, 255, 255, int(0.35 * 255)) : palette.color(QPalette::Mid);
}

QSize SidebarCountBadge::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(badgeFont(option.font));
    const QString text = index.data(Qt::DisplayRole).toString();
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The 8 is room around the capsule, of which paint leaves 4 at the right: a text 14 wide asks
    // for 14 + 12 + 8 = 34.
    return QSize(metrics.horizontalAdvance(text) + 2 * badgePadX + 8,
                 std::max(base.height(), metrics.height() + 2 * badgePadY));
}

void SidebarCountBadge::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's own background and highlight first, without its text.
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    // Cleared after initStyleOption, which fills it from the index; otherwise the style would draw
    // the plain number beneath the badge.
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    const QString text = index.data(Qt::DisplayRole).toString();
    // Section headings have no text in this column: they get their background but no capsule.
    if (text.isEmpty())
        return;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QFont font = badgeFont(option.font);
    const QFontMetrics metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * badgePadX, metrics.height() + 2 * badgePadY);
    // Set 4 in from the right and centred in the row. A QRect's centre names a whole pixel, and
    // the 0.5 moves to that pixel's middle: a row 41 high from 0 has its centre at 20, its true
    // middle at 20.5.
    const QRectF capsule(option.rect.right() - 4 - size.width(), option.rect.center().y() - size.height() / 2.0 + 0.5,
                         size.width(), size.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Half the height as the radius makes each end a half circle.
    const qreal radius = capsule.height() / 2.0;
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill(selected, option.palette));
    painter->drawRoundedRect(capsule, radius, radius);
    // The border lies inside the capsule.
    painter->setPen(QPen(border(selected, option.palette), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    // The inset of 0.25 is half the pen's width, so the stroke's outer edge falls on the capsule's
    // edge.
    painter->drawRoundedRect(capsule.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
    painter->setFont(font);
    // The disabled colours apply while the model is busy, since refresh disables the whole view
    // then.
    painter->setPen(option.palette.color(option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled,
                                         selected ? QPalette::HighlightedText : QPalette::WindowText));
    painter->drawText(capsule, Qt::AlignCenter, text);
    painter->restore();
}

DomainListSidebarView::DomainListSidebarView(DomainListSidebarModel* model, std::function<void(DomainListFilter)> onSelect,
                                             QWidget* parent)
    : QTreeWidget(parent), m_model(model), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("domainListSidebar"));
    setColumnCount(2);
    header()->hide();
    // The name column takes the spare width and the count column keeps to its contents, so the
    // last section must not stretch.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setRootIsDecorated(true);
    setIndentation(12);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(18, 18));
    // A view does not own its delegates, so the delegate is made a child of this one.
    setItemDelegateForColumn(1, new SidebarCountBadge(this));

    // Adds a row under parentItem, or at the top level for null, and records it in m_items, where
    // refresh and itemFor look.
    auto addRow = [this](QTreeWidgetItem* parentItem, const RowSpec& spec) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, spec.literal ? spec.title : localized(spec.title));
        // Scaled to device pixels: at a ratio of 2, the 18 logical pixels need an image 36 wide.
        if (!spec.asset.isEmpty())
            item->setIcon(0, QIcon(QPixmap::fromImage(NamedResources::image(spec.asset))
                                       .scaled(18 * devicePixelRatio(), 18 * devicePixelRatio(),
                                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        else if (!spec.symbol.isEmpty())
            item->setIcon(0, SymbolImage::icon(spec.symbol));
        item->setData(0, Qt::UserRole + 1, spec.asset.isEmpty() ? spec.symbol : spec.asset);
        // Whether this value is present tells a filter row from a section heading when a row is
        // clicked.
        item->setData(0, Qt::UserRole, int(spec.filter));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        m_items.insert(spec.filter, item);
    };
    auto addSection = [this](const QString& title) {
        auto* section = new QTreeWidgetItem(this);
        section->setText(0, title);
        // Enabled without being selectable: a heading can be opened and closed but does not take
        // the highlight.
        section->setFlags(Qt::ItemIsEnabled);
        QFont font = section->font(0);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        section->setFont(0, font);
        section->setForeground(0, palette().color(QPalette::PlaceholderText));
        return section;
    };
    const QString none;
    addRow(nullptr, {DomainListFilter::all, QStringLiteral("domain_list.sidebar.all"), false, QStringLiteral("globe"), none});
    addRow(nullptr, {DomainListFilter::favorites, QStringLiteral("domain_list.sidebar.favorites"), false,
                     QStringLiteral("star"), none});
    QTreeWidgetItem* secured = addSection(localized(QStringLiteral("domain_list.sidebar.secured")));
    addRow(secured, {DomainListFilter::http, QStringLiteral("HTTP"), true, QStringLiteral("lock.open"), none});
    addRow(secured, {DomainListFilter::https, QStringLiteral("HTTPS"), true, QStringLiteral("lock"), none});
    QTreeWidgetItem* kind = addSection(localized(QStringLiteral("domain_list.columns.kind")));
    addRow(kind, {DomainListFilter::linked, QStringLiteral("domain_list.sidebar.linked"), false, none,
                  QStringLiteral("IconLinked")});
    addRow(kind, {DomainListFilter::parked, QStringLiteral("domain_list.sidebar.parked"), false, none,
                  QStringLiteral("IconParked")});
    addRow(kind, {DomainListFilter::proxy, QStringLiteral("domain_list.sidebar.proxy"), false, none,
                  QStringLiteral("IconProxy")});
    QTreeWidgetItem* php = addSection(QStringLiteral("PHP"));
    addRow(php, {DomainListFilter::global, QStringLiteral("domain_list.sidebar.global"), false, QStringLiteral("globe"), none});
    addRow(php, {DomainListFilter::isolated, QStringLiteral("domain_list.sidebar.isolated"), false, none,
                 QStringLiteral("Isolated")});
    expandAll();

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant filter = item->data(0, Qt::UserRole);
        // A heading carries no filter, so clicking it only makes sure that the current filter's
        // row is selected.
        if (filter.isValid())
            pick(static_cast<DomainListFilter>(filter.toInt()));
        else
            refresh();
    });
    connect(model, &DomainListSidebarModel::changed, this, [this] { refresh(); });
    // The signal tells of later changes only, so the state the model already has is shown here.
    refresh();
}

QTreeWidgetItem* DomainListSidebarView::itemFor(DomainListFilter filter) const
{
    // Null for a filter that has no row.
    return m_items.value(filter);
}

void DomainListSidebarView::pick(DomainListFilter filter)
{
    // The comparison waits for the next turn too, as the selection may have changed by then. With
    // the view as the timer's context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, filter] {
        if (filter != m_model->selection() && m_onSelect)
            m_onSelect(filter);
        // If the callback left the model as it was, no changed() came and the tree still
        // highlights the clicked row; this puts it back.
        refresh();
    });
}

void DomainListSidebarView::refresh()
{
    const QLocale locale;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QTreeWidgetItem* item = it.value();
        const QString count = locale.toString(m_model->count(it.key()));
        item->setText(1, count);
        item->setData(1, Qt::AccessibleTextRole, localized(QStringLiteral("domain_list.sidebar.count")).arg(count));
        QFont font = item->font(0);
        font.setWeight(it.key() == m_model->selection() ? QFont::DemiBold : QFont::Normal);
        item->setFont(0, font);
    }
    // The view's signals are blocked so that moving the highlight is not reported as a choice of
    // the user's. The selection model is an object of its own, so the view still repaints.
    if (QTreeWidgetItem* selected = itemFor(m_model->selection()); selected && !selected->isSelected()) {
        blockSignals(true);
        setCurrentItem(selected);
        blockSignals(false);
    }
    setEnabled(!m_model->isBusy());
}
