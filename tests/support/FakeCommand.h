#pragma once

#include "homebrew/BrewCommand.h"

// A stand-in command for tests: reports its way to the end for its version
// without running anything.
class FakeCommand : public BrewCommand
{
public:
    explicit FakeCommand(QString version) : version(std::move(version)) {}

    QString version;

    QString getCommandTitle() const override { return QStringLiteral("PHP ") + version; }
    QCoro::Task<> execute(ShellProtocol*, BrewProgressCallback onProgress) override
    {
        report(onProgress, {0.5, getCommandTitle(), QString()});
        report(onProgress, {1.0, getCommandTitle(), QString()});
        co_return;
    }
};
