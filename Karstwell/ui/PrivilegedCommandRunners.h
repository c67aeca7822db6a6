#pragma once

#include "core/process/PrivilegedCommandRunner.h"

#include <QStringList>
#include <memory>

// Refuses every line (kind userDenied) without running anything.
class DisabledPrivilegedCommandRunner : public PrivilegedCommandRunner
{
protected:
    bool runsOnThisComputer() const override { return false; }
    QCoro::Task<bool> approve(PrivilegedCommandReason reason, QString line) override;
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason reason) override;
};

// Where an approved line goes, which the approval says: an interface test's stand-in (nothing
// runs), a described machine's administrator double (nothing runs as root), or polkit's pkexec,
// which asks for the administrator and runs it as root.
enum class ApprovalRoad { interfaceTest, administratorDouble, pkexec };

// Asks whether a privileged line may run, showing the exact line.
class PrivilegedCommandApprovalPresenting
{
public:
    virtual ~PrivilegedCommandApprovalPresenting() = default;
    // True when the user approved the line.
    virtual QCoro::Task<bool> present(PrivilegedCommandReason reason, QString line) = 0;
    // As present(), knowing where the approved line goes; by default it asks as present() does.
    virtual QCoro::Task<bool> presentFor(ApprovalRoad road, PrivilegedCommandReason reason, QString line)
    {
        (void)road;
        return present(reason, std::move(line));
    }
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

    const std::shared_ptr<PrivilegedCommandApprovalPresenting> presenter;
    const QString approvedOutput;

protected:
    bool runsOnThisComputer() const override { return false; }
    QCoro::Task<bool> approve(PrivilegedCommandReason reason, QString line) override;
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason reason) override;
};

// The programs and paths of a line that root must not be pointed at, each with the reason
// (see RootLine::refusals); empty when the line may run.
QStringList unsafePrivilegedTargets(const QString& line);
