/*
 * Makes a text widget whose height follows from its width. heightForWidth() does the measuring,
 * the size hints call it with the last width laid out, and resizeEvent() records that width and
 * asks the layout again when the present height does not fit.
 */
#include "ui/controls/CommandLineView.h"

#include <QFontDatabase>
#include <QResizeEvent>
#include <QTextDocument>
#include <cmath>
#include <memory>

CommandLineView::CommandLineView(const QString& line, QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("CommandLineView"));
    setReadOnly(true);
    setAcceptRichText(false);
    setPlainText(line);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Fixed makes the hinted height binding, and the height-for-width flag tells layouts to ask
    // for the height at a given width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CommandLineView::heightForWidth(int width) const
{
    // The text laid out at the width its viewport would have.
    const QMargins frame = contentsMargins();
    // At least 1, since QTextDocument takes a width of -1 as no wrapping: a width of 5 with
    // margins of 3 and 3 would give just that.
    const int textWidth = std::max(1, width - frame.left() - frame.right());
    // Measured on a copy, so that trying a width leaves the layout of the shown document alone.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(textWidth);
    // Rounded up, so that a height of 33.2 becomes 34 and the last line is not cut.
    return int(std::ceil(copy->size().height())) + frame.top() + frame.bottom();
}

QSize CommandLineView::sizeHint() const
{
    const int width = m_laidOutWidth > 0 ? m_laidOutWidth : QTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize CommandLineView::minimumSizeHint() const
{
    return {50, sizeHint().height()};
}

void CommandLineView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Another width wraps the line anew: the layout asks for the height that width needs.
    if (event->size().width() != m_laidOutWidth) {
        // Stored before updateGeometry(), because sizeHint() reads it. A resize that changes only
        // the height never gets here, so the new height does not set off another request.
        m_laidOutWidth = event->size().width();
        const int needed = heightForWidth(m_laidOutWidth);
        if (needed != height())
            updateGeometry();
    }
}
