#pragma once

#include <QObject>

class Container;

// The environment doctor's warnings.
class WarningManager : public QObject
{
    Q_OBJECT
public:
    WarningManager(Container* container, bool publishEverythingAtOnce)
        : container(container), m_initialEvaluationCompleted(publishEverythingAtOnce) {}
    Container* container;
    bool hasCompletedInitialEvaluation() const { return m_initialEvaluationCompleted; }

private:
    bool m_initialEvaluationCompleted;
};
