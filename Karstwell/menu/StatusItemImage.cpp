#include "menu/StatusItemImage.h"

#include "ui/MenuBarImageGenerator.h"
#include "ui/NamedResources.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {
QPixmap badge(const QString& text, const QColor& fill)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    painter.fillPath(background, fill);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(text.size() <= 2 ? 38 : text.size() == 3 ? 30 : 22);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return pixmap;
}
// A stroke with round ends; a dot is one whose ends coincide.
struct Stroke
{
    QPointF from;
    QPointF to;
    qreal radius;
};

qreal distanceToStroke(QPointF p, const Stroke& stroke)
{
    const QPointF along = stroke.to - stroke.from;
    const QPointF offset = p - stroke.from;
    const qreal length = QPointF::dotProduct(along, along);
    const qreal t = length > 0 ? std::clamp(QPointF::dotProduct(offset, along) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = offset - along * t;
    return std::sqrt(QPointF::dotProduct(nearest, nearest)) - stroke.radius;
}

qreal distanceToRoundedSquare(QPointF p, qreal inset, qreal size, qreal radius)
{
    const qreal half = size / 2 - inset;
    const qreal qx = std::abs(p.x() - size / 2) - half + radius;
    const qreal qy = std::abs(p.y() - size / 2) - half + radius;
    const qreal ox = std::max(qx, 0.0);
    const qreal oy = std::max(qy, 0.0);
    // Off the corners one of the two is 0 and the length is the other.
    const qreal outside = ox == 0 ? oy : oy == 0 ? ox : std::hypot(ox, oy);
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// A 64-point badge in a colour with white strokes on it. Every pixel is covered by how far its
// centre lies inside each shape, which smooths the edges as the painter's antialiasing does at
// this size, without starting the painting machinery for the icon that is there from the first
// moment (it needs no font either).
QImage drawnBadge(const QColor& fill, std::initializer_list<Stroke> strokes)
{
    constexpr int side = 64;
    constexpr int half = side / 2;
    // The rounded square is the same about both middles: its cover is worked out for one quarter.
    std::array<std::array<qreal, half>, half> quarter{};
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x)
            quarter[size_t(y)][size_t(x)] =
                std::clamp(0.5 - distanceToRoundedSquare(QPointF(x + 0.5, y + 0.5), 1, side, 12), 0.0, 1.0);
    // A stroke covers none of a pixel whose centre lies beyond the box round it by more than its
    // radius and half a pixel.
    struct Reach
    {
        const Stroke* stroke;
        qreal left, right, top, bottom;
    };
    std::vector<Reach> reaches;
    for (const Stroke& stroke : strokes) {
        const qreal reach = stroke.radius + 0.5;
        reaches.push_back({&stroke, std::min(stroke.from.x(), stroke.to.x()) - reach,
                           std::max(stroke.from.x(), stroke.to.x()) + reach,
                           std::min(stroke.from.y(), stroke.to.y()) - reach,
                           std::max(stroke.from.y(), stroke.to.y()) + reach});
    }
    std::vector<const Reach*> row;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    const int red = fill.red();
    const int green = fill.green();
    const int blue = fill.blue();
    for (int y = 0; y < side; ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        const qreal cy = y + 0.5;
        row.clear();
        for (const Reach& reach : reaches)
            if (cy >= reach.top && cy <= reach.bottom)
                row.push_back(&reach);
        const auto& covers = quarter[size_t(std::min(y, side - 1 - y))];
        for (int x = 0; x < side; ++x) {
            const QPointF centre(x + 0.5, cy);
            const qreal background = covers[size_t(std::min(x, side - 1 - x))];
            // Where strokes cross, each covers part of what the others leave.
            qreal uncovered = 1;
            for (const Reach* reach : row)
                if (centre.x() >= reach->left && centre.x() <= reach->right)
                    uncovered *= 1 - std::clamp(0.5 - distanceToStroke(centre, *reach->stroke), 0.0, 1.0);
            const qreal mark = 1 - uncovered;
            // Most pixels are wholly inside or wholly outside, and under no stroke.
            if (mark == 0 && (background == 0 || background == 1)) {
                pixels[x] = background == 0 ? 0 : qRgba(red, green, blue, 255);
                continue;
            }
            // White over the colour over nothing, premultiplied.
            const qreal under = background * (1 - mark);
            const auto channel = [&](int value) { return qRound(255 * mark + value * under); };
            pixels[x] = qRgba(channel(red), channel(green), channel(blue), qRound(255 * (mark + under)));
        }
    }
    return image;
}
} // namespace

namespace StatusItemImage {

QIcon forText(const QString& text)
{
    // The menu-bar image is black on transparent for a bar that tints it; a tray's background
    // can be anything, so it is drawn in white on the program's colour.
    // A tray gives every item a square, so the text goes alone: the icon beside it would shrink it.
    return forImage(MenuBarImageGenerator::textToImage(text.isEmpty() ? QStringLiteral("?") : text));
}

QIcon forIconType(const QString& type)
{
    if (type != QStringLiteral("php") && type != QStringLiteral("elephant"))
        return programIcon();
    const QImage image = NamedResources::image(QStringLiteral("MenuBar_") + type);
    return image.isNull() ? programIcon() : forImage(image);
}

QIcon forImage(const QImage& image)
{
    if (image.isNull() || image.width() <= 1)
        return QIcon(badge(QStringLiteral("?"), QColor(0x4f, 0x3d, 0x8f)));
    const int margin = qMax(2, image.height() / 6);
    QPixmap pixmap(image.width() + 2 * margin, image.height() + 2 * margin);
    pixmap.setDevicePixelRatio(image.devicePixelRatio());
    pixmap.fill(Qt::transparent);
    QImage white = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&white);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(white.rect(), Qt::white);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    QPainterPath background;
    background.addRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 5, size.height() / 5);
    painter.fillPath(background, QColor(0x4f, 0x3d, 0x8f));
    const qreal m = margin / pixmap.devicePixelRatio();
    painter.drawImage(QPointF(m, m), white);
    return QIcon(pixmap);
}

QIcon busy()
{
    // An ellipsis: three dots on the grey of a program at work. Drawn once for the run.
    static const QImage drawn = drawnBadge(QColor(0x6b, 0x6b, 0x6b), {{QPointF(18, 40), QPointF(18, 40), 4.5},
                                                                     {QPointF(32, 40), QPointF(32, 40), 4.5},
                                                                     {QPointF(46, 40), QPointF(46, 40), 4.5}});
    return QIcon(QPixmap::fromImage(drawn));
}

QIcon programIcon()
{
    // The letter K in strokes, as in the program's scalable icon (karstwell.svg), at half its size.
    // Drawn once for the run: the start asks for it more than once.
    static const QImage drawn = drawnBadge(QColor(0x4f, 0x3d, 0x8f), {{QPointF(20, 14), QPointF(20, 50), 3.5},
                                                                     {QPointF(20, 33), QPointF(40, 14), 3.5},
                                                                     {QPointF(27, 27), QPointF(42, 50), 3.5}});
    return QIcon(QPixmap::fromImage(drawn));
}

} // namespace StatusItemImage
