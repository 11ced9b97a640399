// `TimeGrid`: one, three or seven days side by side over a 24-hour scale (56 px an hour), an
// all-day strip above the hours and a day head per day. Timed tasks stand as blocks, untimed
// ones as chips, repeat copies beside them (not draggable). The grid owns the scroll
// position, the clock (every 30 s), the drag in progress and every write:
// - a drag of a block or chip publishes its target through one `DragValue`, so a pointer
//   move repaints only the strip and the preview layer; near the day area's top and bottom
//   edge the area scrolls by itself (its own timer, not the task lists' drag controller);
// - a release writes the task's new due date and time, or after a resize its duration, only
//   when they changed, through `guarded`; the task moves when the watched list delivers it;
// - a tap on empty space opens the quick-add sheet at that quarter hour, on a cell of the
//   strip for that day untimed, on a day head picks the day; a sideways fling faster than
//   350 px/s asks for the previous or next range, never when it ends a task drag.
// New task lists (`setTasks`) and Catalog notifications render into the widgets it has: the
// scroll position and a drag in progress stay. The calendar view makes a new grid for a new
// range or mode.
#pragma once

#include "data/tables/task_tables.h"
#include "ui/calendar/calendar_style.h"
#include "ui/calendar/calendar_view.h"
#include "ui/calendar/day_column.h"
#include "ui/calendar/grid_geometry.h"
#include "ui/calendar/grid_parts.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kelvarin {

class TimeGrid : public CalendarGrid {
    Q_OBJECT
public:
    using OnPick = std::function<void(const QString& day)>;
    using OnShift = std::function<void(int steps)>;

    // Empty until its first input. `onPick` and `onShift` are called from the event loop,
    // after the gesture that asked for them, so they may replace the grid.
    explicit TimeGrid(QWidget* parent = nullptr);
    // The grid of `days` (ISO days in order) at once.
    TimeGrid(const QStringList& days, const TaskList& tasks, const QList<RepeatCopy>& copies,
             OnPick onPick, OnShift onShift, QWidget* parent = nullptr);
    ~TimeGrid() override;

    // The calendar view's input: the first one builds the days (and takes the first scroll
    // and the clock); later ones with the same days bring tasks, copies and callbacks only.
    void setInput(const CalendarGridInput& input) override;

    // The same range with new tasks; keeps the scroll position and a drag in progress.
    void setTasks(const TaskList& tasks, const QList<RepeatCopy>& copies);

    [[nodiscard]] const QStringList& days() const { return m_days; }
    [[nodiscard]] const TaskList& tasks() const { return m_tasks; }
    [[nodiscard]] QScrollArea* dayArea() const { return m_scroll; }
    [[nodiscard]] int scrollOffset() const;
    [[nodiscard]] grid::DayColumn* column(const QString& day) const;
    [[nodiscard]] grid::AllDayStrip* allDayStrip() const { return m_strip; }
    [[nodiscard]] grid::HeadRow* headRow() const { return m_head; }
    [[nodiscard]] grid::DragLayer* dragLayer() const { return m_layer; }
    [[nodiscard]] const std::optional<grid::Drag>& dragTarget() const { return m_drag.value(); }
    [[nodiscard]] bool isDragging() const { return m_dragging; }
    [[nodiscard]] const QDateTime& now() const { return m_now; }
    // The 30-second tick: takes the time again and shows it.
    void refreshClock();
    // One step of the edge scroll (its timer runs every 16 ms while a drag runs).
    void edgeTick();
    [[nodiscard]] bool edgeScrolling() const { return m_edgeTimer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildDays(const QStringList& days);
    void render();
    void follow();
    void applyFirstScroll();
    void syncInsets();
    [[nodiscard]] std::optional<Task> task(const QString& id) const;
    void addAt(const QString& day, double y);
    void add(const QString& day);
    void open(const Task& task);
    void toggle(const Task& task);
    void begin(const Task& task, const QPointF& global, bool resize);
    void updateDrag(const Task& task, const QPointF& global, bool resize);
    [[nodiscard]] std::optional<grid::Drag> targetAt(const QPointF& global, const Task& task,
                                                     bool resize) const;
    void end(const Task& task);
    void cancel();
    void pan(double dy);
    void watch(QWidget* widget);
    void pointerEvent(QEvent* event);

    QStringList m_days;
    TaskList m_tasks;
    QList<RepeatCopy> m_copies;
    OnPick m_onPick;
    OnShift m_onShift;

    grid::DragValue m_drag;
    QVBoxLayout* m_layout = nullptr;
    grid::HeadRow* m_head = nullptr;
    grid::AllDayStrip* m_strip = nullptr;
    QScrollArea* m_scroll = nullptr;
    grid::DayArea* m_area = nullptr;
    grid::DragLayer* m_layer = nullptr;
    QList<grid::DayColumn*> m_columns;

    QTimer m_clock;
    QDateTime m_now;
    int m_firstOffset = 0;
    bool m_firstPending = true;
    bool m_settingScroll = false;
    bool m_following = false;

    double m_grab = 0;
    bool m_dragging = false;
    QTimer m_edgeTimer;
    double m_edgeCarry = 0;
    QPointF m_pointer;
    std::optional<Task> m_dragTask;
    bool m_resizing = false;

    // The pointer gesture the fling watches, across the grid's widgets.
    struct Gesture {
        bool active = false;
        grid::PointerKind kind = grid::PointerKind::mouse;
        int id = 0;
        QPointF down;
        bool decided = false;
        bool horizontal = false;
        grid::VelocityTracker velocity;
    };
    Gesture m_gesture;
};

} // namespace kelvarin
