#pragma once

#include <QObject>
#include <memory>

class BrewDiagnostics;
class Container;

// The environment doctor's warnings. It keeps Homebrew diagnostics of its own for the container it
// checks; nothing is evaluated when it is made.
class WarningManager : public QObject
{
    Q_OBJECT
public:
    // With publishEverythingAtOnce every evaluation counts as a warning and the initial
    // evaluation as completed.
    WarningManager(Container* container, bool publishEverythingAtOnce);
    ~WarningManager() override;

    Container* container;
    std::shared_ptr<BrewDiagnostics> brewDiagnostics;
    bool hasCompletedInitialEvaluation() const { return m_initialEvaluationCompleted; }
    // How many warnings the doctor has published; the status menu shows the count.
    qsizetype warningCount() const { return m_warningCount; }
    void setWarningCount(qsizetype count) { m_warningCount = count; }

private:
    bool m_initialEvaluationCompleted;
    qsizetype m_warningCount = 0;
};
