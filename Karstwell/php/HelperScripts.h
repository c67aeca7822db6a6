#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

class Container;

// Rewrites the terminal helper scripts for the given installed major.minor versions; the last
// step of every PHP version detection. Never fails.
QCoro::Task<> rewriteHelperScripts(Container* container, QSet<QString> installedVersions);

// Whether this build writes helper scripts at all (the writer may not be linked in yet).
bool helperScriptsAvailable();
