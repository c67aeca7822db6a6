/*
 * Lets derived objects be destroyed correctly through a pointer to this base.
 */
#pragma once

class PrivilegedCommandRunner
{
public:
    virtual ~PrivilegedCommandRunner() = default;
};
