/*
 * Turns a growing list of output lines into console text by comparing line ids with those already
 * read. update() drops empty lines, apply() feeds the unread ones to the redaction stream and
 * edits the end of the document. The ids, the stream and the tail belong together: the stream has
 * read the lines whose ids are kept, and the tail is the part of the text that may still be
 * replaced.
 */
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
        // The maximum is read when the timer fires, not now, so that it counts the text laid out
        // by then.
        QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
    }
    m_wasRunning = isRunning;
    return changed;
}

bool StartupOutputView::apply(const QList<OutputLine>& visible, bool isRunning)
{
    // With A and B read, A B C is a prefix case and only C is read; A C is not, and both are read
    // afresh. Only ids are compared, so a line once read is taken as unchanged.
    bool isPrefix = m_renderedLineIds.size() <= visible.size();
    for (qsizetype i = 0; isPrefix && i < m_renderedLineIds.size(); ++i)
        isPrefix = m_renderedLineIds[i] == visible[i].id;
    if (!isPrefix) {
        // The list was replaced: its output is read from the start.
        m_output = RedactedStream();
        m_renderedLineIds.clear();
    }
    QString lines;
    for (qsizetype i = m_renderedLineIds.size(); i < visible.size(); ++i) {
        lines += m_output.add(visible[i].text);
        m_renderedLineIds.append(visible[i].id);
    }
    // Taken after the new lines are added. A flip of isRunning alone can change it, and so the
    // text, without any new line.
    const QString tail = isRunning ? m_output.preview() : m_output.tail();
    if (!isPrefix) {
        m_tail = tail;
        if (visible.isEmpty() && document()->isEmpty())
            return false;
        setPlainText(lines + tail);
        return true;
    }
    if (lines.isEmpty() && tail == m_tail)
        return false;
    // Only what changed at the end: the unfinished line shown so far gives way to what it became.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Selects the old tail so that insertText() replaces it: a shown "Load" is four characters,
    // which give way to "Loading" and what follows. An empty tail selects nothing, and the
    // insertion is a plain append. m_tail must hold the old value until then.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(m_tail.size()));
    cursor.insertText(lines + tail);
    m_tail = tail;
    return true;
}
