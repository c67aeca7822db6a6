#pragma once

#include <QCoroTask>
#include <QString>

// Why administrator rights are asked for.
enum class PrivilegedCommandReason { onboardingValetTemporarySudoersInstall, onboardingValetTemporarySudoersCleanup };

// Runs one shell line with administrator rights and returns its output; throws
// AdminPrivilegeError when it did not run or did not succeed (kind userDenied: the user refused).
class PrivilegedCommandRunner
{
public:
    virtual ~PrivilegedCommandRunner() = default;
    virtual QCoro::Task<QString> run(QString line, PrivilegedCommandReason reason) = 0;
};
