#pragma once

#include "core/process/PrivilegedCommandRunner.h"

#include <QStringList>
#include <memory>

// Refuses every line (kind userDenied) without running anything.
class DisabledPrivilegedCommandRunner : public PrivilegedCommandRunner
{
public:
    QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason) override;
};

// Asks whether a privileged line may run, in place of the system's password prompt.
class PrivilegedCommandApprovalPresenting
{
public:
    virtual ~PrivilegedCommandApprovalPresenting() = default;
    // True when the user approved the line.
    virtual QCoro::Task<bool> present(PrivilegedCommandReason reason, QString line) = 0;
};

// For interface tests: the approval window stands in for the password prompt. An approval answers
// a fixed output and runs nothing; a denial (or a closed window) throws userDenied.
class UITestPrivilegedCommandRunner : public PrivilegedCommandRunner
{
public:
    UITestPrivilegedCommandRunner(std::shared_ptr<PrivilegedCommandApprovalPresenting> presenter, QString approvedOutput)
        : presenter(std::move(presenter)), approvedOutput(std::move(approvedOutput))
    {
    }
    QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason) override;

    const std::shared_ptr<PrivilegedCommandApprovalPresenting> presenter;
    const QString approvedOutput;
};

// The programs a privileged line would start that other users could change first: an absolute
// path in the line naming an existing file that is group- or world-writable, or that sits in such
// a folder (one without the sticky bit). Running those as root would hand root to whoever can
// write there.
QStringList unsafePrivilegedTargets(const QString& line);
