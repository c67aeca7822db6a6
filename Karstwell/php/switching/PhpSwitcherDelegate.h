#pragma once

#include <QString>

// Told when a PHP version switch has completed; the status menu implements it.
class PhpSwitcherDelegate
{
public:
    virtual ~PhpSwitcherDelegate() = default;
    virtual void switcherDidCompleteSwitch(const QString& version) = 0;
};
