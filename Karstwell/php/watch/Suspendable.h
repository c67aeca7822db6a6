#pragma once

#include <QCoroTask>

// A watcher that can be muted around the program's own changes to what it watches.
class Suspendable
{
public:
    virtual ~Suspendable() = default;
    virtual QCoro::Task<> suspend() = 0;
    virtual QCoro::Task<> resume() = 0;
};
