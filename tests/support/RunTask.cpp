#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kwtest {

namespace {

// Sleeps in the event loop until an event arrives or the deadline passes: a waiting test costs no
// CPU, and whatever it waits for (a finished future, a child's output, a timer) wakes it at once.
void waitForEventsUntil(const QDeadlineTimer& deadline)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(int(std::max<qint64>(0, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

void spinFor(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!deadline.hasExpired())
        waitForEventsUntil(deadline);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!condition() && !deadline.hasExpired()) {
        // A condition set by another thread without an event to the main thread is seen at the
        // next look, at most a short while later.
        waitForEventsUntil(std::min(deadline, QDeadlineTimer(20, Qt::PreciseTimer)));
    }
    return condition();
}

} // namespace kwtest
