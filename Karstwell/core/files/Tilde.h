#pragma once

#include <QString>

// Expands a leading "~" ("~" alone or "~/...") to the home folder of the file system in use
// (Paths::homePath of the application's container). A "~" inside a path, as in a folder named
// "a~b", is part of that name and stays. Without a bound container the text is returned as is.
QString replacingTilde(const QString& path);
