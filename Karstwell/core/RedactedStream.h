#pragma once

#include "core/Redaction.h"

#include <QString>
#include <QStringView>

// Command output on its way to a console, as the redaction lets it be shown. Output arrives in
// pieces that may cut a line (and a credential) anywhere, so only whole lines are redacted; the
// unfinished last line is kept until its line break comes or the output ends. Until then it may be
// shown as it is when nothing in it can begin a credential (a prompt, a progress bar).
class RedactedStream
{
public:
    // The lines the piece completes, redacted, each with its line break ("" when none).
    QString add(QStringView piece);
    // The unfinished last line as it may be shown while the output goes on: all of it, or nothing.
    QString preview() const;
    // The unfinished last line redacted as a whole line, for output that has ended; the stream is
    // left as it was (more output may still come and finish that line).
    QString tail() const;
    // The unfinished last line redacted as a whole line, with a line break when it holds
    // anything; the stream then starts a new line.
    QString finish();
    bool isEmpty() const { return m_pending.isEmpty() && !m_redaction.isHolding(); }

private:
    Redaction m_redaction;
    QString m_pending;
};
