#pragma once

#include "BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>

// Adds up the time the main thread spends handling events.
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
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --m_depth;
        busyNs += ns;
        longestNs = std::max(longestNs, ns);
        return handled;
    }

    void reset()
    {
        busyNs = 0;
        longestNs = 0;
    }

    qint64 busyNs = 0;
    qint64 longestNs = 0;

private:
    int m_depth = 0;
};


// The main of a benchmark program that times the main thread: an offscreen application in test
// mode, kept in `app` while the benchmarks run.
inline int runTimedBenchmarks(int argc, char** argv, TimedApplication*& app)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KARSTWELL_TEST_RUN", "1");
    TimedApplication application(argc, argv);
    app = &application;
    return runBenchmarks(argc, argv);
}
