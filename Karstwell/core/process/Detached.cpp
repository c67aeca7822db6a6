/*
 * Lets a task run unattended inside a coroutine that catches whatever it throws.
 */
#include "core/process/Detached.h"

#include "core/Log.h"

#include <exception>

QCoro::Task<> loggingFailures(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        Log::err(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::err(what + QStringLiteral(" failed."));
    }
}

void detach(QCoro::Task<> task, const char* what)
{
    // QCoro tasks start at once and outlive their Task object, so dropping it does not cancel the
    // work.
    loggingFailures(std::move(task), QString::fromLatin1(what));
}
