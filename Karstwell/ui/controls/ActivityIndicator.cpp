/*
 * Draws twelve spokes whose fading steps round on a timer. Show and hide events start and stop the
 * timer, each tick advances the phase and asks for a repaint, and paintEvent() derives the opacity
 * of the spokes from that phase.
 */
#include "ui/controls/ActivityIndicator.h"

#include <QPainter>
#include <QtMath>

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActivityIndicator"));
    setFixedSize(32, 32);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks of 80 ms make one turn in about a second.
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = qMin(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = palette().color(QPalette::WindowText);
        // Adding 12 keeps the remainder from going negative. At phase 3, spoke 3 is opaque, spoke
        // 4 has 1 - 1/13 and spoke 2, at distance 11, has 1 - 11/13; dividing by 13 keeps the
        // faintest above zero.
        spoke.setAlphaF(1.0 - ((i - m_phase + 12) % 12) / 13.0);
        painter.setPen(QPen(spoke, radius / 6, Qt::SolidLine, Qt::RoundCap));
        const QPointF direction(qCos(i * M_PI / 6), qSin(i * M_PI / 6));
        painter.drawLine(centre + direction * radius * 0.45, centre + direction * radius * 0.9);
    }
}
