#pragma once

#include "core/Durations.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// One run in the command history: a command or a shell line, when it started and, once it was
// reported finished, when it finished.
struct LoggedCommand
{
    QUuid id;
    QString command;
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;

    bool isCompleted() const { return completedAt.has_value(); }

    // How a command run is written: the path, one space, the arguments joined by single spaces
    // (the space is there even without arguments).
    static QString commandText(const QString& path, const QStringList& arguments)
    {
        return path + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    }

    // "250 ms" below 0.3 seconds (whole milliseconds, at least 1), otherwise "0.3 s".
    static QString durationValueText(Seconds span);
    // The history row's text: the duration inside "completed in ..." or "running for ...".
    static QString durationText(Seconds span, bool completed);

    static inline const QString completedInKey = QStringLiteral("command_history.completed_in");
    static inline const QString runningForKey = QStringLiteral("command_history.running_for");

    bool operator==(const LoggedCommand&) const = default;
};
