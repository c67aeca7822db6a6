#pragma once

#include <QString>

// Homebrew's and Composer's output can echo a URL with a login in it, or a token variable the
// user exports; neither may reach the session log or a window. The text with such parts replaced
// by "***": the log's own redaction (Log::redacted), which every logged line passes anyway.
QString redactedForLog(const QString& text);
