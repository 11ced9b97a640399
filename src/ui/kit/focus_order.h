// A part of a page built again while the page stands (rows rebuilt from a write) joins its
// window's focus chain at the end, so Tab would reach it last and a focused control inside
// it would lose the focus. These put the part back in the chain where it stands on the page,
// and give the focus back to the control at the same place in the part.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kelvarin {

// The focusable widgets inside `part` that show with it (none on a hidden page of a stack or in
// a closed overlay), in the order they were made (the page's reading order).
[[nodiscard]] QList<QWidget*> focusablesIn(QWidget* part);

// Puts the focusable widgets inside `part` right after the focusable widget that precedes
// `part` on its page, in their own order.
void placeInFocusChain(QWidget* part);

// Where the focus stood in a part: its place among the part's focusable widgets (-1 when the
// focus was not inside it) and what the control was (its class and its name or text).
struct FocusPlace {
    qsizetype index = -1;
    const char* kind = nullptr;
    QString name;

    [[nodiscard]] bool inside() const { return index >= 0; }
};

[[nodiscard]] FocusPlace focusPlaceIn(QWidget* part);
// Focuses the control that was focused at `place`: the same kind of control with the same name
// nearest to its old place, as when a chip was added before the button that added it; else the
// widget at the old place (the last one when there are fewer now). Nothing when the focus was
// not inside.
void restoreFocusPlace(QWidget* part, const FocusPlace& place);

} // namespace kelvarin
