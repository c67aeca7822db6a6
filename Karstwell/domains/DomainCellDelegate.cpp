/*
 * Draws the cells of the domain table and hands presses on their painted buttons to the list. For
 * a paint, the style draws the background, the row is looked up in the table model by index,
 * DomainCells decides texts, image names and colour names, and a switch on the column draws them.
 * A mouse release goes from editorEvent to press, which looks the row up again and opens a popover
 * or a menu. Both paths take the button's place from buttonRect, so a change there moves the
 * drawing and the clickable area together.
 */
#include "domains/DomainCellDelegate.h"

#include "core/Container.h"
#include "domains/DomainCells.h"
#include "domains/DomainListVC.h"
#include "domains/DomainTableModel.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/NamedResources.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTableView>

namespace {

// An unresolved name gives an invalid colour, so callers pass a fallback that still tells the
// states apart.
QColor named(const QString& name, const QColor& fallback)
{
    const QColor color = NamedResources::color(name);
    return color.isValid() ? color : fallback;
}

void drawImage(QPainter* painter, const QString& name, const QRect& rect, const QColor& tint)
{
    // Tinted once per image and colour: every row of every paint shows the same few.
    const QString key = QStringLiteral("kw-domain-cell|") + name + QLatin1Char('|') + QString::number(tint.rgba(), 16);
    QPixmap tinted;
    // The key holds the tint with its alpha, so the selected and unselected text colours get
    // separate entries. The cache may drop a pixmap at any time; the tinting below then simply
    // runs again.
    if (!QPixmapCache::find(key, &tinted)) {
        const QImage image = NamedResources::image(name);
        // Without an image the first letter of its name stands in. Nothing is cached in that case,
        // so the next paint looks for the image again.
        if (image.isNull()) {
            painter->setPen(tint);
            painter->drawText(rect, Qt::AlignCenter, name.left(1));
            return;
        }
        QImage shaded = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&shaded);
        // SourceAtop keeps the image's own transparency and changes just its colour, so the fill
        // takes the shape of the icon instead of a square. A tint with alpha 0.6 leaves 40% of the
        // original colour in the mix.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(shaded.rect(), tint);
        // The painter must let go of the image before the pixmap is made from it.
        p.end();
        tinted = QPixmap::fromImage(shaded);
        QPixmapCache::insert(key, tinted);
    }
    painter->drawPixmap(rect, tinted);
}

// A padlock: a body and a shackle, open (swung to the side) when the domain is not secured.
void drawLock(QPainter* painter, const QRectF& rect, const QColor& color, bool closed)
{
    // All measures are fractions of the rectangle. For the 18 by 18 one that paint passes, the
    // body starts at x 3.6, y 8.1 and is 10.8 wide, and the pen is 1.8 thick.
    const qreal w = rect.width();
    const QRectF body(rect.left() + w * 0.2, rect.top() + rect.height() * 0.45, w * 0.6, rect.height() * 0.45);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(body, 2, 2);
    painter->setPen(QPen(color, std::max<qreal>(1.6, w * 0.1), Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    // At width 18 the closed shackle spans x 5.4 to 12.6, centred on the body. Open, it moves 5.04
    // to the right and spans 10.44 to 17.64, so its right leg hangs free beyond the body's edge at
    // 14.4.
    const qreal shift = closed ? 0 : w * 0.28;
    const QRectF shackle(body.left() + w * 0.1 + shift, rect.top() + rect.height() * 0.12, w * 0.4, rect.height() * 0.55);
    QPainterPath path;
    path.moveTo(shackle.left(), body.top());
    path.lineTo(shackle.left(), shackle.top() + shackle.width() / 2);
    // The arc starts at the left (180 degrees) and the negative sweep runs clockwise over the top,
    // ending where the right leg begins.
    path.arcTo(QRectF(shackle.left(), shackle.top(), shackle.width(), shackle.width()), 180, -180);
    path.lineTo(shackle.right(), closed ? body.top() : shackle.top() + shackle.width());
    painter->drawPath(path);
}

// An outline, a meridian ellipse of 40% of its width and an equator. The inset of 2 keeps the
// strokes inside the rectangle.
void drawGlobe(QPainter* painter, const QRectF& rect, const QColor& color)
{
    painter->setPen(QPen(color, 1.2));
    painter->setBrush(Qt::NoBrush);
    const QRectF r = rect.adjusted(2, 2, -2, -2);
    painter->drawEllipse(r);
    painter->drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

} // namespace

DomainCellDelegate::DomainCellDelegate(DomainListVC* list)
    : QStyledItemDelegate(list), m_list(list)
{
}

QRect DomainCellDelegate::buttonRect(int column, const QRect& cell)
{
    // Columns without a button give an empty rectangle, which contains no point, so clicks there
    // fall through to the base class.
    switch (column) {
    case DomainTableModel::tls: return QRect(cell.center().x() - 12, cell.center().y() - 12, 24, 24);
    // The 30 pixels held back are the left margin of 6, a gap and the 18 pixel icon that paint
    // puts behind the button. In a cell 100 wide starting at 0, the button covers 6 to 75 and the
    // icon 81 to 98.
    case DomainTableModel::environment: return QRect(cell.left() + 6, cell.center().y() - 11, std::min(84, cell.width() - 30), 22);
    case DomainTableModel::type: return QRect(cell.right() - 30, cell.center().y() - 11, 22, 22);
    default: return {};
    }
}

QSize DomainCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A fixed height, because paint splits the cell into two lines of text: at 40, the upper one
    // gets 18 pixels and the lower one 16.
    size.setHeight(40);
    return size;
}

void DomainCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With the text removed, the style draws the background and selection without writing the
    // model's text under the cell's own drawing.
    base.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
    const auto& rows = m_list->tableModel()->rows();
    // An index past the rows leaves just the background. The return comes before save(), so the
    // painter's state stays balanced.
    if (index.row() >= rows.size())
        return;
    const DomainRow& row = rows[index.row()];
    // A row must hold a site or a proxy: where there is no site, the cells below dereference the
    // proxy without a test.
    const auto site = row.site();
    const auto proxy = row.proxy();
    Container* container = m_list->container;
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6f);
    // From here on, leave a case with break and not with return, or the restore() at the end is
    // skipped and fonts and pens leak into the next cell.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (index.column()) {
    case DomainTableModel::tls: {
        const auto content = DomainCells::tls(*row.domain);
        drawLock(painter, QRectF(buttonRect(index.column(), cell).adjusted(3, 3, -3, -3)),
                 named(content.colorName, content.colorName == QLatin1String("StatusColorRed") ? Qt::red : Qt::gray),
                 content.image == QLatin1String("Lock"));
        break;
    }
    case DomainTableModel::domain: {
        const auto content = site ? DomainCells::name(*site) : DomainCells::name(*proxy);
        int left = cell.left() + 5;
        if (content.star) {
            painter->setPen(named(QStringLiteral("AppColor"), QColor(0x5b, 0x6b, 0xd8)));
            painter->drawText(QRect(cell.left() + 5, cell.top(), 24, cell.height()), Qt::AlignCenter, QStringLiteral("★"));
            // The star takes 24 pixels from the left margin; the text of a favourite starts 30
            // pixels further right than that of other rows.
            left = cell.left() + 35;
        }
        QFont bold = option.font;
        bold.setWeight(QFont::DemiBold);
        painter->setFont(bold);
        painter->setPen(text);
        const QRect top(left, cell.top() + 4, cell.right() - left - 8, cell.height() / 2 - 2);
        painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom, QFontMetrics(bold).elidedText(content.title, Qt::ElideRight, top.width()));
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(secondary);
        const QRect bottom(left, cell.top() + cell.height() / 2 + 1, top.width(), cell.height() / 2 - 4);
        // Elided in the middle, so that both the start of a path and its last folder stay
        // readable.
        painter->drawText(bottom, Qt::AlignLeft | Qt::AlignTop, QFontMetrics(small).elidedText(content.detail, Qt::ElideMiddle, bottom.width()));
        break;
    }
    case DomainTableModel::environment: {
        // Proxies have no PHP version, so their cell stays empty; press ignores them as well.
        if (!site)
            break;
        const auto content = DomainCells::php(container, *site);
        const QRect button = buttonRect(index.column(), cell);
        QColor fill = option.palette.color(QPalette::Button);
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->setBrush(fill);
        painter->drawRoundedRect(button, 6, 6);
        // A disabled button is dimmed and loses its arrow. press tests the same enabled flag, so
        // look and behaviour agree.
        painter->setPen(content.enabled ? option.palette.color(QPalette::ButtonText) : secondary);
        painter->drawText(button, Qt::AlignCenter, content.title + (content.enabled ? QStringLiteral(" ▾") : QString()));
        const QRect icon(button.right() + 6, cell.center().y() - 9, 18, 18);
        if (content.isolationIcon == QLatin1String("Isolated"))
            drawImage(painter, QStringLiteral("Isolated"), icon, secondary);
        else
            drawGlobe(painter, icon, secondary);
        break;
    }
    case DomainTableModel::kind: {
        const QString icon = site ? DomainCells::kindIcon(container, *site) : DomainCells::kindIcon(*proxy);
        drawImage(painter, icon, QRect(cell.center().x() - 9, cell.center().y() - 9, 18, 18), secondary);
        break;
    }
    case DomainTableModel::type: {
        const auto content = site ? DomainCells::type(container, *site) : DomainCells::type(*proxy);
        // The text stops short of the information button, which begins 30 pixels from the right
        // edge; without a button it may run up to 8 pixels from the edge.
        const int right = content.infoShown ? cell.right() - 38 : cell.right() - 8;
        painter->setPen(text);
        const QRect top(cell.left() + 8, cell.top() + 4, right - cell.left() - 8, cell.height() / 2 - 2);
        painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom, QFontMetrics(option.font).elidedText(content.driver, Qt::ElideRight, top.width()));
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.8);
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(QRect(top.left(), cell.top() + cell.height() / 2 + 1, top.width(), cell.height() / 2 - 4),
                          Qt::AlignLeft | Qt::AlignTop, content.phpLabel);
        if (content.infoShown) {
            const QRect button = buttonRect(index.column(), cell);
            // "label" means the ordinary text colour and is not looked up by name, so the sign
            // stays readable on a selected row.
            const QColor color = content.colorName == QLatin1String("label") ? text
                                 : named(content.colorName, content.symbol == QLatin1String("xmark") ? Qt::red : Qt::darkGreen);
            painter->setPen(QPen(color, 1.6));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(button.adjusted(2, 2, -2, -2));
            const QString glyph = content.symbol == QLatin1String("checkmark") ? QStringLiteral("✓")
                                  : content.symbol == QLatin1String("xmark")   ? QStringLiteral("✕")
                                                                               : QStringLiteral("i");
            painter->drawText(button, Qt::AlignCenter, glyph);
        }
        break;
    }
    default: break;
    }
    painter->restore();
}

bool DomainCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Acts on the release of the left button, in the viewport coordinates that option.rect
        // uses too. Returning true tells the view that the event is used up; other events keep the
        // default handling.
        if (mouse->button() == Qt::LeftButton && buttonRect(index.column(), option.rect).contains(mouse->position().toPoint())) {
            press(index, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void DomainCellDelegate::press(const QModelIndex& index, const QRect& cell)
{
    const auto& rows = m_list->tableModel()->rows();
    if (index.row() >= rows.size())
        return;
    // A copy, where paint takes a reference: the row stays valid even if the model's rows are
    // replaced while the action runs.
    const DomainRow row = rows[index.row()];
    Container* container = m_list->container;
    switch (index.column()) {
    case DomainTableModel::tls: m_list->showSecurePopover(row.identifier); break;
    case DomainTableModel::environment: {
        const auto site = row.site();
        if (!site || !DomainCells::php(container, *site).enabled)
            return;
        // No version menu while PHP, Valet or the list is busy, so a second change can't be
        // started on top of a running one.
        if ((container->phpEnvs && container->phpEnvs->isBusy()) || (container->valet && container->valet->isBusy) ||
            m_list->sidebarModel()->isBusy())
            return;
        QMenu* menu = m_list->makeIsolationMenu(site, m_list);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // An empty menu is not shown, so it would not be closed and deleted by the attribute
        // above; it has to be deleted here or it would live as long as its parent, the list.
        if (menu->actions().isEmpty()) {
            menu->deleteLater();
            return;
        }
        const QRect button = buttonRect(index.column(), cell);
        // popup() returns at once, so the menu must outlive this call. It opens 4 pixels below the
        // button.
        menu->popup(m_list->tableView()->viewport()->mapToGlobal(QPoint(button.left(), button.bottom() + 4)));
        break;
    }
    case DomainTableModel::type:
        // Proxies show no information button, but their cell still has a button rectangle, so a
        // click there reaches this test and does nothing.
        if (row.site())
            m_list->showVersionPopover(row.identifier);
        break;
    default: break;
    }
}
