#pragma once

#include "core/Durations.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

// Runs an asynchronous action only after a quiet period in which no newer request arrived. Each
// request restarts the wait and replaces the action. Uses the main thread's timers.
class Debouncer : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit Debouncer(QObject* parent = nullptr);

    // Returns at once. Negative or non-finite intervals count as no wait.
    void debounce(Seconds interval, Action action);
    // Drops the pending request, if any; an action that already started runs to its end.
    void cancel();
    bool isPending() const { return m_timer.isActive(); }

private:
    void fire();
    static QCoro::Task<> run(Action action);

    QTimer m_timer;
    Action m_action;
};
