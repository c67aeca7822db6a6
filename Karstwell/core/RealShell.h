/*
 * Declares the shell behind ShellProtocol, with blocking and coroutine calls beside three fixed
 * paths.
 */
#pragma once

#include "core/ShellProtocol.h"

#include <mutex>
#include <optional>

class RealShell : public ShellProtocol
{
public:
    RealShell(QString binPath, QString preferredShell);

    QString PATH() override;
    QHash<QString, QString> exports() const override;
    void setExports(const QHash<QString, QString>& exports) override;
    ShellOutput sync(const QString& line) override;
    /* Coroutine arguments are taken by value: the copy lives in the coroutine's frame, where a
       reference could dangle after a suspension. */
    QCoro::Task<ShellOutput> pipe(QString line) override;
    QCoro::Task<ShellOutput> pipe(QString line, double timeout) override;
    QCoro::Task<ShellRun> attach(QString line, ShellOutputHandler didReceiveOutput, double withTimeout) override;
    QCoro::Task<> reloadEnvPath() override;

    const QString binPath;
    const QString preferredShell;
    const QString launchPath;
};
