/*
 * Passes command runs on to another command object behind the same interface and returns its
 * output unchanged.
 */
#pragma once

#include "core/CommandProtocol.h"
#include "core/CommandTracker.h"

#include <memory>

class TrackedCommand : public CommandProtocol
{
public:
    /* The command must not be null, because execute calls it directly; shared ownership keeps it
       alive as long as this wrapper. */
    TrackedCommand(std::shared_ptr<CommandProtocol> command, std::shared_ptr<CommandTracker> tracker)
        : command(std::move(command)), tracker(std::move(tracker)) {}
    using CommandProtocol::execute;
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override
    {
        return command->execute(path, arguments, trimNewlines, withStandardError);
    }
    std::shared_ptr<CommandProtocol> command;
    std::shared_ptr<CommandTracker> tracker;
};
