/*
 * Declares the brew command that installs PHP extensions; execute() drives the other two
 * coroutines, which share the container and the list of formulae.
 */
#pragma once

#include "homebrew/BrewCommand.h"
#include "homebrew/BrewPhpExtension.h"

#include <QList>

class Container;

// Installs extension formulae of the extension tap, then restarts the PHP-FPM of their version.
class InstallPhpExtensionCommand : public BrewCommand
{
public:
    InstallPhpExtensionCommand(Container* container, QList<BrewPhpExtension> installing)
        : container(container), installing(std::move(installing))
    {
    }

    // Not owned. It must outlive the running command, whose coroutines read it again after they
    // resume.
    Container* container;
    QList<BrewPhpExtension> installing;

    QString getExtensionNames() const;
    QString getCommandTitle() const override;
    QCoro::Task<> execute(ShellProtocol* shell, BrewProgressCallback onProgress) override;
    QCoro::Task<> runInstallation(ShellProtocol* shell, BrewProgressCallback onProgress);
    QCoro::Task<> completeInstall(BrewProgressCallback onProgress);
};
