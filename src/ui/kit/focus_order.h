// A part of a page built again while the page stands (rows rebuilt from a write) joins its
// window's focus chain at the end, so Tab would reach it last and a focused control inside
// it would lose the focus. These put the part back in the chain where it stands on the page,
// and give the focus back to the control at the same place in the part.
#pragma once

#include <QList>

class QWidget;

namespace kelvarin {

// The focusable widgets inside `part`, in the order they were made (the page's reading order).
[[nodiscard]] QList<QWidget*> focusablesIn(QWidget* part);

// Puts the focusable widgets inside `part` right after the focusable widget that precedes
// `part` on its page, in their own order.
void placeInFocusChain(QWidget* part);

// The place of the focused widget among `part`'s focusable widgets, or -1 when the focus is
// not inside it.
[[nodiscard]] qsizetype focusPlaceIn(QWidget* part);
// Focuses the widget at `place` among `part`'s focusable widgets (the last one when there are
// fewer now); nothing when `place` is -1.
void restoreFocusPlace(QWidget* part, qsizetype place);

} // namespace kelvarin
