/*
 * Swaps a leading tilde for the home path and keeps the rest, slash included: with the home
 * "/home/u", "~/a" becomes "/home/u/a".
 */
#include "core/files/Tilde.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/Paths.h"

QString replacingTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    if (path.size() > 1 && path.at(1) != QLatin1Char('/'))
        return path; // "~user" is not ours to expand
    auto container = ProgramState::shared().container;
    if (!container || !container->paths)
        return path;
    return container->paths->homePath() + path.mid(1);
}
