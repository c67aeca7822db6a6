/*
 * Paints a push button without the style's help, so no native frame or focus mark appears. Its
 * state shows as one opacity, set on the painter before the background and the label are drawn.
 */
#include "ui/controls/CustomButton.h"

#include "ui/NamedResources.h"

#include <QPainter>
#include <QPainterPath>

CustomButton::CustomButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

qreal CustomButton::opacityFor(bool enabled, bool pressed)
{
    // Pressed is tested first, so a button both pressed and disabled gets 0.4.
    if (pressed)
        return 0.4;
    return enabled ? 1.0 : 0.2;
}

QSize CustomButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Room for the insets paintEvent() uses, 8 at each side and 4 above and below: a text of 60 by
    // 16 gives 76 by 24.
    return QSize(text.width() + 16, text.height() + 8);
}

void CustomButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(currentOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(NamedResources::color(QStringLiteral("StatusColorBlue")));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignCenter, text());
}
