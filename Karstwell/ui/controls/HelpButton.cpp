/*
 * Draws a round "?" button with a soft shadow and runs a callback when it is clicked. The
 * constructor fixes the widget's size and sets up the shadow as a graphics effect, so painting
 * covers just the disc, its rim and the text.
 */
#include "ui/controls/HelpButton.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

HelpButton::HelpButton(qreal frameSize, qreal textSize, qreal shadowOpacity, qreal shadowRadius,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), frameSize(frameSize), textSize(textSize), shadowOpacity(shadowOpacity),
      shadowRadius(shadowRadius)
{
    setObjectName(QStringLiteral("HelpButton"));
    setFocusPolicy(Qt::NoFocus);
    setText(QStringLiteral("?"));
    setFixedSize(qCeil(frameSize), qCeil(frameSize));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor colour = palette().color(QPalette::Mid);
    colour.setAlphaF(qBound<qreal>(0, shadowOpacity, 1));
    shadow->setColor(colour);
    shadow->setBlurRadius(shadowRadius * 2);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
    // Calling an empty std::function throws, so without an action no connection is made.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QSize HelpButton::sizeHint() const
{
    return QSize(qCeil(frameSize), qCeil(frameSize));
}

void HelpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Button);
    fill.setAlphaF(0.7);
    painter.setBrush(fill);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    // The 0.5 pen straddles the outline, hence the inset of 0.25: with a frameSize of 20 the
    // ellipse runs from 0.25 to 19.75 and its stroke reaches exactly 0 and 20.
    painter.drawEllipse(QRectF(0.25, 0.25, frameSize - 0.5, frameSize - 0.5));
    QFont font = this->font();
    font.setPointSizeF(textSize);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
