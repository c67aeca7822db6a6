#pragma once

#include <QIcon>
#include <QString>

// The status item's pictures until the menu-bar image is drawn by the interface kit: the linked
// version as text, the busy picture and the program's own icon.
namespace StatusItemImage {
QIcon forText(const QString& text);
QIcon busy();
QIcon programIcon();
} // namespace StatusItemImage
