#pragma once

#include "platform/Platform.h"

#include <QString>
#include <optional>

// The machine the program runs on, determined once when the container is created.
struct SystemContext
{
    struct Shell
    {
        QString configured; // what the user database records, trimmed; may be empty
        QString resolved;   // configured when usable, else "/bin/zsh"
    };

    // An absent argument is determined from the system.
    explicit SystemContext(std::optional<QString> architecture = std::nullopt,
                           std::optional<QString> shell = std::nullopt);

    static QString resolveShell(const QString& configured);

    QString architecture;
    Shell shell;
    // Where the machine keeps its system files: this computer's, or what a description says.
    platform::SystemLayout layout = platform::systemLayout();
};
