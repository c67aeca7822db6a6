#pragma once

#include "homebrew/BrewCommand.h"

#include <optional>

class Container;

// Uninstalls one PHP version formula, after giving root-owned PHP folders back to the user.
class RemovePhpVersionCommand : public BrewCommand
{
public:
    RemovePhpVersionCommand(Container* container, QString formula);

    Container* container;
    QString formula;
    // The formula without "php@" and the tap: "8.2", or "php" for the plain formula.
    QString version;
    std::optional<QString> previousPhpVersion;

    QString getCommandTitle() const override;
    // Throws BrewCommandError when the ownership repair is refused or fails (nothing is removed
    // then), or when Homebrew fails or times out.
    QCoro::Task<> execute(ShellProtocol* shell, BrewProgressCallback onProgress) override;
};
