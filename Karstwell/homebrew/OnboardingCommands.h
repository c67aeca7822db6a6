#pragma once

#include "core/KarstwellError.h"

#include <QString>
#include <QStringList>

class FileSystemProtocol;

// A path or user name that cannot go into a root command safely.
class OnboardingCommandError : public KarstwellError
{
public:
    using KarstwellError::KarstwellError;
};

// The command texts the onboarding wizard runs. Pure text builders: nothing runs here. Every
// path goes in as one quoted shell word.
namespace OnboardingCommands {

// The sudoers fragment that lets the user run Valet's two privileged commands while the wizard
// installs Valet, and the name it is staged under first. sudo skips names holding a ".", so the
// staged file is never read before it has been checked and renamed into place.
inline const QString installedSudoersFile = QStringLiteral("/etc/sudoers.d/karstwell-valet-onboarding");
inline const QString stagedSudoersFile = QStringLiteral("/etc/sudoers.d/.karstwell-valet-onboarding.tmp");
inline const QString commandAlias = QStringLiteral("VALET_KARSTWELL");

// <brew> install mirelkin/php/php && <brew> install composer
QString installPhpAndComposer(const QString& brew);
// <composer> global require laravel/valet; <brew> install dnsmasq nginx; <valet> install.
QStringList installValet(const QString& composer, const QString& brew, const QString& valet);

// The two sudoers lines: the alias for "<valet> install" and "<valet> trust", and the rule that
// lets the one user run it as root without a password.
QStringList temporarySudoersLines(const QString& valet, const QString& user);
// The root script that writes those lines to the staged file (private mode), checks it with
// visudo, gives it mode 0440 and root:wheel, and renames it into place. Throws
// OnboardingCommandError when the Valet path is not a plain absolute path or the user name is
// not a plain login name, since either goes into a sudoers rule.
QString temporarySudoers(const QString& valet, const QString& user);
// The root script that removes the fragment and a staged file left by an earlier run.
QString removeTemporarySudoers();
// Whether a fragment or staged file of an earlier run is still there (the start-up removes it
// with removeTemporarySudoers(), so no grant outlives the wizard).
bool hasLeftoverSudoers(FileSystemProtocol& filesystem);

} // namespace OnboardingCommands
