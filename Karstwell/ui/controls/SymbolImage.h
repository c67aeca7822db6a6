#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The small symbol images menus, rows and notices show, by their symbol names ("globe", "lock",
// "star.fill", "checkmark.circle.fill", ...). They are drawn by the program itself, so they look
// the same whatever icon theme the desktop has (or none). Drawn in `tint`, or in the palette's
// text colour when none is given, like a template image.
namespace SymbolImage {

// A null icon for a name it does not know.
QIcon icon(const QString& symbol, const QColor& tint = QColor());
// One picture of the symbol, `side` points square, drawn at that size (not scaled from a smaller
// one); a null pixmap for a name it does not know.
QPixmap pixmap(const QString& symbol, const QColor& tint, int side);
// Every name it knows.
QStringList names();

} // namespace SymbolImage
