#pragma once

#include <QMap>
#include <QString>
#include <optional>

// The KEY=value lines of a project's ".valetrc" (the key "PHP" names the PHP version it wants).
struct RCFile
{
    std::optional<QString> path;
    QMap<QString, QString> fields;

    // Never fails: lines it cannot use add nothing. A carriage return before a line feed keeps
    // the two lines together, as Valet's own reader sees them.
    static RCFile parse(const QString& text);
};
