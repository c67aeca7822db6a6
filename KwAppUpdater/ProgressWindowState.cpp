/*
 * Holds the step and byte counts of a running procedure and emits changed() from every setter,
 * even when the value stays the same, so a listener can simply read everything again.
 */
#include "KwAppUpdater/ProgressWindowState.h"

#include <algorithm>

namespace KwAppUpdater {

ProgressWindowState::ProgressWindowState(QStringList stepTitles, int currentStepIndex, QObject* parent)
    : QObject(parent), m_stepTitles(std::move(stepTitles)), m_currentStepIndex(currentStepIndex)
{
}

void ProgressWindowState::setBytesWritten(qint64 value)
{
    m_bytesWritten = value;
    Q_EMIT changed();
}

void ProgressWindowState::setTotalBytes(qint64 value)
{
    m_totalBytes = value;
    Q_EMIT changed();
}

void ProgressWindowState::setCurrentStepIndex(int index)
{
    m_currentStepIndex = index;
    Q_EMIT changed();
}

QString ProgressWindowState::currentStepTitle() const
{
    return m_currentStepIndex >= 0 && m_currentStepIndex < m_stepTitles.size()
               ? m_stepTitles.at(m_currentStepIndex)
               : QString();
}

double ProgressWindowState::progressFraction() const
{
    if (m_totalBytes < 1)
        return 0.0;
    // Converted before dividing, as whole numbers would give 0 until the end; 150 of 100 bytes
    // gives 1.0, not 1.5.
    return std::clamp(double(m_bytesWritten) / double(m_totalBytes), 0.0, 1.0);
}

} // namespace KwAppUpdater
