// `CalendarView`: dated tasks by day, three days, week or month. A header (Today, Previous,
// Next, the title, the "View" menu) over one grid: `MonthGrid` in the month mode, the time
// grid in the others. The mode is the app-wide setting `calendarMode` (read from the
// Catalog, written through it); the anchor day is the view's own and starts as today.
// A week in a window under 900 px shows as three days without touching the setting.
//
// The grid below the header is kept while its key (the mode's name, "-", the first shown
// day) stays the same, and only given the new tasks: a Catalog notification or a new task
// list keeps its scroll position and its state; a new range or mode builds a fresh one.
#pragma once

#include "core/time_grid.h"
#include "data/tables/task_tables.h"
#include "ui/calendar/calendar_style.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvarin {

// What a grid below the header shows, rebuilt by the view on every change.
struct CalendarGridInput {
    CalendarMode mode = CalendarMode::month;
    QStringList days;
    int month = 1;              // the anchor's month (the month grid mutes the other months' days)
    TaskList tasks;             // the rows the shown days need (`RangeRows`), sharing the caller's
    QHash<QString, int> unread; // ISO day -> tasks due then that `tasks` leave out
    QList<RepeatCopy> copies;
    std::function<void(const QString& day)> onPick; // the user picked a day: its day view
    std::function<void(int step)> onShift;          // a fling: one range back (-1) or on (+1)
};

// The base of the grids the view hosts. A grid is made once per key and then given every
// new input with that key, so that it keeps what the user did to it.
class CalendarGrid : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setInput(const CalendarGridInput& input) = 0;
};

// The rows of a long list of dated tasks that a range of days needs: those due in it, and
// the repeating ones due before its end (their copies may fall in it), in the list's order
// and sharing its rows. A new delivery for the same range looks only at the rows the last
// one did not hold (what a write changed, added or moved), found by identity; a new range
// looks at every row once.
class RangeRows {
public:
    // Longest run of added or removed rows the walk steps over at once.
    static constexpr qsizetype kResync = 32;

    // `first` and `last` are ISO days (consecutive shown days compare as their texts do).
    const TaskList& update(const TaskList& all, const QString& first, const QString& last);
    [[nodiscard]] const TaskList& rows() const { return m_rows; }
    // Rows the last update read (for tests and benchmarks).
    [[nodiscard]] qsizetype lastLooked() const { return m_looked; }
    // Places the last update stepped through one by one (shared chunks are passed over whole).
    [[nodiscard]] qsizetype lastWalked() const { return m_walked; }

private:
    [[nodiscard]] bool needed(const Task& task) const;

    TaskList m_all;
    QString m_first;
    QString m_last;
    std::vector<qsizetype> m_at; // positions in m_all of the rows kept, ascending
    TaskList m_rows;
    bool m_valid = false;
    qsizetype m_looked = 0;
    qsizetype m_walked = 0;
};

// "Day", "3 days", "Week", "Month".
[[nodiscard]] QString calendarModeLabel(CalendarMode mode);

// The header's title of the shown days: "5 March 2025" (day), "March 2025" (month, and a
// range inside one month), "Mar – Apr 2025", "Dec 2025 – Jan 2026". In a compact window the
// current year is left out. For the month mode `days` are its 42 cells.
[[nodiscard]] QString calendarTitle(CalendarMode mode, const QStringList& days, bool compact,
                                    int currentYear);

class CalendarView : public QWidget {
    Q_OBJECT
public:
    explicit CalendarView(QWidget* parent = nullptr);
    CalendarView(TaskList tasks, QWidget* parent);

    // Dated open tasks in the caller's order; the grid keeps its key and state. The rows are
    // shared, not copied: a delivery after a write costs what the write changed. `unread`
    // counts, per ISO day, the tasks due then that are not among `tasks` (a first read of a
    // month's few shown tasks a day): the month's cells count them in their "more" line.
    void setTasks(TaskList tasks, QHash<QString, int> unread = {});
    [[nodiscard]] const TaskList& tasks() const { return m_tasks; }

    // The anchor day (ISO); today on first read.
    [[nodiscard]] QString anchor();
    // The stored mode, with the week shown as three days in a window under 900 px.
    [[nodiscard]] CalendarMode effectiveMode() const;
    // The mode and the days a new view inside `in` shows (its anchor is today), known before
    // it is made.
    [[nodiscard]] static CalendarMode effectiveModeIn(const QWidget* in);
    [[nodiscard]] static QStringList firstDaysIn(const QWidget* in);
    [[nodiscard]] QList<CalendarMode> menuModes() const;
    [[nodiscard]] QStringList days();
    [[nodiscard]] QString title() const;
    // mode name "-" first shown day, e.g. "week-2025-03-03"
    [[nodiscard]] QString gridKey() const { return m_gridKey; }
    [[nodiscard]] CalendarGrid* grid() const { return m_grid; }
    [[nodiscard]] QWidget* header() const { return m_header; }
    [[nodiscard]] QWidget* modeButton() const;

    // Moves the anchor by n ranges of the shown mode.
    void step(int n);
    // Shows the picked day in the day mode (the setting is written, not awaited).
    void pick(const QString& day);
    void showToday();
    // Opens the "View" menu below its button; the choice writes the setting.
    void openModeMenu();

    // Makes the grid of the one-, three- and seven-day modes: the `TimeGrid`, unless a test
    // puts another in its place.
    using TimeGridFactory = std::function<CalendarGrid*(QWidget* parent)>;
    [[nodiscard]] static TimeGridFactory& timeGridFactory();

    // The rebuild the Catalog, the window's width and the view's own actions call; it keeps
    // the header and the grid and updates them.
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHeader();
    void styleHeader(bool compact);
    [[nodiscard]] int windowWidth() const;

    TaskList m_tasks;
    QHash<QString, int> m_unread;
    RangeRows m_range;
    QString m_anchor;
    RepeatCopyCache m_copies;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QPushButton* m_today = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_mode = nullptr;
    QPointer<CalendarGrid> m_grid;
    QString m_gridKey;
    QStringList m_days;
    QColor m_iconColour; // the colour the header's icons were drawn in
    QPointer<QWidget> m_watchedWindow;
    bool m_following = false;
    bool m_restyling = false;
    int m_widthClass = -1; // 0 compact, 1 medium, 2 wide
};

} // namespace kelvarin
