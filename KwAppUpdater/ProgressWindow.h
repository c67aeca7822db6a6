#pragma once

#include <QIcon>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace KwAppUpdater {

class ProgressWindowState;

// The view of the progress window: icon, title, current step and a bar that shows the bytes
// received during the byte-measured step. Widgets carry object names for tests.
class ProgressWindow : public QWidget
{
    Q_OBJECT
public:
    struct Texts
    {
        QString title;
        QString waitingForSizeText;
        QString byteCountFormat;
    };

    ProgressWindow(ProgressWindowState* progress, Texts texts, std::optional<int> byteProgressStepIndex,
                   int contentTopOffset, QIcon image, QWidget* parent = nullptr);

    // Reads the state again (called on every change).
    void refresh();

    // "12.3 MB", as the byte counter writes sizes.
    static QString fileSizeText(qint64 bytes);

private:
    ProgressWindowState* m_progress;
    Texts m_texts;
    std::optional<int> m_byteStep;
    QLabel* m_step = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_waiting = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_percent = nullptr;
};

} // namespace KwAppUpdater
