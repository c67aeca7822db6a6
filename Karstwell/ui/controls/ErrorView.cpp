/*
 * Shows a warning sign beside a wrapping message on a faint red ground. The constructor builds the
 * row from child widgets; paintEvent() fills only the background, and the children draw over it.
 */
#include "ui/controls/ErrorView.h"

#include "ui/Labels.h"
#include "ui/NamedResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

ErrorView::ErrorView(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(4);
    auto* sign = new QLabel(this);
    sign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    row->addWidget(sign, 0, Qt::AlignVCenter);
    m_label = ui::label(QStringLiteral("ErrorViewMessage"), this, 11);
    m_label->setText(message);
    m_label->setWordWrap(true);
    // Left to detect the format, a label could take a message with tags in it as rich text.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label, 1);
}

void ErrorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor red = NamedResources::color(QStringLiteral("StatusColorRed"));
    // Replaces the colour's own alpha, so that nine tenths of what lies behind shows through.
    red.setAlphaF(0.1);
    painter.fillRect(rect(), red);
}
