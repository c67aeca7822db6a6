#include "ui/controls/BlockingOverlayView.h"

#include "ui/controls/ActivityIndicator.h"
#include "ui/Labels.h"
#include "ui/NamedResources.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

BlockingOverlayView::BlockingOverlayView(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("BlockingOverlayView"));
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("BlockingOverlay"));
    auto* column = new QVBoxLayout(m_overlay);
    column->setContentsMargins(60, 60, 60, 60);
    column->setAlignment(Qt::AlignCenter);
    auto* spinner = new ActivityIndicator(m_overlay);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_title = ui::label(QStringLiteral("BlockingOverlayTitle"), m_overlay, 14, QFont::Bold);
    m_title->setContentsMargins(0, 8, 0, 0);
    m_detail = ui::label(QStringLiteral("BlockingOverlayDetail"), m_overlay, 11);
    for (QLabel* label : {m_title, m_detail}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    content->setParent(this);
    stack->addWidget(content);
    stack->addWidget(m_overlay);
    m_overlay->raise();
    // The spinner's background is always there, behind the content as well.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    const QColor background = NamedResources::color(QStringLiteral("SpinnerBackground"));
    if (background.alpha() > 0)
        palette.setColor(QPalette::Window, background);
    setPalette(palette);
    // Hidden while blocking, the content keeps its place. (An opacity effect over the content
    // would draw it a second time through the effect, which its own effects, such as a help
    // button's shadow, cannot share a painter with.)
    QSizePolicy policy = content->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    content->setSizePolicy(policy);
    setBlocking(false);
}

void BlockingOverlayView::setBlocking(bool blocking, const QString& titleText, const QString& detailText)
{
    m_blocking = blocking;
    m_title->setText(titleText);
    m_detail->setText(detailText);
    m_content->setVisible(!blocking);
    m_content->setEnabled(!blocking);
    m_overlay->setVisible(blocking);
    if (blocking)
        m_overlay->raise();
}
