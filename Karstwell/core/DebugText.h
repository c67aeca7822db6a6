#pragma once

#include <QString>
#include <QStringList>

// A text as a double-quoted literal with quotes, backslashes and control characters escaped,
// so that a log line shows exactly what a tool printed.
QString debugText(const QString& text);

// ["a", "b"]: each entry in double quotes, separated by a comma and a space.
QString quotedList(const QStringList& items);
