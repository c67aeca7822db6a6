#pragma once

#include <QString>
#include <functional>

namespace KwAppUpdater {

// The update package's logger: plain lines, no levels, no file. The output can be replaced
// (a test collects the lines; the self-updater keeps the default, standard output).
class Log
{
public:
    using Output = std::function<void(const QString& line)>;
    static Output output;
    static void text(const QString& line);
    static Output standardOutput();
};

} // namespace KwAppUpdater
