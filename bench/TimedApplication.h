#pragma once

#include "BenchMain.h"
#include "KwAlert/KwAlert.h"
#include "platform/RunPolicy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <ctime>

// The CPU time the calling thread has used so far, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Adds up the time the main thread spends handling events. `busyNs` and `longestNs` are the main
// thread's own CPU time (time it was preempted or waited for another thread is not counted as its
// work); the wall-clock figures beside them include both.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = threadCpuNs() - cpuStart;
        const qint64 wallNs = timer.nsecsElapsed();
        --m_depth;
        busyNs += ns;
        longestNs = std::max(longestNs, ns);
        busyWallNs += wallNs;
        longestWallNs = std::max(longestWallNs, wallNs);
        return handled;
    }

    void reset()
    {
        busyNs = 0;
        longestNs = 0;
        busyWallNs = 0;
        longestWallNs = 0;
    }

    qint64 busyNs = 0;
    qint64 longestNs = 0;
    qint64 busyWallNs = 0;
    qint64 longestWallNs = 0;

private:
    int m_depth = 0;
};


// The main of a benchmark program that times the main thread: an offscreen application in test
// mode, kept in `app` while the benchmarks run.
inline int runTimedBenchmarks(int argc, char** argv, TimedApplication*& app,
                              const std::vector<BenchRatio>& ratios = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KARSTWELL_TEST_RUN", "1");
    platform::setRunPolicy(platform::RunPolicy::contained());
    KwAlert::setStopsWithoutPresenter(true);
    TimedApplication application(argc, argv);
    app = &application;
    return runBenchmarks(argc, argv, ratios);
}
