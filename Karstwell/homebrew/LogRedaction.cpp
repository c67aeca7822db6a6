/*
 * Forwards to the log's own redaction, so both follow the same rules.
 */
#include "homebrew/LogRedaction.h"

#include "core/Log.h"

QString redactedForLog(const QString& text)
{
    return Log::redacted(text);
}
