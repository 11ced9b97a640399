// Rounded boxes and check rings of the calendar's painted items, drawn from small cached
// pictures. A week holds hundreds of blocks, and rasterising each block's antialiased curves
// anew cost several frames; a box is cut from a picture of its corners instead (the straight
// parts stretched), which looks the same on the device's pixel grid. Painters with more than
// a translation draw the shapes directly.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kelvarin::grid {

// A box with corners of `radius`, filled with `fill`, and when `border` is valid outlined with
// a 1 px line of it just inside its edge.
void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                     const QColor& border = QColor());

// The ring of a completion check (14 px, 1.5 px wide in `color` at 90 %, a tick when `done`)
// in the 20 px area whose top left is `area`'s.
void paintCheckRing(QPainter& p, const QRectF& area, const QColor& color, bool done);

} // namespace kelvarin::grid
