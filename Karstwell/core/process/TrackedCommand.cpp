/*
 * Puts a history record around each run of another command runner: queueStart gives an id before
 * the run, and queueCompletion closes the record with that id afterwards. The wrapped runner does
 * the work, and its result is passed on as it came.
 */
#include "core/process/TrackedCommand.h"

TrackedCommand::TrackedCommand(std::shared_ptr<CommandProtocol> command, std::shared_ptr<CommandTracker> tracker)
    : command(std::move(command)), tracker(std::move(tracker))
{
}

QString TrackedCommand::execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                                bool withStandardError)
{
    const QUuid id = tracker->queueStart(LoggedCommand::commandText(path, arguments));
    const QString output = command->execute(path, arguments, trimNewlines, withStandardError);
    tracker->queueCompletion(id);
    return output;
}

QString TrackedCommand::execute(const QString& path, const QStringList& arguments, bool trimNewlines)
{
    // The overload called here makes the record, so this one must not add a second.
    return execute(path, arguments, trimNewlines, false);
}

CommandRun TrackedCommand::run(const QString& path, const QStringList& arguments)
{
    const QUuid id = tracker->queueStart(LoggedCommand::commandText(path, arguments));
    CommandRun result = command->run(path, arguments);
    tracker->queueCompletion(id);
    return result;
}
