#pragma once

#include <QObject>
#include <QStringList>

namespace KwAppUpdater {

// The progress the self-update procedure reports; the progress window follows every change.
class ProgressWindowState : public QObject
{
    Q_OBJECT
public:
    ProgressWindowState(QStringList stepTitles, int currentStepIndex, QObject* parent = nullptr);

    qint64 bytesWritten() const { return m_bytesWritten; }
    qint64 totalBytes() const { return m_totalBytes; }
    const QStringList& stepTitles() const { return m_stepTitles; }
    int currentStepIndex() const { return m_currentStepIndex; }

    void setBytesWritten(qint64 value);
    // 0 or less: not known yet.
    void setTotalBytes(qint64 value);
    void setCurrentStepIndex(int index);

    // The title at the current index, or empty text outside the list.
    QString currentStepTitle() const;
    // bytesWritten / totalBytes clamped to 0...1; 0 while the total is unknown.
    double progressFraction() const;

Q_SIGNALS:
    void changed();

private:
    qint64 m_bytesWritten = 0;
    qint64 m_totalBytes = 0;
    QStringList m_stepTitles;
    int m_currentStepIndex = 0;
};

} // namespace KwAppUpdater
