#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPalette>

namespace ui {

// The red of a button that removes something.
inline QColor destructiveColor()
{
    return QColor(0xc6, 0x28, 0x28);
}

// Draws the button's title in the destructive red while it can be pressed; a disabled button
// keeps the style's disabled look (a style sheet colour would paint it red in both states).
inline void markDestructive(QAbstractButton* button)
{
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, destructiveColor());
    button->setPalette(palette);
    button->setProperty("destructive", true);
}

} // namespace ui
