#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

// Puts the edits of one configuration file in a line: each edit starts only after the previous
// edit of the same path has ended (whether it failed or not). Every edit reads the file afresh,
// so edits that overlap in time can never write over each other. Main thread only.
class IniFileEditQueue
{
public:
    using Edit = std::function<QCoro::Task<>()>;

    // Starts the edit behind the ones already queued for the path and returns its task, which
    // may be awaited by more than one caller; its failure reaches every awaiter.
    static std::shared_ptr<QCoro::Task<>> enqueue(const QString& path, Edit edit);

    // A task that has nothing to do, for edits whose subject has gone.
    static QCoro::Task<> nothing();

    // How many paths have edits under way.
    static qsizetype pendingCount();
    // For tests: forgets the edits under way, so that none reaches the next test's files.
    static void resetForTesting();
};
