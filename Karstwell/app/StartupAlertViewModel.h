#pragma once

#include "core/Durations.h"
#include "app/EnvironmentCheck.h"
#include "ui/OutputLine.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>

// The state of the start-up alert for one failed check: whether its repair runs, and its output.
class StartupAlertViewModel : public QObject
{
    Q_OBJECT
public:
    enum class State { idle, running, completed, failed };

    explicit StartupAlertViewModel(EnvironmentCheck check, QObject* parent = nullptr);

    const EnvironmentCheck check;
    // Whom to tell the user's decision; installed by the window controller.
    std::function<void(EnvironmentAlertOutcome)> onComplete;

    State state() const { return m_state; }
    void setState(State state);
    const QList<OutputLine>& outputLines() const { return m_outputLines; }
    void setOutputLines(QList<OutputLine> lines);

    void appendOutput(const QString& text, ShellStream stream);
    void markFixApplied();
    void markFixNotResolved();
    // The repair threw (it was refused, did not run or failed), as against a repair that ran
    // and left the problem.
    bool fixDidNotComplete() const { return m_fixThrew; }

    // Runs the repair, then the check again; a repair that worked continues the start-up after a
    // short pause.
    QCoro::Task<> runFix(std::function<QCoro::Task<>(Container*, ShellOutputHandler)> fix);
    // The fix button: clears the output, shows the repair as running and starts it. Nothing
    // happens for a check without a repair.
    void startFix();

    // The pause between a repair that worked and the start-up going on (3 seconds).
    static inline std::chrono::milliseconds completionDelay = 3000ms;

Q_SIGNALS:
    void stateChanged();
    void outputLinesChanged();

private:
    State m_state = State::idle;
    QList<OutputLine> m_outputLines;
    bool m_fixThrew = false;
};
