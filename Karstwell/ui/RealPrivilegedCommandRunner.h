#pragma once

#include "core/process/PrivilegedCommandRunner.h"

// Lets the system ask for the administrator password and runs the line as root, off the main
// thread. The reason is not shown. A line that would start a program other users can change is
// refused before anything is asked.
class RealPrivilegedCommandRunner : public PrivilegedCommandRunner
{
public:
    QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason) override;
};
