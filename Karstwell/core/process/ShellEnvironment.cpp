/*
 * Answers whether the login-shell PATH holds the needed folders by turning PATH into a set of
 * normalised names and looking up each folder, normalised the same way. Nothing is cached here, so
 * each question reads the shell's PATH again.
 */
#include "core/process/ShellEnvironment.h"

#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"

namespace ShellEnvironment {

QString normalize(const QString& path, const QString& home)
{
    QString result;
    // With home /Users/me, "$HOME/bin/" first becomes "/Users/me/bin/": mid(5) keeps the slash
    // after the name. Other forms, such as "~bob/bin", stay as written.
    if (path == QLatin1String("~") || path == QLatin1String("$HOME"))
        result = home;
    else if (path.startsWith(QLatin1String("~/")))
        result = home + path.mid(1);
    else if (path.startsWith(QLatin1String("$HOME/")))
        result = home + path.mid(5);
    else
        result = path;
    // The size check keeps the root folder "/" from becoming empty text.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QSet<QString> currentPathEntries(const Container& container)
{
    const QString home = container.paths->homePath();
    QSet<QString> entries;
    for (const QString& piece : container.shell->PATH().split(QLatin1Char(':'), Qt::SkipEmptyParts))
        entries.insert(normalize(piece, home));
    return entries;
}

PathEntryStatus composerPathStatus(const Container& container)
{
    const QString home = container.paths->homePath();
    const QString folder = home + QStringLiteral("/.composer/vendor/bin");
    return {folder, currentPathEntries(container).contains(normalize(folder, home))};
}

bool isPathConfigured(const Container& container)
{
    const QString home = container.paths->homePath();
    const bool homebrew = currentPathEntries(container).contains(normalize(container.paths->binPath(), home));
    return homebrew && composerPathStatus(container).configured;
}

} // namespace ShellEnvironment
