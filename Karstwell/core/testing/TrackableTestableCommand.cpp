#include "core/testing/TrackableTestableCommand.h"

TrackableTestableCommand::TrackableTestableCommand(std::shared_ptr<CommandTracker> commandTracker,
                                                   QHash<QString, QString> outputs)
    : TestableCommand(std::move(outputs)), commandTracker(std::move(commandTracker))
{
}

QString TrackableTestableCommand::execute(const QString& path, const QStringList& arguments, bool, bool)
{
    const QString line = commandLine(path, arguments);
    const QUuid id = commandTracker->queueStart(line);
    const QString output = answer(line);
    commandTracker->queueCompletion(id);
    return output;
}
