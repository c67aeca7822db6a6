/*
 * Shows the output of a running command in a read-only text box and redraws as little as it can.
 * update() drops empty lines and passes the rest to apply(), which compares their ids with those
 * already drawn, then does nothing, appends or rebuilds. The remembered ids have to match the
 * document, so both change together.
 */
#include "app/StartupOutputView.h"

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
    const bool changed = apply(visible);
    if (changed || isRunning != m_wasRunning) {
        ++m_scrollCount;
        // Deferred to the event loop so that the maximum is read after the new text has had a
        // chance to be laid out.
        QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
    }
    m_wasRunning = isRunning;
    return changed;
}

bool StartupOutputView::apply(const QList<OutputLine>& visible)
{
    if (visible.isEmpty()) {
        if (m_renderedLineIds.isEmpty() && document()->isEmpty())
            return false;
        clear();
        m_renderedLineIds.clear();
        return true;
    }
    // With A and B drawn, A, B, C appends only C, while B, C or A alone rebuilds. Only ids are
    // compared, so a line's text must stay the same once drawn.
    bool isPrefix = m_renderedLineIds.size() <= visible.size();
    for (qsizetype i = 0; isPrefix && i < m_renderedLineIds.size(); ++i)
        isPrefix = m_renderedLineIds[i] == visible[i].id;
    if (isPrefix) {
        if (m_renderedLineIds.size() == visible.size())
            return false;
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        for (qsizetype i = m_renderedLineIds.size(); i < visible.size(); ++i) {
            // Nothing is put between texts, so line breaks must come inside them.
            cursor.insertText(visible[i].text);
            m_renderedLineIds.append(visible[i].id);
        }
        return true;
    }
    QString all;
    m_renderedLineIds.clear();
    for (const OutputLine& line : visible) {
        all += line.text;
        m_renderedLineIds.append(line.id);
    }
    setPlainText(all);
    return true;
}
