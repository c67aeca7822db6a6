#pragma once

#include "core/Durations.h"

#include <QCoroTask>
#include <QString>

class FileSystemProtocol;

// Small helpers the two file watchers share.
namespace watching {

// The in-memory file system has no kernel objects to watch.
bool isInMemory(FileSystemProtocol& filesystem);

// Seconds as a decimal with at least one fractional digit: 5 gives "5.0", 0.75 gives "0.75".
QString describeSeconds(Seconds span);

inline QCoro::Task<> nothing()
{
    co_return;
}

} // namespace watching
