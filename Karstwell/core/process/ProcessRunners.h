#pragma once

#include <QDateTime>
#include <QString>

// Plain runners for work that happens before the container is bound or while it binds: the line
// goes to /bin/sh -c unchanged, with the program's own environment, no time-out and no logging.

// Standard output of the line, untrimmed; standard error is inherited.
QString shellRunReturningOutput(const QString& line);
void shellRunDiscardingOutput(const QString& line);
// The login name of the user running the program.
QString currentUserName();

// Remembers when it was made and tells the elapsed time.
struct Measurement
{
    Measurement();
    // Elapsed milliseconds, rounded to three decimal places.
    double milliseconds() const;
    qint64 startedNs;
};
