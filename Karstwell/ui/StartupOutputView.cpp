#include "ui/StartupOutputView.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

StartupOutputView::StartupOutputView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("OnboardingTerminalOutputText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    setFont(font);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: white; border-radius: 6px; padding: 8px; }"));
    setFixedHeight(140);
}

bool StartupOutputView::update(const QList<OutputLine>& lines, bool isRunning)
{
    QList<OutputLine> visible;
    for (const OutputLine& line : lines)
        if (!line.text.isEmpty())
            visible.append(line);
    const bool changed = apply(visible, isRunning);
    if (changed || isRunning != m_wasRunning) {
        ++m_scrollCount;
        QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
    }
    m_wasRunning = isRunning;
    return changed;
}

bool StartupOutputView::apply(const QList<OutputLine>& visible, bool isRunning)
{
    bool isPrefix = m_renderedLineIds.size() <= visible.size();
    for (qsizetype i = 0; isPrefix && i < m_renderedLineIds.size(); ++i)
        isPrefix = m_renderedLineIds[i] == visible[i].id;
    if (!isPrefix) {
        // The list was replaced: its output is read from the start.
        m_output = RedactedStream();
        m_shownLines.clear();
        m_renderedLineIds.clear();
    }
    for (qsizetype i = m_renderedLineIds.size(); i < visible.size(); ++i) {
        m_shownLines += m_output.add(visible[i].text);
        m_renderedLineIds.append(visible[i].id);
    }
    const QString text = m_shownLines + (isRunning ? m_output.preview() : m_output.tail());
    if (text == m_shown && (!text.isEmpty() || document()->isEmpty()))
        return false;
    if (!m_shown.isEmpty() && text.startsWith(m_shown)) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_shown.size()));
    } else {
        setPlainText(text);
    }
    m_shown = text;
    return true;
}
