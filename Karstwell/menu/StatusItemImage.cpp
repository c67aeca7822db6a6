#include "menu/StatusItemImage.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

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
} // namespace

namespace StatusItemImage {

QIcon forText(const QString& text)
{
    // An empty text still gives a visible picture, so the item never vanishes from the tray.
    return QIcon(badge(text.isEmpty() ? QStringLiteral("?") : text, QColor(0x4f, 0x3d, 0x8f)));
}

QIcon busy()
{
    return QIcon(badge(QStringLiteral("…"), QColor(0x6b, 0x6b, 0x6b)));
}

QIcon programIcon()
{
    return QIcon(badge(QStringLiteral("K"), QColor(0x4f, 0x3d, 0x8f)));
}

} // namespace StatusItemImage
