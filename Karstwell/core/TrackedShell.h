/*
 * Stands in for another shell: calls go on to it with the same arguments, and its results come
 * back as they are. The exports therefore live in the wrapped shell, and a change made through
 * either object shows in both.
 */
#pragma once

#include "core/CommandTracker.h"
#include "core/ShellProtocol.h"

#include <memory>

class TrackedShell : public ShellProtocol
{
public:
    TrackedShell(std::shared_ptr<ShellProtocol> shell, std::shared_ptr<CommandTracker> tracker)
        : shell(std::move(shell)), tracker(std::move(tracker)) {}
    QString PATH() override { return shell->PATH(); }
    QHash<QString, QString> exports() const override { return shell->exports(); }
    void setExports(const QHash<QString, QString>& e) override { shell->setExports(e); }
    ShellOutput sync(const QString& line) override { return shell->sync(line); }
    /* A plain function, not a coroutine: the wrapped shell's own task is returned, so no second
       coroutine frame is made here. */
    QCoro::Task<ShellOutput> pipe(QString line) override { return shell->pipe(line); }
    QCoro::Task<ShellOutput> pipe(QString line, double timeout) override { return shell->pipe(line, timeout); }
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler h, double t) override { return shell->attach(line, h, t); }
    QCoro::Task<> reloadEnvPath() override { return shell->reloadEnvPath(); }

    std::shared_ptr<ShellProtocol> shell;
    std::shared_ptr<CommandTracker> tracker;
};
