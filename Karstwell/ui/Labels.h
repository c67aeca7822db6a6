#pragma once

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

// The small pieces every window of the kit builds its texts and columns from.
namespace ui {

// A label with an object name (how tests find it) in the given size and weight; a size of 0
// keeps the application's.
QLabel* label(const QString& objectName, QWidget* parent, qreal pointSize = 0, QFont::Weight weight = QFont::Normal);

// A column that fills its widget edge to edge, with no spacing.
QVBoxLayout* flushColumn(QWidget* widget);

} // namespace ui
