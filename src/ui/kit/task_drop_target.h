// `TaskDropTarget`: makes a widget a place where a dragged task can be dropped. Task drags
// carry the task id as text; the drag controller (views) finds the target under the
// pointer with `at`, calls `enter`/`leave` while it hovers and `drop` on release. The
// target decides what a drop means through its callback.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kelvarin {

class TaskDropTarget : public QObject {
    Q_OBJECT
public:
    using OnDrop = std::function<void(const QString& taskId)>;
    using Accepts = std::function<bool(const QString& taskId)>;

    // Attached to `widget` (a child object of it); without `accepts` every task is accepted.
    TaskDropTarget(QWidget* widget, OnDrop onDrop, Accepts accepts = {});

    [[nodiscard]] QWidget* widget() const { return m_widget; }
    [[nodiscard]] bool accepts(const QString& taskId) const;
    [[nodiscard]] bool isHovered() const { return m_hovered; }

    // A dragged task is over the widget: hovered when it is accepted.
    void enter(const QString& taskId);
    void leave();
    // Ends the hover, then runs the drop callback when the task is accepted.
    bool drop(const QString& taskId);

    // The target attached to `widget` itself, or nullptr.
    [[nodiscard]] static TaskDropTarget* of(const QWidget* widget);
    // The innermost target under a global position inside `window`, or nullptr.
    [[nodiscard]] static TaskDropTarget* at(QWidget* window, const QPoint& globalPos);

Q_SIGNALS:
    void hoverChanged(bool hovered);
    void dropped(const QString& taskId);

private:
    void setHovered(bool hovered);

    QPointer<QWidget> m_widget;
    OnDrop m_onDrop;
    Accepts m_accepts;
    bool m_hovered = false;
};

} // namespace kelvarin
