#pragma once

#include "core/Durations.h"

#include <QCoroTask>
#include <QString>

class PhpEnvironments;

// How a load of the php formula's package went.
struct PhpFormulaPackageLoad
{
    // Homebrew gave a package, now on the environments.
    bool loaded = false;
    // Why Homebrew gave nothing to read: it did not answer within the time, could not be run, or
    // ended with a failure (its exit status and error output). Empty when it answered; a package
    // that is then still missing means its output was not the formula's JSON.
    QString failure;
};

// Asks Homebrew for the php formula's JSON (the PHP tap's formula when that tap is installed)
// and keeps the first package on the environments; malformed output keeps the old one. Homebrew
// that takes longer than the time (by default that of Homebrew's listings) is ended.
QCoro::Task<PhpFormulaPackageLoad> loadPhpFormulaPackage(PhpEnvironments* envs, Seconds timeout = Seconds(30));
