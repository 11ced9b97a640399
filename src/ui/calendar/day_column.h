// One day of the time grid: `grid::DayColumn` paints its hour lines (`GridPainter`), its timed
// blocks (`Block`) and repeat copies (`RepeatBlock`) with their `MiniCheck`s, and hit-tests
// presses itself: the check of a block acts on the check alone, the lowest 14 px of a task's
// block resize it (with the vertical-resize cursor), the rest of a block moves or opens it, a
// copy only opens its task, and a tap on empty space reports its height. Placement
// (`layoutDay`) runs when the column's content changes, never per pointer move: a drag only
// repaints, through the grid's shared `DragValue`.
#pragma once

#include "core/time_grid.h"
#include "data/tables/task_tables.h"
#include "ui/calendar/drag_source.h"
#include "ui/calendar/grid_geometry.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace kelvarin::grid {

// The drag target the grid publishes; the all-day strip, the columns and the preview layer
// listen to it.
class DragValue : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] const std::optional<Drag>& value() const { return m_value; }
    // Notifies only on a change.
    void set(const std::optional<Drag>& value);

Q_SIGNALS:
    void changed(const std::optional<Drag>& previous);

private:
    std::optional<Drag> m_value;
};

// The colours a column, the strip and the preview take from the calendar palette and theme.
struct GridColors {
    QColor background, accent, onAccent, accentSoft, nowLine, gridLine, text, mutedText;
    QColor surface; // the theme's surface: the border of task blocks
    friend bool operator==(const GridColors&, const GridColors&) = default;
};

// One block of a day: a task or a repeat copy, placed, with its colours.
struct BlockItem {
    Task task;
    bool copy = false;
    QColor fill;
    QColor content;
    PlacedItem placed;
};

// The blocks of one day from its timed tasks and copies: keyed by the task id, or "repeat:"
// and the task id, placed side by side where they overlap.
[[nodiscard]] QList<BlockItem> columnItems(const QList<Task>& tasks, const QList<Task>& copies,
                                           const std::function<QColor(const Task&)>& fillOf);

// Paints 24 hour lines and the left edge in `color`, 1 px wide.
struct GridPainter {
    QColor color;
    void paint(QPainter& p, const QRectF& box) const;
};

// The ring of a task's completion check: 14 px, 1.5 px wide in `color` at 90 %, in a 20 px
// tap area whose top left is `area`'s.
struct MiniCheck {
    static constexpr double kArea = 20;
    static void paint(QPainter& p, const QRectF& area, const QColor& color, bool done);
};

// The text lines and check place of a block.
struct BlockLook {
    bool compact = false; // under 34 px: one line
    bool range = false;   // 44 px and more: the time range under the title
    QRectF check;         // the check's tap area (tasks only)
    QRectF text;          // where the title starts
};
[[nodiscard]] BlockLook blockLook(const QRectF& rect, double spanHeight, bool copy);
// "10:00 – 11:00": the end shown at most at 23:59.
[[nodiscard]] QString rangeText(const BlockSpan& span, bool use24h);
void paintBlock(QPainter& p, const BlockItem& item, const QRectF& rect, const GridColors& colors, bool use24h,
                double opacity);

// Where a press lands in a column.
enum class ColumnZone { empty, check, resize, body, copy };
struct ColumnHit {
    ColumnZone zone = ColumnZone::empty;
    int item = -1; // index into the column's items
};

class DayColumn : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(double y)> onSlotTap;
        std::function<void(const Task&, const QPointF& global, bool resize)> onBegin;
        std::function<void(const Task&, const QPointF& global, bool resize)> onUpdate;
        std::function<void(const Task&)> onEnd;
        std::function<void()> onCancel;
        std::function<void(const Task&)> onOpen;   // a tap on a block or copy
        std::function<void(const Task&)> onToggle; // a tap on a block's check
        std::function<void(double dy)> onPan;      // a touch that scrolls the day area
    };

    DayColumn(const QString& day, DragValue* drag, Callbacks callbacks, QWidget* parent = nullptr);

    // New content; placement runs again only when the tasks or copies changed.
    void setContent(bool isToday, int nowMinutes, const QList<Task>& tasks, const QList<Task>& copies,
                    const std::function<QColor(const Task&)>& fillOf);
    void setLook(const GridColors& colors, bool use24h);

    [[nodiscard]] const QString& day() const { return m_day; }
    [[nodiscard]] bool isToday() const { return m_isToday; }
    [[nodiscard]] int nowMinutes() const { return m_nowMinutes; }
    [[nodiscard]] const QList<BlockItem>& items() const { return m_items; }
    [[nodiscard]] const QList<Task>& tasks() const { return m_tasks; }
    // The drawn box of a block in column coordinates.
    [[nodiscard]] QRectF blockBox(int item) const;
    // The box of the task's block ("block-" and the id), or none.
    [[nodiscard]] std::optional<QRectF> blockOf(const QString& taskId) const;
    [[nodiscard]] ColumnHit hitAt(const QPointF& pos) const;
    [[nodiscard]] int layouts() const { return m_layouts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pressAt(const Pointer& p, const QPointF& local);
    void moveTo(const Pointer& p, const QPointF& local);
    void releaseAt(const Pointer& p);
    void cancelPointer(int id);
    void dragChanged(const std::optional<Drag>& previous);

    QString m_day;
    DragValue* m_drag;
    Callbacks m_callbacks;
    DragSource m_source;
    bool m_isToday = false;
    int m_nowMinutes = 0;
    QList<Task> m_tasks;
    QList<Task> m_copies;
    QList<BlockItem> m_items;
    GridColors m_colors;
    bool m_use24h = true;
    int m_layouts = 0;
    // A press on empty space (a slot tap when released near it) or a touch that pans.
    std::optional<int> m_emptyPointer;
    QPointF m_emptyDown;
    QPointF m_emptyLast;
    bool m_panning = false;
    QPointF m_panLast;
};

} // namespace kelvarin::grid
