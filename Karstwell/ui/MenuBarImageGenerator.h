#pragma once

#include <QImage>
#include <QString>

class Preferences;

// Renders the status item's text, alone or behind its small icon, into one black-on-transparent
// image that the status item tints for its bar. Sizes are in points; the image carries the
// screen's pixel density.
class MenuBarImageGenerator
{
public:
    // The text in the system font at 14 points, medium, 2 points in from the left: 4 points wider
    // than the text. An empty text gives a transparent 1 x 1 image, never a null one.
    static QImage textToImage(const QString& text);
    // The icon named by "icon_type_to_display" (an unknown type: "php", with a warning), then 3
    // points, then the text flush right; 18 points high. Without preferences the shared
    // container's are read.
    static QImage textWithIcon(const QString& text, const Preferences* preferences = nullptr);
};
