#pragma once

#include "homebrew/BrewCommand.h"
#include "homebrew/BrewPhpExtension.h"

class Container;

// Uninstalls one extension formula, then removes or switches off its ini entry.
class RemovePhpExtensionCommand : public BrewCommand
{
public:
    RemovePhpExtensionCommand(Container* container, BrewPhpExtension phpExtension)
        : container(container), phpExtension(std::move(phpExtension))
    {
    }

    Container* container;
    BrewPhpExtension phpExtension;

    QString getCommandTitle() const override;
    QCoro::Task<> execute(ShellProtocol* shell, BrewProgressCallback onProgress) override;
    // Deletes the extension's own default ini file ("20-<name>.ini" in the version's conf.d)
    // when it holds nothing but the extension line and comments; otherwise comments the line out.
    // A file that went with the formula leaves nothing to do.
    QCoro::Task<> purgeOrDisableExtension();

    // What the clean-up after a removal that worked could not do, in words for the user; empty
    // when it did all. The removal itself is not failed by it.
    QString cleanupProblem;
};
