#pragma once

#include <QIcon>
#include <QString>

// The status item's pictures until the menu-bar image is drawn by the interface kit: the linked
// version as text, the busy picture and the program's own icon.
namespace StatusItemImage {
QIcon forText(const QString& text);
// A black-on-transparent menu-bar image, in white on the program's colour for a tray.
QIcon forImage(const QImage& image);
// The picture the icon-type setting names ("php", "elephant") while the version is hidden; the
// program's icon for "none" or an unknown type.
QIcon forIconType(const QString& type);
QIcon busy();
QIcon programIcon();
} // namespace StatusItemImage
