#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kwtest {

void spinFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace kwtest
