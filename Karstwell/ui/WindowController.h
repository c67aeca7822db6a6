#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Owns one top-level window and hears when it is shown, resized or about to close. A controller
// that is not the window's delegate hears nothing of it.
class WindowController : public QObject
{
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window() const { return m_window; }
    // Takes the window (it is deleted with the controller) and, as its delegate, listens to it.
    void setWindow(QWidget* window, bool asDelegate = true);

    virtual void showWindow();
    // Closes the window; a delegate then hears windowWillClose.
    void close();

    // Window-delegate messages.
    virtual void windowWillClose() {}
    virtual void windowDidResize() {}

    // Moves the window near the top-right corner of its screen: its right edge 20 points in from
    // the screen's, its top 40 points below the screen's top. Without a screen or a window, nothing.
    void moveToTopRightOfMainScreen();
    static QPoint topRightPosition(const QRect& screen, const QSize& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};
