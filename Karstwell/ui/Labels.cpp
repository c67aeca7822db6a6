/*
 * Creates labels and zero-margin columns with their settings applied, owned by the given parent or
 * widget.
 */
#include "ui/Labels.h"

namespace ui {

QLabel* label(const QString& objectName, QWidget* parent, qreal pointSize, QFont::Weight weight)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    // Qt requires a point size above 0, so 0 leaves the inherited size alone.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QVBoxLayout* flushColumn(QWidget* widget)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace ui
