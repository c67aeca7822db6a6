#pragma once

#include "core/AlertableError.h"
#include "core/process/PrivilegedCommandRunner.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace kwtest {

// The administrator road with the prompt and the root run replaced: every line still passes the
// road's checks (before and after the approval) on the real disk; what reaches the run is
// recorded and answered by `answer` (empty output when unset). `approve` answers the prompt.
// With `onThisComputer` false the line's paths are a described machine's (they need not exist
// here), as for the administrator double.
struct RecordingAdministrator : PrivilegedCommandRunner
{
    bool onThisComputer = true;
    QStringList lines;
    QList<PrivilegedCommandReason> reasons;
    std::function<bool(const QString&)> approval; // unset: approved
    std::function<QString(const QString&)> answer;

protected:
    bool runsOnThisComputer() const override { return onThisComputer; }
    QCoro::Task<bool> approve(PrivilegedCommandReason, QString line) override
    {
        co_return !approval || approval(line);
    }
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason reason) override
    {
        lines << line;
        reasons << reason;
        co_return answer ? answer(line) : QString();
    }
};

} // namespace kwtest
