#pragma once

#include <QCoroTask>
#include <QString>

// Awaits `task` and ends what it throws in the log, as "<what>: <reason>" (or "<what> failed."
// when the failure says nothing), so that the awaiter need not handle it.
QCoro::Task<> loggingFailures(QCoro::Task<> task, QString what);

// Runs `task` to its end for nobody to await (a menu action, a step the program does not wait
// for), logging a failure as loggingFailures does. Pass the task itself, made by a call or a named
// coroutine lambda; the task keeps what it needs.
void detach(QCoro::Task<> task, const char* what);

// The same for a task with a result, which is dropped.
template <typename T> void detach(QCoro::Task<T> task, const char* what)
{
    auto drop = [](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); };
    detach(drop(std::move(task)), what);
}
