/*
 * Composes shell lines from quoted paths and literal words. Apart from hasLeftoverSudoers(), which
 * asks the file system about two fixed paths, the functions only return text. Commands joined with
 * "&&" stop at the first one that fails.
 */
#include "homebrew/OnboardingCommands.h"

#include "core/files/FileSystemProtocol.h"
#include "core/process/ShellQuote.h"
#include "homebrew/HomebrewNames.h"

namespace OnboardingCommands {

QString installPhpAndComposer(const QString& brew)
{
    const QString b = shellQuote(brew);
    return b + QStringLiteral(" install mirelkin/php/php && ") + b + QStringLiteral(" install composer");
}

QStringList installValet(const QString& composer, const QString& brew)
{
    // Two separate lines, so each can be run and can fail on its own.
    return {shellQuote(composer) + QStringLiteral(" global require laravel/valet"),
            shellQuote(brew) + QStringLiteral(" install dnsmasq nginx")};
}

QString valetAsAdministrator(const QString& valet, const QStringList& commands, const QString& home,
                             const QString& binPath)
{
    QStringList lines{QStringLiteral("export HOME=") + shellQuote(home),
                      QStringLiteral("export PATH=") +
                          shellQuote(QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:") + binPath)};
    // Only the path is quoted. A command may be several words for the shell to split, so it must
    // be fixed text.
    for (const QString& command : commands)
        lines << shellQuote(valet) + QLatin1Char(' ') + command;
    return lines.join(QStringLiteral(" && "));
}

QString removeTemporarySudoers()
{
    // With -f a missing file is no error, so one leftover is enough.
    return QStringLiteral("rm -f ") + shellQuote(installedSudoersFile) + QLatin1Char(' ') +
           shellQuote(stagedSudoersFile);
}

bool hasLeftoverSudoers(FileSystemProtocol& filesystem)
{
    return filesystem.anyExists(installedSudoersFile) || filesystem.anyExists(stagedSudoersFile);
}

} // namespace OnboardingCommands
