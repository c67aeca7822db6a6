#include "menu/StatusItemImage.h"

#include "ui/MenuBarImageGenerator.h"
#include "ui/NamedResources.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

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
// The program's colour behind a picture drawn with lines only: no font is needed, so the icon that
// the program shows from its first moment does not start the font machinery.
QPixmap drawnBadge(const QColor& fill, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    painter.fillPath(background, fill);
    draw(painter);
    return pixmap;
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
    // An ellipsis: three dots on the grey of a program at work.
    return QIcon(drawnBadge(QColor(0x6b, 0x6b, 0x6b), [](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const qreal x : {18.0, 32.0, 46.0})
            painter.drawEllipse(QPointF(x, 40), 4.5, 4.5);
    }));
}

QIcon programIcon()
{
    // The letter K in strokes, as in the program's scalable icon (karstwell.svg), at half its size.
    return QIcon(drawnBadge(QColor(0x4f, 0x3d, 0x8f), [](QPainter& painter) {
        painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath letter;
        letter.moveTo(20, 14);
        letter.lineTo(20, 50);
        letter.moveTo(20, 33);
        letter.lineTo(40, 14);
        letter.moveTo(27, 27);
        letter.lineTo(42, 50);
        painter.drawPath(letter);
    }));
}

} // namespace StatusItemImage
