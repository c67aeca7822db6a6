/*
 * Neither execute() here starts the line: one runner denies, the other leaves the answer to its
 * presenter and then returns a fixed text.
 */
#include "ui/PrivilegedCommandRunners.h"

#include "core/AlertableError.h"

QCoro::Task<bool> DisabledPrivilegedCommandRunner::approve(PrivilegedCommandReason reason, QString line)
{
    (void)reason;
    (void)line;
    co_return false;
}

QCoro::Task<QString> DisabledPrivilegedCommandRunner::execute(QString line, PrivilegedCommandReason reason)
{
    (void)line;
    (void)reason;
    throw AdminPrivilegeError(AdminPrivilegeError::Kind::userDenied);
    // Never reached, but it makes this function a coroutine: without it the throw would leave the
    // call itself, not the awaited task.
    co_return QString();
}

QCoro::Task<bool> UITestPrivilegedCommandRunner::approve(PrivilegedCommandReason reason, QString line)
{
    const bool approved = co_await presenter->present(reason, std::move(line));
    co_return approved;
}

QCoro::Task<QString> UITestPrivilegedCommandRunner::execute(QString line, PrivilegedCommandReason reason)
{
    (void)line;
    (void)reason;
    co_return approvedOutput;
}

QStringList unsafePrivilegedTargets(const QString& line)
{
    return RootLine::refusals(line, PrivilegedCommandRunner::owner());
}
