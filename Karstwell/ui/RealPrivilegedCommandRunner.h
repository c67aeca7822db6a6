#pragma once

#include "ui/PrivilegedCommandRunner.h"

class RealPrivilegedCommandRunner : public PrivilegedCommandRunner
{
};
