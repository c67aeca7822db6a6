#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The colours and images every screen shares, by their catalogue names ("AppColor",
// "StatusColorRed", "MenuBar_php", "IconLinked", ...). Each is made once, on first use.
namespace NamedResources {

// An unknown name gives an invalid colour.
QColor color(const QString& name);
// An image is drawn at the screen's pixel density; an unknown name gives a null image.
QImage image(const QString& name);
// Every catalogue name of each kind.
QStringList colorNames();

} // namespace NamedResources

// The shared colour constants.
namespace Colors {
// The catalogue colour "AppColor".
QColor appColor();
// Yellow when PAINT_KARSTWELL_SWIFTUI_VIEWS is set (any value), so that a developer sees the
// views' bounds; otherwise transparent. Fixed at first use.
QColor debugBackground();
} // namespace Colors
