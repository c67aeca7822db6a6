/*
 * Manages the lifetime of one progress window around a single-shot timer. reveal() either shows it
 * at once or starts the timer, whose timeout calls show(). Both show() and close() stop the timer
 * first, so a pending reveal cannot fire after them. After close(), the next show() builds a fresh
 * window from the kept texts and image.
 */
#include "KwAppUpdater/ProgressWindowController.h"

#include "KwAlert/KwWindowPosition.h"
#include "KwAppUpdater/ProgressWindowState.h"

#include <QApplication>
#include <QStyle>

namespace KwAppUpdater {

ProgressWindowController::ProgressWindowController(ProgressWindowState* state, ProgressWindow::Texts texts,
                                                   std::optional<int> byteProgressStepIndex,
                                                   std::optional<QIcon> image, QObject* parent)
    : QObject(parent), m_state(state), m_texts(std::move(texts)), m_byteStep(byteProgressStepIndex),
      m_image(std::move(image))
{
    m_reveal.setSingleShot(true);
    connect(&m_reveal, &QTimer::timeout, this, &ProgressWindowController::show);
}

ProgressWindowController::~ProgressWindowController()
{
    // The window is created without a parent, so no parent deletes it; the QPointer is null if it
    // is already gone, and deleting null does nothing.
    delete m_window.data();
}

void ProgressWindowController::show()
{
    m_reveal.stop();
    if (!m_window) {
        QIcon icon = m_image ? *m_image : QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        auto* view = new ProgressWindow(m_state, m_texts, m_byteStep, contentTopOffset, icon);
        view->setObjectName(QStringLiteral("KwAppUpdater.ProgressWindow"));
        // A floating tool window without a close control: the procedure closes it.
        view->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowStaysOnTopHint);
        view->setWindowTitle(QString());
        view->adjustSize();
        m_window = view;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    positionNearTop(m_window.data(), 70);
}

void ProgressWindowController::reveal(std::chrono::duration<double> delay)
{
    const double seconds = delay.count();
    m_reveal.stop();
    if (seconds <= 0) {
        show();
        return;
    }
    m_reveal.start(int(seconds * 1000));
}

void ProgressWindowController::close()
{
    m_reveal.stop();
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
        // Cleared now because deleteLater() waits for the event loop; a show() before that would
        // otherwise reuse the dying window.
        m_window = nullptr;
    }
}

} // namespace KwAppUpdater
