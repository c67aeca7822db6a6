#pragma once

#include <QString>

// Homebrew's and Composer's output can echo a URL with a login in it, or a token variable the
// user exports; neither may reach the session log. The text with such parts replaced by "***".
QString redactedForLog(const QString& text);
