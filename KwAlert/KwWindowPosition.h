#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of the given size goes on a screen whose usable area (without menu bar, panels
// and Dock) is `visible`: centred horizontally, and `offset` points above the vertical centre.
QPoint positionNearTop(const QRect& visible, const QSize& window, int offset);

// Moves the window there on its own screen; a window without a screen stays where it is.
void positionNearTop(QWidget* window, int offset);
