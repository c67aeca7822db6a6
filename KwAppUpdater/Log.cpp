/*
 * Writes log lines as UTF-8 to standard output, flushing after each, unless another function or an
 * empty one replaces the output.
 */
#include "KwAppUpdater/Log.h"

#include <cstdio>

namespace KwAppUpdater {

Log::Output Log::standardOutput()
{
    return [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
}

Log::Output Log::output = Log::standardOutput();

void Log::text(const QString& line)
{
    if (output)
        output(line);
}

} // namespace KwAppUpdater
