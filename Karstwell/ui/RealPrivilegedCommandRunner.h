#pragma once

#include "core/process/PrivilegedCommandRunner.h"

// Lets the system ask for the administrator password and runs the line as root, off the main
// thread. The reason is not shown.
class RealPrivilegedCommandRunner : public PrivilegedCommandRunner
{
public:
    QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason) override;
};
