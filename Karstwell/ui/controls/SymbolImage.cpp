/*
 * Draws small symbols from code and hands them out as icons or single pixmaps. A table maps each
 * name to a drawing function that works on a 16 by 16 grid, and render() scales that grid to the
 * wanted size and pixel ratio. icon() renders several sizes in a normal and a disabled shade
 * through QPixmapCache, while pixmap() renders one size directly. Each rendering starts with a new
 * painter, so a drawing may rely on the default empty brush and need not restore pen or brush.
 */
#include "ui/controls/SymbolImage.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QPolygonF>
#include <QtMath>
#include <functional>
#include <utility>

namespace {

using Draw = std::function<void(QPainter&, const QColor&)>;

// Round caps reach half the pen width beyond an end point, so drawings must keep that distance
// from the grid's edge: slash() ends at 14 and its 1.6 pen reaches 14.8.
QPen line(const QColor& color, qreal width = 1.4)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPolygonF starShape()
{
    QPolygonF star;
    // Ten corners, 36 degrees apart, alternate between the outer radius 7 and the inner radius 3.
    // Since y grows downwards, -90 degrees points up: corner 0 lies at (8, 1.5) and corner 5, an
    // inner one, at (8, 11.5).
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 7.0 : 3.0;
        const qreal angle = qDegreesToRadians(-90.0 + i * 36.0);
        star << QPointF(8 + radius * qCos(angle), 8.5 + radius * qSin(angle));
    }
    return star;
}

void lockBody(QPainter& p, const QColor& c, bool open)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
    p.setPen(line(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    // Closed, the shackle stands on the body with legs at x 5 and 11. Open, it moves right to 8.5
    // and 14.5, and its right end hangs free beyond the body, which stops at 13.
    const qreal left = open ? 8.5 : 5.0;
    shackle.moveTo(left, 7);
    shackle.lineTo(left, 4.5);
    // Starts at the left end of the circle, where the leg has just arrived at y 4.5, and sweeps
    // clockwise over the top to the right end. A positive sweep would go round underneath.
    shackle.arcTo(QRectF(left, 1.5, 6, 6), 180, -180);
    if (!open)
        shackle.lineTo(left + 6, 7);
    p.drawPath(shackle);
}

void slash(QPainter& p, const QColor& c)
{
    p.setPen(line(c, 1.6));
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
}

// A filled circle with a glyph cut out of it.
Draw badge(const QString& glyph, bool triangle = false)
{
    // Captured by value, because the returned function is kept in the table long after badge() has
    // returned.
    return [glyph, triangle](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        if (triangle)
            p.drawPolygon(QPolygonF{QPointF(8, 1), QPointF(15.5, 14.5), QPointF(0.5, 14.5)});
        else
            p.drawEllipse(QRectF(1, 1, 14, 14));
        // Clear mode erases whatever the glyph covers, so the background shows through it in any
        // theme. The pen's colour does not matter, but there must be a pen again: with NoPen no
        // text would be drawn.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QFont font = p.font();
        font.setPixelSize(triangle ? 9 : 11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::black);
        // The triangle's glyph is centred at y 9.5 instead of 8, lower down where the shape is
        // wide enough to surround it.
        p.drawText(triangle ? QRectF(0, 4, 16, 11) : QRectF(0, 0, 16, 16), Qt::AlignCenter, glyph);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
}

const QHash<QString, Draw>& drawings()
{
    // Built on the first call and constant afterwards, so the iterators that icon() and pixmap()
    // take from it stay valid. A new entry must keep to the 16 by 16 grid and take its colour from
    // the argument, or tinting will not reach it.
    static const QHash<QString, Draw> table{
        {QStringLiteral("globe"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawEllipse(QRectF(5, 1.5, 6, 13));
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
         }},
        {QStringLiteral("star"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.drawPolygon(starShape());
         }},
        {QStringLiteral("star.fill"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.0));
             p.setBrush(c);
             p.drawPolygon(starShape());
         }},
        {QStringLiteral("star.slash"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.drawPolygon(starShape());
             slash(p, c);
         }},
        {QStringLiteral("lock"), [](QPainter& p, const QColor& c) { lockBody(p, c, false); }},
        {QStringLiteral("lock.open"), [](QPainter& p, const QColor& c) { lockBody(p, c, true); }},
        {QStringLiteral("lock.slash"),
         [](QPainter& p, const QColor& c) {
             lockBody(p, c, false);
             slash(p, c);
         }},
        {QStringLiteral("folder"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             QPainterPath folder;
             folder.moveTo(1.5, 13.5);
             folder.lineTo(1.5, 3);
             folder.lineTo(6, 3);
             folder.lineTo(7.5, 5);
             folder.lineTo(14.5, 5);
             folder.lineTo(14.5, 13.5);
             folder.closeSubpath();
             p.drawPath(folder);
         }},
        {QStringLiteral("apple.terminal.fill"),
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(1, 2, 14, 12), 2, 2);
             // The prompt and the cursor line are erased from the filled window, as the glyph is
             // in badge().
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.setPen(line(Qt::black, 1.4));
             p.drawPolyline(QPolygonF{QPointF(4, 5.5), QPointF(6.5, 8), QPointF(4, 10.5)});
             p.drawLine(QPointF(8, 11), QPointF(12, 11));
             p.setCompositionMode(QPainter::CompositionMode_SourceOver);
         }},
        {QStringLiteral("document.on.document"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.drawRoundedRect(QRectF(5, 1.5, 8.5, 10), 1, 1);
             p.drawPolyline(QPolygonF{QPointF(3.5, 4.5), QPointF(2.5, 4.5), QPointF(2.5, 14.5),
                                      QPointF(10.5, 14.5), QPointF(10.5, 13.5)});
         }},
        {QStringLiteral("trash"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.2));
             p.drawLine(QPointF(2, 4), QPointF(14, 4));
             p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
             p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
             p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
             p.drawPolyline(QPolygonF{QPointF(3.5, 4), QPointF(4.5, 14.5), QPointF(11.5, 14.5), QPointF(12.5, 4)});
         }},
        {QStringLiteral("arrow.up.right"),
         [](QPainter& p, const QColor& c) {
             p.setPen(line(c, 1.5));
             p.drawLine(QPointF(3, 13), QPointF(13, 3));
             p.drawPolyline(QPolygonF{QPointF(6, 3), QPointF(13, 3), QPointF(13, 10)});
         }},
        {QStringLiteral("checkmark.circle.fill"), badge(QStringLiteral("✓"))},
        {QStringLiteral("exclamationmark.circle.fill"), badge(QStringLiteral("!"))},
        {QStringLiteral("exclamationmark.triangle.fill"), badge(QStringLiteral("!"), true)},
        {QStringLiteral("info.circle.fill"), badge(QStringLiteral("i"))},
        {QStringLiteral("questionmark.circle.fill"), badge(QStringLiteral("?"))},
    };
    return table;
}

QPixmap render(const Draw& draw, const QColor& color, int side, qreal ratio)
{
    QPixmap pixmap(qCeil(side * ratio), qCeil(side * ratio));
    // Set before the painter opens, so that it works in logical units. For side 24 at ratio 1.5
    // the pixmap has 36 pixels a side, and the scale of 24 / 16 below maps the 16-unit grid onto
    // 24 units, thus onto all 36 pixels.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and the alpha channel this gives it is what the Clear
    // mode drawings need.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(side / 16.0, side / 16.0);
    draw(painter, color);
    return pixmap;
}

} // namespace

namespace SymbolImage {

QIcon icon(const QString& symbol, const QColor& tint)
{
    const auto found = drawings().constFind(symbol);
    if (found == drawings().cend())
        return QIcon();
    const QColor color = tint.isValid() ? tint : QGuiApplication::palette().color(QPalette::WindowText);
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // A disabled row draws its image in the disabled text colour.
    const QColor disabled = tint.isValid() ? QColor(tint.red(), tint.green(), tint.blue(), 110)
                                           : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    QIcon result;
    // Gives six pixmaps: two shades at three sizes. A tint's disabled shade keeps its red, green
    // and blue but takes alpha 110 of 255, whatever alpha the tint itself had.
    for (const auto& [shade, mode] : {std::pair{color, QIcon::Normal}, std::pair{disabled, QIcon::Disabled}}) {
        for (int side : {16, 24, 32}) {
            // Drawn once per symbol, colour, size and pixel ratio: rows and menus ask for the same few
            // again and again.
            const QString key = QStringLiteral("kw-symbol|") + symbol + QLatin1Char('|') +
                                QString::number(shade.rgba(), 16) + QLatin1Char('|') + QString::number(side) +
                                QLatin1Char('|') + QString::number(ratio);
            QPixmap pixmap;
            // The cache may drop entries when it is full, so a miss can also mean a picture drawn
            // before; it is simply drawn and stored again.
            if (!QPixmapCache::find(key, &pixmap)) {
                pixmap = render(*found, shade, side, ratio);
                QPixmapCache::insert(key, pixmap);
            }
            result.addPixmap(pixmap, mode);
        }
    }
    return result;
}

// Bypasses the cache that icon() uses, so each call draws anew.
QPixmap pixmap(const QString& symbol, const QColor& tint, int side)
{
    const auto found = drawings().constFind(symbol);
    if (found == drawings().cend())
        return QPixmap();
    const QColor color = tint.isValid() ? tint : QGuiApplication::palette().color(QPalette::WindowText);
    return render(*found, color, side, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

// The names come from a QHash, so their order is arbitrary; sort them where order matters.
QStringList names()
{
    return drawings().keys();
}

} // namespace SymbolImage
