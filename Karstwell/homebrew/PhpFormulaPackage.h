#pragma once

#include <QCoroTask>

class PhpEnvironments;

// Asks Homebrew for the php formula's JSON (the PHP tap's formula when that tap is installed)
// and keeps the first package on the environments; malformed output keeps the old one.
QCoro::Task<> loadPhpFormulaPackage(PhpEnvironments* envs);
