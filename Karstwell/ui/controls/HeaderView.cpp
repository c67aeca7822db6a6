/*
 * Styles two kinds of label heading and fits the smaller one to the width it is given. Both
 * constructors pass through one helper that sets font, text format and colours. HeaderView leaves
 * the painting to QLabel, while SectionHeaderView paints itself: it looks for a fitting size, then
 * elides the text at that size. The fit is worked out again on each paint, so a resize leaves no
 * stored size to refresh.
 */
#include "ui/controls/HeaderView.h"

#include "ui/NamedResources.h"

#include <QPainter>

namespace {
void paintAsHeading(QLabel* label, qreal size, QFont::Weight weight)
{
    QFont font = label->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    label->setFont(font);
    // QLabel guesses the format by default; this keeps a title that contains markup from being
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, NamedResources::color(QStringLiteral("AppSecondary")));
    palette.setColor(QPalette::Window, Colors::debugBackground());
    label->setPalette(palette);
}
} // namespace

HeaderView::HeaderView(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent)
{
    setObjectName(QStringLiteral("HeaderView"));
    paintAsHeading(this, 12, QFont::Bold);
    setContentsMargins(menuEdgeInset, 0, menuEdgeInset, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SectionHeaderView::SectionHeaderView(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("SectionHeaderView"));
    paintAsHeading(this, 11, QFont::Medium);
    setMinimumWidth(0);
}

qreal SectionHeaderView::fittingPointSize(int width) const
{
    QFont probe = font();
    // Tries 11, 10.8 and so on down to 8.8; the 0.001 absorbs rounding error from the repeated
    // subtraction, so that 8.8 itself is still tried.
    for (qreal size = 11; size >= 11 * 0.8 - 0.001; size -= 0.2) {
        probe.setPointSizeF(size);
        if (QFontMetricsF(probe).horizontalAdvance(text()) <= width)
            return size;
    }
    return 11 * 0.8;
}

QString SectionHeaderView::shownText(int width) const
{
    QFont shown = font();
    shown.setPointSizeF(fittingPointSize(width));
    return QFontMetrics(shown).elidedText(text(), Qt::ElideRight, width);
}

void SectionHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // QLabel's own painting is not called, so background and text are both drawn here.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect area = contentsRect();
    QFont shown = font();
    shown.setPointSizeF(fittingPointSize(area.width()));
    painter.setFont(shown);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownText(area.width()));
}
