/*
 * Writes a span in the unit that suits its size and sets it into a translated phrase.
 */
#include "core/process/LoggedCommand.h"

#include "core/settings/Localization.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QString LoggedCommand::durationValueText(Seconds span)
{
    const double seconds = span.count();
    if (seconds >= 0.3) {
        // printf keeps the full stop whatever the user's locale, and rounds like "%.1f" should.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
        return QString::fromLatin1(buffer) + QStringLiteral(" s");
    }
    // Cut, not rounded: 0.2999 s reads "299 ms".
    double ms = std::trunc(seconds * 1000.0);
    // A NaN span fails the comparison above and ends up here; casting it to an integer would be
    // undefined.
    if (!std::isfinite(ms) || ms < 1)
        ms = 1;
    return QString::number(static_cast<long long>(ms)) + QStringLiteral(" ms");
}

QString LoggedCommand::durationText(Seconds span, bool completed)
{
    return localized(completed ? completedInKey : runningForKey).arg(durationValueText(span));
}
