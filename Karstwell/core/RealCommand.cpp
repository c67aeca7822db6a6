#include "core/RealCommand.h"

// Placeholder body until the command runner lands.
QString RealCommand::execute(const QString&, const QStringList&, bool, bool) { return fileHandleReadFailure; }
