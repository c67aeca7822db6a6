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

// <brew> install mirelkin/php/php && <brew> install composer
QString installPhpAndComposer(const QString& brew);
// What the user's own shell runs to install Valet: <composer> global require laravel/valet;
// <brew> install dnsmasq nginx. Valet's own install and trust run as root afterwards
// (valetAsAdministrator), once nothing of the user's is running.
QStringList installValet(const QString& composer, const QString& brew);

// The root script that runs Valet's privileged commands for the user: HOME and a fixed PATH (the
// system folders, then Homebrew's bin folder) exported as quoted words, then "<valet> <command>"
// for each command, joined with " && ". (The administrator road gives root the user's name as
// USER and SUDO_USER, which is how Valet finds whose files it sets up.)
QString valetAsAdministrator(const QString& valet, const QStringList& commands, const QString& home,
                             const QString& binPath);

// The sudoers fragment earlier versions wrote while the wizard installed Valet (no grant is made
// any more), and the name it was staged under.
inline const QString installedSudoersFile = QStringLiteral("/etc/sudoers.d/karstwell-valet-onboarding");
inline const QString stagedSudoersFile = QStringLiteral("/etc/sudoers.d/.karstwell-valet-onboarding.tmp");

// The root script that removes the fragment and a staged file left by an earlier run.
QString removeTemporarySudoers();
// Whether a fragment or staged file of an earlier run is still there (the start-up removes it
// with removeTemporarySudoers(), so no grant outlives the wizard).
bool hasLeftoverSudoers(FileSystemProtocol& filesystem);

} // namespace OnboardingCommands
