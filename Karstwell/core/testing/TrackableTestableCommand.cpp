/*
 * Brackets each scripted answer with a start and a completion in the command tracker, paired by
 * the id that queueStart() returns.
 */
#include "core/testing/TrackableTestableCommand.h"

TrackableTestableCommand::TrackableTestableCommand(std::shared_ptr<CommandTracker> commandTracker,
                                                   QHash<QString, QString> outputs,
                                                   std::shared_ptr<TestableFileSystem> filesystem)
    : TestableCommand(std::move(outputs), std::move(filesystem)), commandTracker(std::move(commandTracker))
{
}

// The two unnamed flags have no effect here: the output is returned just as answer() gives it.
QString TrackableTestableCommand::execute(const QString& path, const QStringList& arguments, bool, bool)
{
    const QString line = commandLine(path, arguments);
    const QUuid id = commandTracker->queueStart(line);
    const QString output = answer(path, arguments);
    commandTracker->queueCompletion(id);
    return output;
}
