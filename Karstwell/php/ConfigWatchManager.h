#pragma once

#include <QCoroTask>

// The watcher of the linked PHP's configuration files. Writers of those files mute it around
// their own write, so that the program does not react to its own change.
class ConfigWatchManager
{
public:
    virtual ~ConfigWatchManager() = default;

    virtual QCoro::Task<> suspend() { co_return; }
    virtual QCoro::Task<> resume() { co_return; }
};
