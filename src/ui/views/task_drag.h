// Task drags inside the app window. A drag never goes through the desktop: the
// `TaskDragController` follows the pointer itself (an application event filter while the drag
// lasts), floats a feedback card, hovers and drops on the `TaskDropTarget` under the pointer
// and hands every position to the `DragEdgeScroll`s around the drag's origin. Outside text can
// therefore never arrive as a task id.
#pragma once

#include "data/tables/task_tables.h"
#include "ui/kit/task_drop_target.h"

#include <QAbstractScrollArea>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <Qt>

namespace kelvarin {

// The app-wide "a task row is being dragged" flag; listeners hear every change.
class TaskDrag : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static TaskDrag& instance();
    [[nodiscard]] static bool active() { return instance().m_active; }
    // Only the drag controller writes it.
    static void setActive(bool active);

Q_SIGNALS:
    void activeChanged(bool active);

private:
    TaskDrag() = default;
    bool m_active = false;
};

// Scrolls its scroll area while a task drag is active and the pointer is inside one of the
// two edge zones (72 px, at most a third of the extent), 9 px per 16 ms tick at the zone's
// full depth. Attached to the area (a child object of it).
class DragEdgeScroll : public QObject {
    Q_OBJECT
public:
    DragEdgeScroll(QAbstractScrollArea* area, Qt::Orientation axis, double edge = 72, double speed = 9);

    // A pointer that went down inside the area moved (global coordinates).
    void pointerMoved(const QPoint& globalPos);
    // The pointer was lifted or cancelled.
    void stop();

    [[nodiscard]] double velocity() const { return m_velocity; }
    [[nodiscard]] bool scrolling() const { return m_timer.isActive(); }
    [[nodiscard]] QAbstractScrollArea* area() const { return m_area; }

    // The scrollers of `widget` and of every scroll area above it, innermost first.
    [[nodiscard]] static QList<DragEdgeScroll*> around(const QWidget* widget);

private:
    void tick();

    QPointer<QAbstractScrollArea> m_area;
    Qt::Orientation m_axis;
    double m_edge;
    double m_speed;
    double m_velocity = 0;
    double m_carry = 0;
    QTimer m_timer;
};

class TaskDragController : public QObject {
    Q_OBJECT
public:
    ~TaskDragController() override;

    // Starts dragging `task` from `source` with the pointer at `globalPos`; `grab` is where
    // the pointer holds the feedback card. Ends a drag still running first.
    static TaskDragController* start(QWidget* source, const Task& task, const QPoint& globalPos,
                                     const QPoint& grab = QPoint(16, 16), bool fromLongPress = false);
    // The drag in progress, or nullptr.
    [[nodiscard]] static TaskDragController* current();

    void moveTo(const QPoint& globalPos);
    // Drops on the target under `globalPos` and ends the drag; true when a target took it.
    bool finish(const QPoint& globalPos);
    // Ends the drag without a drop.
    void cancel();

    [[nodiscard]] const QString& taskId() const { return m_task.id; }
    [[nodiscard]] const QPoint& globalPos() const { return m_pos; }
    [[nodiscard]] bool fromLongPress() const { return m_longPress; }
    [[nodiscard]] QWidget* source() const { return m_source; }
    [[nodiscard]] QWidget* feedback() const { return m_card; }
    [[nodiscard]] TaskDropTarget* target() const { return m_target; }

Q_SIGNALS:
    void moved(const QPoint& globalPos);
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TaskDragController(QWidget* source, const Task& task, const QPoint& grab, bool fromLongPress);
    void end();

    QPointer<QWidget> m_source;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_card;
    Task m_task;
    QPoint m_grab;
    QPoint m_pos;
    bool m_longPress = false;
    bool m_ended = false;
    QPointer<TaskDropTarget> m_target;
    QList<QPointer<DragEdgeScroll>> m_scrollers;
};

} // namespace kelvarin
