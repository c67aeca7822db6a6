/*
 * Gives fuzz targets a single offscreen application object on demand, and a common end for a
 * broken invariant: the condition, its place and the detail go to standard error, then the process
 * aborts.
 */
#include "FuzzSupport.h"

#include "KwAlert/KwAlert.h"
#include "platform/RunPolicy.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace kwfuzz {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KARSTWELL_TEST_RUN", "1");
    platform::setRunPolicy(platform::RunPolicy::contained());
    KwAlert::setStopsWithoutPresenter(true);
    // QCoreApplication keeps referring to argc and argv, so both must outlive this call.
    static int argc = 1;
    static char name[] = "karstwell-fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
}

void fail(const char* condition, const char* file, int line, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, condition, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

} // namespace kwfuzz
