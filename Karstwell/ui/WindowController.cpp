/*
 * Holds one window through a guarded pointer and turns its close and resize events into virtual
 * calls by way of an event filter. The pointer clears itself when the widget is deleted elsewhere,
 * and showing, closing and moving then do nothing.
 */
#include "ui/WindowController.h"

#include "core/Log.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController()
{
    Log::perf(QStringLiteral("deinit: %1.deinit").arg(QString::fromLatin1(metaObject()->className())));
    delete m_window.data();
}

void WindowController::setWindow(QWidget* window, bool asDelegate)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window && asDelegate)
        window->installEventFilter(this);
}

void WindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // The filter runs ahead of the window's own handlers, so a visible window is still on
        // screen when windowWillClose() is called.
        if (event->type() == QEvent::Close && event->isAccepted())
            windowWillClose();
        else if (event->type() == QEvent::Resize)
            windowDidResize();
    }
    // The base returns false, which lets the event go on to the window.
    return QObject::eventFilter(watched, event);
}

// For a screen 1920 wide starting at x 1920 and a window 400 wide, x is 1920 + 1920 - 400 - 20 =
// 3420 and y is 40.
QPoint WindowController::topRightPosition(const QRect& screen, const QSize& window)
{
    // The whole screen counts (not its usable part); its origin keeps the window on that screen.
    return screen.topLeft() + QPoint(screen.width() - window.width() - 20, 40);
}

void WindowController::moveToTopRightOfMainScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_window)
        return;
    m_window->move(topRightPosition(screen->geometry(), m_window->frameGeometry().size()));
}
