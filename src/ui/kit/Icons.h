#pragma once

#include <QBrush>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui::kit {

// The program's symbols by the names the views use ("arrow.down.circle.fill", "xmark", ...),
// drawn from bundled pictures so the look never depends on the desktop's icon theme.
bool hasSymbol(const QString& name);

// The side of the square a symbol takes next to text of `pointSize`.
int symbolSide(qreal pointSize);

// The symbol as a mask (white where it is drawn) of `side` device pixels; null for an unknown name.
QImage symbolMask(const QString& name, int side);

// The symbol in `color`, `side` points square, at the pixel ratio `dpr`; kept for reuse.
QPixmap symbolPixmap(const QString& name, int side, const QColor& color, qreal dpr = 1.0);

// Draws the symbol centred in `rect` (as large as its shorter side), filled with `brush`, whose
// coordinates are those of the painter (or, for a gradient in object-bounding mode, of the square).
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush);

}  // namespace ui::kit
