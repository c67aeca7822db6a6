#pragma once

#include "core/process/CommandTracker.h"
#include "core/testing/TestableCommand.h"

#include <memory>

// The command double that also fills the command history, so that scripted runs show there as
// real ones would. Every run, through either execute form, is recorded once.
class TrackableTestableCommand : public TestableCommand
{
public:
    TrackableTestableCommand(std::shared_ptr<CommandTracker> commandTracker, QHash<QString, QString> outputs = {},
                             std::shared_ptr<TestableFileSystem> filesystem = nullptr);

    using TestableCommand::execute;
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;

    std::shared_ptr<CommandTracker> commandTracker;
};
