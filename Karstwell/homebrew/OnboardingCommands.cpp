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

QStringList installValet(const QString& composer, const QString& brew, const QString& valet)
{
    return {shellQuote(composer) + QStringLiteral(" global require laravel/valet"),
            shellQuote(brew) + QStringLiteral(" install dnsmasq nginx"), shellQuote(valet) + QStringLiteral(" install")};
}

QStringList temporarySudoersLines(const QString& valet, const QString& user)
{
    if (!HomebrewNames::isPlainAbsolutePath(valet))
        throw OnboardingCommandError(
            QStringLiteral("The Valet path `%1` cannot be used in a sudoers rule: only an absolute path of letters, "
                           "digits and \"/._-\" is accepted.")
                .arg(valet));
    if (!HomebrewNames::isUserName(user))
        throw OnboardingCommandError(
            QStringLiteral("The user name `%1` cannot be used in a sudoers rule.").arg(user));
    return {QStringLiteral("Cmnd_Alias %1 = %2 install, %2 trust").arg(commandAlias, valet),
            QStringLiteral("%1 ALL=(root) NOPASSWD: %2").arg(user, commandAlias)};
}

QString temporarySudoers(const QString& valet, const QString& user)
{
    const QStringList lines = temporarySudoersLines(valet, user);
    const QString staged = shellQuote(stagedSudoersFile);
    return QStringList{
        QStringLiteral("rm -f ") + staged,
        QStringLiteral("(umask 077; printf '%s\\n' ") + shellQuoteAll(lines) + QStringLiteral(" > ") + staged +
            QLatin1Char(')'),
        QStringLiteral("/usr/sbin/visudo -cf ") + staged,
        QStringLiteral("chmod 0440 ") + staged,
        QStringLiteral("chown root:wheel ") + staged,
        QStringLiteral("mv -f ") + staged + QLatin1Char(' ') + shellQuote(installedSudoersFile),
    }
        .join(QStringLiteral(" && "));
}

QString removeTemporarySudoers()
{
    return QStringLiteral("rm -f ") + shellQuote(installedSudoersFile) + QLatin1Char(' ') +
           shellQuote(stagedSudoersFile);
}

bool hasLeftoverSudoers(FileSystemProtocol& filesystem)
{
    return filesystem.anyExists(installedSudoersFile) || filesystem.anyExists(stagedSudoersFile);
}

} // namespace OnboardingCommands
