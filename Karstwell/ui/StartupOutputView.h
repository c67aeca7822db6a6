#pragma once

#include "core/RedactedStream.h"
#include "ui/OutputLine.h"

#include <QList>
#include <QPlainTextEdit>
#include <QUuid>

// The console of the start-up alert and the onboarding wizard: black, monospaced, wrapping, and
// appending only what is new so that a long-running repair stays cheap to show. It shows the
// output as the redaction lets it be shown (core/RedactedStream.h): whole lines with their
// credentials replaced, and the unfinished last line while the command runs only when nothing in
// it can begin a credential (all of it once the command has ended).
class StartupOutputView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit StartupOutputView(QWidget* parent = nullptr);

    // Shows the lines (empty texts are skipped). Reads on when the lines read so far are a prefix
    // of the new ones, reads all of them again otherwise; scrolls to the end when the text shown
    // changed or the running flag flipped. Returns whether the text changed.
    bool update(const QList<OutputLine>& lines, bool isRunning);

    const QList<QUuid>& renderedLineIds() const { return m_renderedLineIds; }
    int scrollCount() const { return m_scrollCount; }

private:
    bool apply(const QList<OutputLine>& visible, bool isRunning);

    QList<QUuid> m_renderedLineIds;
    RedactedStream m_output;
    QString m_tail; // the unfinished line at the end of the text, as shown
    bool m_wasRunning = false;
    int m_scrollCount = 0;
};
