// Mouse and touch events as the grid's pointers, for the widgets that feed a press tracker.
#pragma once

#include "ui/calendar/drag_source.h"

#include <QMouseEvent>
#include <QTouchEvent>

namespace kelvarin::grid {

inline constexpr int kMouseId = -1;

[[nodiscard]] inline Pointer mousePointer(const QMouseEvent* e) {
    return Pointer{kMouseId, PointerKind::mouse, e->globalPosition(), e->buttons()};
}

[[nodiscard]] inline PointerKind kindOf(const QPointerEvent* e) {
    return e->pointerType() == QPointingDevice::PointerType::Pen ? PointerKind::stylus : PointerKind::touch;
}

// Hands every point of a touch event on by its state: pressed, moved or released, each with
// the point's position in the receiving widget.
template <class Press, class Move, class Release>
void forEachTouchPoint(const QTouchEvent* touch, Press&& press, Move&& move, Release&& release) {
    for (const QEventPoint& point : touch->points()) {
        const Pointer p{point.id(), kindOf(touch), point.globalPosition(), Qt::NoButton};
        if (point.state() == QEventPoint::Pressed)
            press(p, point.position());
        else if (point.state() == QEventPoint::Released)
            release(p);
        else if (point.state() == QEventPoint::Updated)
            move(p, point.position());
    }
}

} // namespace kelvarin::grid
