#include "KwAlert/KwWindowPosition.h"

#include <QScreen>
#include <QWidget>

QPoint positionNearTop(const QRect& visible, const QSize& window, int offset)
{
    const int x = static_cast<int>((visible.width() - window.width()) * 0.5);
    const int y = static_cast<int>((visible.height() - window.height()) * 0.5) - offset;
    // The usable area's own origin is added so that a window on a second screen stays on it.
    return visible.topLeft() + QPoint(x, y);
}

void positionNearTop(QWidget* window, int offset)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;
    window->move(positionNearTop(screen->availableGeometry(), window->frameGeometry().size(), offset));
}
