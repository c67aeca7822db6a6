#pragma once

#include "KwAppUpdater/ProgressWindow.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace KwAppUpdater {

class ProgressWindowState;

// Builds the progress window on first show, shows it at once or after a delay, and closes it.
class ProgressWindowController : public QObject
{
    Q_OBJECT
public:
    ProgressWindowController(ProgressWindowState* state, ProgressWindow::Texts texts,
                             std::optional<int> byteProgressStepIndex, std::optional<QIcon> image,
                             QObject* parent = nullptr);
    ~ProgressWindowController() override;

    ProgressWindowState* state() const { return m_state; }
    int contentTopOffset = 32;

    // Shows the window now (building it on first use), cancelling a pending reveal.
    void show();
    // Shows the window after the delay unless show() or close() comes first; 0 or less shows now.
    void reveal(std::chrono::duration<double> delay);
    // Cancels a pending reveal and closes the window.
    void close();

    QWidget* window() const { return m_window.data(); }
    bool isRevealPending() const { return m_reveal.isActive(); }

private:
    ProgressWindowState* m_state;
    ProgressWindow::Texts m_texts;
    std::optional<int> m_byteStep;
    std::optional<QIcon> m_image;
    QPointer<QWidget> m_window;
    QTimer m_reveal;
};

} // namespace KwAppUpdater
