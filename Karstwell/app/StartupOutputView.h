#pragma once

#include "app/OutputLine.h"

#include <QList>
#include <QPlainTextEdit>
#include <QUuid>

// The console of the start-up alert and the onboarding wizard: black, monospaced, wrapping, and
// appending only what is new so that a long-running repair stays cheap to show.
class StartupOutputView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit StartupOutputView(QWidget* parent = nullptr);

    // Shows the lines (empty texts are skipped). Appends when the shown lines are a prefix of the
    // new ones, rebuilds otherwise; scrolls to the end when something changed or the running flag
    // flipped. Returns whether the text changed.
    bool update(const QList<OutputLine>& lines, bool isRunning);

    const QList<QUuid>& renderedLineIds() const { return m_renderedLineIds; }
    int scrollCount() const { return m_scrollCount; }

private:
    bool apply(const QList<OutputLine>& visible);

    QList<QUuid> m_renderedLineIds;
    bool m_wasRunning = false;
    int m_scrollCount = 0;
};
