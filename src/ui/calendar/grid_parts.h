// The time grid's views around the day columns: the day heads (`DayHead`), the all-day strip
// with its chips (`AllDayChip`), the day area's content with the hour gutter, and the layer
// over the columns that draws the drag preview and the current-time line (it lets every
// pointer event through, and it is what repaints while a drag moves).
#pragma once

#include "ui/calendar/day_column.h"
#include "ui/calendar/drag_source.h"
#include "ui/calendar/grid_geometry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvarin::grid {

// The left edge of column `i` of `count` in a row `width` wide, after the 52 px gutter; the
// head row, the strip and the day area share it so that their columns line up.
[[nodiscard]] int columnLeft(int i, int count, int width);

// "MON" .. "SUN" of an ISO day; empty for text that is not one.
[[nodiscard]] QString weekdayCaps(const QString& day);

// One day's head: the weekday in capitals over the day of the month in a circle (filled in
// the accent for today); a tap calls `onTap`.
class DayHead : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    DayHead(const QString& day, std::function<void()> onTap, QWidget* parent = nullptr);
    void setToday(const QString& today);
    void setColors(const GridColors& colors);
    [[nodiscard]] bool isToday() const { return m_day == m_today; }
    [[nodiscard]] bool isWide() const { return width() >= 100; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_day;
    QString m_today;
    std::function<void()> m_onTap;
    GridColors m_colors;
    bool m_pressed = false;
};

// The zone caption and one head per day.
class HeadRow : public QWidget {
    Q_OBJECT
public:
    HeadRow(const QStringList& days, const std::function<void(const QString&)>& onPick,
            QWidget* parent = nullptr);
    void setContent(const QString& today, const QString& zone, const GridColors& colors);
    void setRightInset(int inset);
    [[nodiscard]] DayHead* head(int i) const { return m_heads.at(i); }
    [[nodiscard]] const QString& zone() const { return m_zone; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<DayHead*> m_heads;
    QString m_zone;
    GridColors m_colors;
    int m_inset = 0;
};

// A task's chip in the all-day strip: its check (a repeat icon for a copy) and its title.
struct AllDayChip {
    static void paint(QPainter& p, const QRectF& box, const Task& task, const QColor& fill, bool dragging,
                      bool repeatCopy);
    // The check's tap area in a chip at `box`.
    [[nodiscard]] static QRectF checkArea(const QRectF& box);
};

// The strip of untimed tasks above the hours: a cell per day, chips from the top, the cell
// under an all-day drag target highlighted. A press on a chip belongs to the chip: a tap on
// its check completes the task, a tap elsewhere opens it, a drag moves it (copies only
// open); a tap on a cell's free space adds a task on that day.
class AllDayStrip : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const Task&, const QPointF& global)> onBegin;
        std::function<void(const Task&, const QPointF& global)> onUpdate;
        std::function<void(const Task&)> onEnd;
        std::function<void()> onCancel;
        std::function<void(const Task&)> onOpen;
        std::function<void(const Task&)> onToggle;
        std::function<void(const QString& day)> onAdd;
    };
    struct Chip {
        Task task;
        bool copy = false;
        QColor fill;
    };

    AllDayStrip(const QStringList& days, DragValue* drag, Callbacks callbacks, QWidget* parent = nullptr);
    // The chips of every shown day, in the order of the days.
    void setContent(const QList<QList<Chip>>& chips);
    void setColors(const GridColors& colors);
    void setRightInset(int inset);

    [[nodiscard]] QRectF cellRect(int day) const;
    [[nodiscard]] QRectF chipBox(int day, int chip) const;
    [[nodiscard]] const QList<QList<Chip>>& chips() const { return m_chips; }
    [[nodiscard]] int highlighted() const; // the cell under an all-day target, or -1
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pressAt(const Pointer& p, const QPointF& local);
    void releaseAt(const Pointer& p);
    void dragChanged(const std::optional<Drag>& previous);

    QStringList m_days;
    DragValue* m_drag;
    Callbacks m_callbacks;
    DragSource m_source;
    QList<QList<Chip>> m_chips;
    GridColors m_colors;
    int m_inset = 0;
    std::optional<int> m_cellPointer; // a press on a cell's free space
    int m_cellDay = -1;
    QPointF m_cellDown;
};

// The drag preview and the current-time line over the columns of the day area.
class DragLayer : public QWidget {
    Q_OBJECT
public:
    DragLayer(DragValue* drag, QWidget* parent = nullptr);
    // The columns under the layer, in the layer's coordinates, and the lookup of a task by id.
    void setColumns(QList<DayColumn*> columns);
    void setTaskLookup(std::function<std::optional<Task>(const QString&)> lookup);
    void setLook(const GridColors& colors, bool use24h);
    void refresh(); // the clock moved: repaints the now line where it was and is

    // The preview's box and text, or none when nothing is previewed.
    struct Preview {
        QRectF box;
        QString text;
    };
    [[nodiscard]] std::optional<Preview> preview() const;
    // The now line's bar in layer coordinates, or none when today is not shown.
    [[nodiscard]] std::optional<QRectF> nowBar() const;
    [[nodiscard]] int paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] std::optional<Preview> previewOf(const std::optional<Drag>& drag) const;
    [[nodiscard]] static QRect dirtyOf(const std::optional<Preview>& preview);
    void dragChanged(const std::optional<Drag>& previous);

    DragValue* m_drag;
    QList<DayColumn*> m_columns;
    std::function<std::optional<Task>(const QString&)> m_lookup;
    GridColors m_colors;
    bool m_use24h = true;
    int m_paints = 0;
    std::optional<QRectF> m_bar; // where the now line was drawn
};

// What scrolls: the hour gutter, the columns and the layer over them, 1344 px high.
class DayArea : public QWidget {
    Q_OBJECT
public:
    DayArea(QWidget* parent = nullptr);
    void setColumns(QList<DayColumn*> columns, DragLayer* layer);
    void setLook(const GridColors& colors, bool use24h);
    [[nodiscard]] QSize sizeHint() const override { return {400, kDayPx}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<DayColumn*> m_columns;
    DragLayer* m_layer = nullptr;
    GridColors m_colors;
    bool m_use24h = true;
};

} // namespace kelvarin::grid
