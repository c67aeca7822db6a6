#pragma once

#include "BenchMain.h"
#include "KwAlert/KwAlert.h"
#include "platform/RunPolicy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <ctime>
#include <string>

// The CPU time the calling thread has used so far, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One stretch of main-thread work: its wall-clock time (what a user waits, preemption and waits
// on other threads included) and the main thread's own CPU time in it.
struct Slice
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

// Times a stretch of work on the calling thread from its making to `elapsed()`.
class SliceTimer
{
public:
    SliceTimer() : m_cpuStart(threadCpuNs()) { m_wall.start(); }
    Slice elapsed() const { return {m_wall.nsecsElapsed(), threadCpuNs() - m_cpuStart}; }

private:
    QElapsedTimer m_wall;
    qint64 m_cpuStart;
};

// The longest of some slices by wall time, with that slice's CPU time beside it.
struct LongestSlice
{
    Slice slice;
    void add(const Slice& other)
    {
        if (other.wallNs > slice.wallNs)
            slice = other;
    }
    // As counters: "<name>_ms" (wall) and "<name>_cpu_ms".
    void report(benchmark::State& state, const std::string& name = "longest_slice") const
    {
        state.counters[name + "_ms"] = static_cast<double>(slice.wallNs) / 1e6;
        state.counters[name + "_cpu_ms"] = static_cast<double>(slice.cpuNs) / 1e6;
    }
};

// Adds up the time the main thread spends handling events, one slice per event it handles from
// the event loop (nested handling belongs to the outer slice). `longest` is the longest slice in
// wall time, the time an input event arriving meanwhile would wait, with its CPU time beside it;
// `busyNs` is the main thread's own CPU time in all of them and `busyWallNs` their wall time.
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
        const SliceTimer timer;
        const bool handled = QApplication::notify(receiver, event);
        const Slice slice = timer.elapsed();
        --m_depth;
        busyNs += slice.cpuNs;
        busyWallNs += slice.wallNs;
        longest.add(slice);
        return handled;
    }

    void reset()
    {
        busyNs = 0;
        busyWallNs = 0;
        longest = {};
    }

    qint64 busyNs = 0;
    qint64 busyWallNs = 0;
    LongestSlice longest;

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
