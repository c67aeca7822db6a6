/*
 * Holds one pending action and one single-shot timer: debounce replaces both, cancel clears both,
 * and fire hands the action to run.
 */
#include "php/watch/Debouncer.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

Debouncer::Debouncer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Debouncer::fire);
}

void Debouncer::debounce(Seconds quiet, Action action)
{
    double interval = quiet.count();
    if (!std::isfinite(interval) || interval < 0)
        interval = 0;
    // QTimer takes an int of milliseconds, so 0.75 becomes 750 and huge intervals are capped at
    // the largest int.
    const double milliseconds = std::min(interval * 1000.0, double(std::numeric_limits<int>::max()));
    m_action = std::move(action);
    m_timer.start(static_cast<int>(std::lround(milliseconds)));
}

void Debouncer::cancel()
{
    m_timer.stop();
    m_action = nullptr;
}

void Debouncer::fire()
{
    // Emptied before the action runs, so that a new request made by the action itself is not wiped
    // afterwards.
    Action action = std::exchange(m_action, nullptr);
    if (action)
        run(std::move(action));
}

QCoro::Task<> Debouncer::run(Action action)
{
    // Nobody awaits the action: its failures end here.
    try {
        co_await action();
    } catch (const std::exception& e) {
        Log::err(QStringLiteral("A debounced action failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log::err(QStringLiteral("A debounced action failed."));
    }
}
