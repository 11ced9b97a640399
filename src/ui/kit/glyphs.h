// The shell's small line icons (sidebar entries, bottom tabs), drawn with QPainter so that
// they take any colour and follow the theme.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace kelvarin {

enum class Glyph {
    inbox,
    today,
    upcoming,
    calendar,
    search,
    dot,
    filter,
    tag,
    completed,
    trash,
    browse,
    help,
    settings
};

// Draws `glyph` inside `box` (20 px is the design size); `filled` is the selected form.
void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& color, bool filled = false);

} // namespace kelvarin
