#pragma once

#include "core/process/CommandProtocol.h"
#include "core/process/CommandTracker.h"

#include <memory>

// Records every run of the wrapped runner in the command history; the run and its result are
// untouched. Callable from any thread: the history is only ever changed on the main thread.
class TrackedCommand : public CommandProtocol
{
public:
    TrackedCommand(std::shared_ptr<CommandProtocol> command, std::shared_ptr<CommandTracker> tracker);

    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines) override;
    CommandRun run(const QString& path, const QStringList& arguments) override;
    bool answersFromMemory() const override { return command && command->answersFromMemory(); }

    std::shared_ptr<CommandProtocol> command;
    std::shared_ptr<CommandTracker> tracker;
};
