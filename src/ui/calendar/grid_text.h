// Text of the painted calendar items: the fonts of the time grid and one-line and wrapped
// text with an ellipsis. Titles are drawn as plain text.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace kelvarin::grid {

struct GridFonts {
    QFont title; // 12 px, medium: block and chip titles
    QFont body;  // 12 px, regular: a compact block's time
    QFont small; // 11 px: time ranges, the preview's text
    QFont label; // 10 px: hour and zone labels
};
// Derived from the application font at first use.
[[nodiscard]] const GridFonts& gridFonts();

// Draws `text` in at most `maxLines` lines of `lineHeight` from the top of `box`, the last one
// ending in an ellipsis when text is left over; the height used.
double drawLines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, int maxLines,
                 double lineHeight, const QColor& color);
// One line centred in `box`: the title, ", " and the time; the title gives way to the time.
void drawTitleAndTime(QPainter& p, const QRectF& box, const QString& title, const QString& time,
                      const QFont& titleFont, const QFont& timeFont, const QColor& color);

} // namespace kelvarin::grid
