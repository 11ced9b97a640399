/*
 * Lets a widget take dropped tasks: entering and leaving drive a hover flag mirrored in a widget
 * property, and a drop runs the acceptance check again before announcing the task. Targets are
 * found through the widget tree, which works because each one is a direct child of its widget.
 */
#include "ui/kit/task_drop_target.h"

namespace kelvarin {

TaskDropTarget::TaskDropTarget(QWidget* widget, OnDrop onDrop, Accepts accepts)
    : QObject(widget)
    , m_widget(widget)
    , m_onDrop(std::move(onDrop))
    , m_accepts(std::move(accepts)) {}

bool TaskDropTarget::accepts(const QString& taskId) const {
    // Without a predicate every non-empty id is accepted.
    return !taskId.isEmpty() && (!m_accepts || m_accepts(taskId));
}

void TaskDropTarget::enter(const QString& taskId) {
    setHovered(accepts(taskId));
}

void TaskDropTarget::leave() {
    setHovered(false);
}

bool TaskDropTarget::drop(const QString& taskId) {
    // Hover ends first, so a refused drop clears the highlight too, and listeners already see the
    // target at rest.
    setHovered(false);
    if (!accepts(taskId))
        return false;
    Q_EMIT dropped(taskId);
    if (m_onDrop)
        m_onDrop(taskId);
    return true;
}

void TaskDropTarget::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_widget) {
        m_widget->setProperty("dropHover", hovered);
        m_widget->update();
    }
    Q_EMIT hoverChanged(hovered);
}

TaskDropTarget* TaskDropTarget::of(const QWidget* widget) {
    return widget ? widget->findChild<TaskDropTarget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TaskDropTarget* TaskDropTarget::at(QWidget* window, const QPoint& globalPos) {
    if (!window)
        return nullptr;
    QWidget* w = window->childAt(window->mapFromGlobal(globalPos));
    // Climbs from the innermost child, so the nearest target wins; the window itself is still
    // checked before the walk stops.
    for (; w; w = w->parentWidget()) {
        if (auto* t = of(w))
            return t;
        if (w == window)
            break;
    }
    return nullptr;
}

} // namespace kelvarin
