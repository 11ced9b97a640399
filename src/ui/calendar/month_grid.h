// `MonthGrid`: the month mode of the calendar. Six weeks of seven day cells under the
// weekday names; each cell shows its tasks as chips (dots when the cell is narrow), opens
// the quick-add sheet for its day, leads to the day view from its date and its "more"
// line, and takes dropped tasks onto its day. A chip held for 250 ms drags its task
// through the app's task drag controller; a horizontal fling faster than 350 px/s steps
// a month. The 42 cells are made once and given every new input.
#pragma once

#include "ui/calendar/calendar_view.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace kelvarin {

inline constexpr int kChipLongPressMs = 250;
inline constexpr double kFlingSpeed = 350; // logical px per second
inline constexpr int kMonthHeadHeight = 28;
// The most chips a cell shows, however tall it is.
inline constexpr int kMonthCellMostChips = 6;

// One item of a day: a task on its due date, or a projected copy of a repeating one. It
// points into the lists it was made from (a month holds thousands; copying each task made a
// rebuild cost a frame), so it lives no longer than they do.
struct MonthEntry {
    const Task* ptr = nullptr;
    bool repeatCopy = false;
    [[nodiscard]] const Task& task() const { return *ptr; }
};

// Each day's entries: tasks on their due dates, then the copies; within a day by due time
// text (untimed first), then priority. Only `days` (consecutive) get entries (all days when
// empty). The
// entries point into `tasks` and `copies`.
[[nodiscard]] QHash<QString, QList<MonthEntry>>
monthEntries(const QList<Task>& tasks, const QList<RepeatCopy>& copies, const QStringList& days = {});
[[nodiscard]] QHash<QString, QList<MonthEntry>>
monthEntries(const TaskList& tasks, const QList<RepeatCopy>& copies, const QStringList& days = {});

// How a cell of a size shows `count` entries.
struct CellPlan {
    bool wide = false; // at least 96 px: chips; narrower: dots
    int cap = 0;       // chips that fit below the day number
    int chips = 0;     // chips shown
    int overflow = 0;  // the "<n> more" count (wide cells only)
    int dots = 0;      // narrow cells: dots of the first four entries
    bool plus = false; // narrow cells with more than four entries
};
[[nodiscard]] CellPlan planCell(const QSize& size, int count);

// "1 Mar" on the first of a month, else the day of the month.
[[nodiscard]] QString badgeText(const QDate& day);

// Release speed of a pointer drag from its recent positions and event timestamps.
class FlingTracker {
public:
    void press(const QPoint& globalPos, quint64 timestamp);
    void move(const QPoint& globalPos, quint64 timestamp);
    // The step of a finished horizontal fling (-1 rightward, +1 leftward), else 0.
    [[nodiscard]] int release(const QPoint& globalPos, quint64 timestamp);
    void cancel() { m_samples.clear(); }
    // Horizontal speed over the last 100 ms of samples, px per second.
    [[nodiscard]] double velocityX() const;

private:
    struct Sample {
        QPoint pos;
        quint64 time;
    };
    QList<Sample> m_samples;
    QPoint m_start;
};

class MonthGrid;

// One day: painted, with its drop target.
class MonthCell : public QWidget {
    Q_OBJECT
public:
    MonthCell(MonthGrid* grid, QWidget* parent);

    struct Data {
        QString day;
        bool inMonth = false;
        bool isToday = false;
        QList<MonthEntry> items; // into the grid's input
        QList<quint32> colours;  // the event colour of each item's project
        int unread = 0;          // the day's tasks not among the grid's input, counted as more
        bool use24h = true;
    };
    void setData(Data data);
    [[nodiscard]] const Data& data() const { return m_data; }
    [[nodiscard]] CellPlan plan() const;

    // Where the parts sit, in the cell's coordinates (empty when not shown).
    [[nodiscard]] QRect badgeRect() const;
    [[nodiscard]] QRect chipRect(int index) const;
    [[nodiscard]] QRect overflowRect() const;
    [[nodiscard]] QRect dotRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Zone { none, badge, chip, overflow };
    [[nodiscard]] Zone zoneAt(const QPoint& pos, int* chip) const;
    void press(const QPoint& pos, const QPoint& globalPos, quint64 timestamp);
    void move(const QPoint& pos, const QPoint& globalPos, quint64 timestamp);
    void release(const QPoint& pos, const QPoint& globalPos, quint64 timestamp);
    void cancelPress();
    void startDrag();

    MonthGrid* m_grid;
    Data m_data;
    QTimer m_longPress;
    Zone m_pressZone = Zone::none;
    int m_pressChip = -1;
    QString m_pressTaskId;
    QPoint m_pressPos;
    QPoint m_pressGlobal;
    bool m_pressed = false;
    bool m_pressMoved = false;
    bool m_dragging = false;
};

class MonthGrid : public CalendarGrid {
    Q_OBJECT
public:
    explicit MonthGrid(QWidget* parent = nullptr);

    void setInput(const CalendarGridInput& input) override;
    [[nodiscard]] const CalendarGridInput& input() const { return m_input; }

    [[nodiscard]] const QList<MonthCell*>& cells() const { return m_cells; }
    [[nodiscard]] MonthCell* cell(const QString& day) const;

    // What a cell's gestures do.
    void openTaskOf(MonthCell* cell, const QString& taskId);
    void pickDay(const QString& day);
    void addOn(MonthCell* cell, const QString& day);
    // Writes the day as the task's new due date (also when unchanged), through `guarded`.
    void dropOn(MonthCell* cell, const QString& day, const QString& taskId);
    [[nodiscard]] FlingTracker& fling() { return m_fling; }
    void flingEnded(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCells();

    CalendarGridInput m_input;
    QList<MonthCell*> m_cells;
    FlingTracker m_fling;
};

} // namespace kelvarin
