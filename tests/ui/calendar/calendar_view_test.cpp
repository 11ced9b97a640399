/*
 * Checks what the calendar screen decides to show: the title text, the mode that fits the width,
 * the days, the grid and the rows given to it. The view tests share a clock fixed at 12 March
 * 2025; they store the mode first, then show the view and drive it through its header, its menu or
 * the grid's callbacks. A mode change travels through a setting write and a delayed rebuild, so it
 * is waited for, while anchor moves are checked at once. The last test feeds one RangeRows a chain
 * of lists and compares each result with a plain filter.
 */
#include "ui/calendar/calendar_view.h"

#include "../screens/screen_fixture.h"
#include "ui/calendar/month_grid.h"
#include "ui/kit/nav_stack.h"

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Gives count ISO dates in a row, starting with first itself. addDays carries over month and year
// ends, so range("2025-12-29", 7) ends with 2026-01-04; a count of 0 gives an empty list.
QStringList range(const QString& first, int count) {
    QStringList out;
    const QDate d = QDate::fromString(first, Qt::ISODate);
    for (int i = 0; i < count; ++i)
        out.append(d.addDays(i).toString(Qt::ISODate));
    return out;
}

} // namespace

// Each row is one call of calendarTitle with its expected text. The month rows pass the whole grid
// of cells, which can begin in the month before: January 2026 starts on the cell 2025-12-29, yet
// the title must name January, so the first day alone can't decide it.
TEST(CalendarTitle, CompactAndWideAcrossMonthsAndYears) {
    struct Row {
        const char* name;
        CalendarMode mode;
        QStringList days;
        bool compact;
        // Only matters when compact is set: a year equal to this one is left out, another year
        // stays. For 29 December 2025 to 4 January 2026, 2025 gives "Dec – Jan 2026" and 2026
        // gives "Dec 2025 – Jan".
        int currentYear;
        // Holds UTF-8, because the dash between two months is not ASCII; the comparison below has
        // to decode it with fromUtf8.
        const char* title;
    } rows[] = {
        {"day, wide", CalendarMode::day, {"2025-03-05"}, false, 2025, "5 March 2025"},
        {"day, compact, this year", CalendarMode::day, {"2025-03-05"}, true, 2025, "5 March"},
        {"day, compact, another year", CalendarMode::day, {"2025-03-05"}, true, 2026, "5 March 2025"},
        {"month, wide", CalendarMode::month, daysOf(CalendarMode::month, "2025-03-12", 1), false, 2025,
         "March 2025"},
        {"month, compact", CalendarMode::month, daysOf(CalendarMode::month, "2025-03-12", 1), true, 2025,
         "March"},
        {"month whose first cell is in the year before", CalendarMode::month,
         daysOf(CalendarMode::month, "2026-01-20", 1), true, 2025, "January 2026"},
        {"month starting on the first cell", CalendarMode::month,
         daysOf(CalendarMode::month, "2025-09-09", 1), false, 2025, "September 2025"},
        {"week inside one month: no day numbers", CalendarMode::week, range("2025-03-03", 7), false, 2025,
         "March 2025"},
        {"three days across two months", CalendarMode::threeDays, range("2025-03-30", 3), false, 2025,
         "Mar \u2013 Apr 2025"},
        {"three days across two months, compact", CalendarMode::threeDays, range("2025-03-30", 3), true, 2025,
         "Mar \u2013 Apr"},
        {"week across years, wide", CalendarMode::week, range("2025-12-29", 7), false, 2025,
         "Dec 2025 \u2013 Jan 2026"},
        {"week across years, compact in the first", CalendarMode::week, range("2025-12-29", 7), true, 2025,
         "Dec \u2013 Jan 2026"},
        {"week across years, compact in the second", CalendarMode::week, range("2025-12-29", 7), true, 2026,
         "Dec 2025 \u2013 Jan"},
        {"no days", CalendarMode::week, {}, false, 2025, ""},
    };
    for (const Row& row : rows) {
        // Puts the row's name into a failure message, since all rows fail on the same source line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(calendarTitle(row.mode, row.days, row.compact, row.currentYear),
                  QString::fromUtf8(row.title));
    }
}

// Fixes today at Wednesday 12 March 2025, 10:00, before a view exists. The expected anchors,
// copies and compact years in the tests below are counted from that date.
class CalendarViewTest : public ScreenTest {
protected:
    CalendarViewTest()
        : m_clock(local(2025, 3, 12, 10, 0)) {}

    // Sizes the window before the push, so the view is laid out for this width from the start. The
    // factory keeps the raw pointer in m_view while the widget itself gets the parent that the
    // stack passes in.
    CalendarView* show(int width) {
        m_window->resize(width, 700);
        m_window->stack().push([this](QWidget* parent) { return m_view = new CalendarView({}, parent); });
        showActive(m_window.get());
        settle();
        return m_view;
    }
    // Writes the mode as a setting and returns only when the catalog reports it, so a view shown
    // afterwards starts in that mode. With a view already on screen, the last wait also gives it
    // time to rebuild.
    void setMode(CalendarMode mode) {
        awaitUi(m_catalog->setCalendarMode(mode));
        EXPECT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == mode; }));
        settle(40); // the view's coalesced rebuild
    }

    ScopedClock m_clock;
    CalendarView* m_view = nullptr;
};

// Pins the limit from both sides: at 899 pixels a stored week is shown as three days, at 900 as a
// week. The stored setting is not touched by the narrowing, which is why widening alone brings the
// week back.
TEST_F(CalendarViewTest, AWeekIsThreeDaysUnder900Pixels) {
    setMode(CalendarMode::week);
    FakePrompts prompts;
    CalendarView* view = show(899);
    EXPECT_EQ(view->effectiveMode(), CalendarMode::threeDays);
    EXPECT_EQ(view->days(), range("2025-03-12", 3));
    EXPECT_EQ(view->gridKey(), QStringLiteral("threeDays-2025-03-12"));
    view->openModeMenu();
    ASSERT_EQ(prompts.asked().size(), 1);
    // Week is not offered while it can't be shown, so the indexes shift: 1 is "3 days" here, and
    // in the wide menu further down 2 is "Week" and 3 is "Month".
    EXPECT_EQ(prompts.asked()[0].options, (QStringList{"Day", "3 days", "Month"}));
    EXPECT_EQ(prompts.asked()[0].selected, 1);
    // A step is as long as the range on screen: three days back from 12 March is 9 March.
    clickButton(view->header(), QStringLiteral("Previous"));
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-09"));
    EXPECT_EQ(m_catalog->calendarMode(), CalendarMode::week); // the setting stays

    // Widening shows the week again, from the week start on or before the anchor.
    m_window->resize(900, 700);
    settle();
    EXPECT_EQ(view->effectiveMode(), CalendarMode::week);
    // The anchor, 9 March, is a Sunday and the week starts on Monday, so the days run from 3 to 9
    // March. The anchor is the last of them, not the first.
    EXPECT_EQ(view->days(), range("2025-03-03", 7));
    EXPECT_EQ(view->gridKey(), QStringLiteral("week-2025-03-03"));
    view->openModeMenu();
    ASSERT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(prompts.asked()[1].options, (QStringList{"Day", "3 days", "Week", "Month"}));
    EXPECT_EQ(prompts.asked()[1].selected, 2);
    // In week mode a step moves the anchor itself by seven days and does not snap it to the week
    // start: 9 March goes back to 2 March, and two steps forward give 16 March.
    clickButton(view->header(), QStringLiteral("Previous"));
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-02"));
    clickButton(view->header(), QStringLiteral("Next"));
    clickButton(view->header(), QStringLiteral("Next"));
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-16"));
}

// The compact title applies at 599 pixels and no longer at 600. Both directions are tried, growing
// in day mode and shrinking in month mode, so the title has to follow a resize of a view that is
// already shown.
TEST_F(CalendarViewTest, TheYearLeavesCompactTitlesOfThisYear) {
    setMode(CalendarMode::day);
    CalendarView* view = show(599);
    EXPECT_EQ(view->title(), QStringLiteral("12 March"));
    m_window->resize(600, 700);
    settle();
    EXPECT_EQ(view->title(), QStringLiteral("12 March 2025"));
    setMode(CalendarMode::month);
    EXPECT_EQ(view->title(), QStringLiteral("March 2025"));
    m_window->resize(599, 700);
    settle();
    EXPECT_EQ(view->title(), QStringLiteral("March"));
}

// Picking a day changes two things at different speeds: the anchor directly, and the mode through
// the stored setting. Today then moves only the anchor, so the view stays in day mode.
TEST_F(CalendarViewTest, PickShowsTheDayAndTodayReturns) {
    setMode(CalendarMode::week);
    CalendarView* view = show(1000);
    view->pick(QStringLiteral("2025-03-20"));
    // The anchor moves at once; the mode follows the setting's write.
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-20"));
    EXPECT_TRUE(waitUntil([&] { return view->effectiveMode() == CalendarMode::day; }));
    settle(40);
    EXPECT_EQ(view->gridKey(), QStringLiteral("day-2025-03-20"));
    EXPECT_EQ(view->title(), QStringLiteral("20 March 2025"));
    clickButton(view->header(), QStringLiteral("Today"));
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-12"));
    EXPECT_EQ(view->gridKey(), QStringLiteral("day-2025-03-12"));
}

TEST_F(CalendarViewTest, TheMenuKeepsTheAnchorAndANotificationKeepsTheGrid) {
    setMode(CalendarMode::week);
    FakePrompts prompts;
    // The answer is queued before the menu opens. Index 3 is "Month" only because 1000 pixels is
    // wide enough for the four-entry menu.
    prompts.pick(3); // "Month"
    CalendarView* view = show(1000);
    view->openModeMenu();
    EXPECT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == CalendarMode::month; }));
    settle(40);
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-12"));
    EXPECT_EQ(view->title(), QStringLiteral("March 2025"));
    // Stops the test if the grid is of another type, because the next line calls through the same
    // cast.
    ASSERT_NE(qobject_cast<MonthGrid*>(view->grid()), nullptr);
    EXPECT_EQ(qobject_cast<MonthGrid*>(view->grid())->input().month, 3);

    clickButton(view->header(), QStringLiteral("Next"));
    EXPECT_EQ(view->title(), QStringLiteral("April 2025"));
    // The QPointer turns null when its grid is destroyed. If the view replaced the grid, the
    // comparison below would then fail, even if the new one happened to get the same address.
    QPointer<CalendarGrid> grid = view->grid();
    // A settings write notifies the Catalog (every setting delivers again), a new task
    // re-delivers the list: the anchor, the mode and the grid stay.
    awaitUi(m_repo->setSetting(QStringLiteral("dailyGoal"), QStringLiteral("7")));
    EXPECT_TRUE(waitUntil([&] { return m_catalog->dailyGoal() == 7; }));
    view->setTasks({});
    settle(40);
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-04-12"));
    EXPECT_EQ(view->effectiveMode(), CalendarMode::month);
    EXPECT_EQ(view->grid(), grid.data());
    // The key names the first cell, not the anchor: 1 April 2025 is a Tuesday, so the grid begins
    // on Monday 31 March while the anchor is 12 April.
    EXPECT_EQ(view->gridKey(), QStringLiteral("month-2025-03-31"));
}

namespace {
// Stands in for the real time grid and stores each input it gets. The test can then read what the
// view sent and call the callbacks inside it as a user's gesture would.
struct RecordingGrid : CalendarGrid {
    using CalendarGrid::CalendarGrid;
    void setInput(const CalendarGridInput& in) override { inputs.append(in); }
    QList<CalendarGridInput> inputs;
};
} // namespace

TEST_F(CalendarViewTest, TheTimeGridSeamMakesOneGridPerKey) {
    QList<QPointer<RecordingGrid>> made;
    // Puts the shared factory back even when an ASSERT leaves the test early. It is declared after
    // made and so destroyed before it, which matters because the factory set below holds a
    // reference to made.
    struct Restore {
        CalendarView::TimeGridFactory saved = CalendarView::timeGridFactory();
        ~Restore() { CalendarView::timeGridFactory() = saved; }
    } restore;
    CalendarView::timeGridFactory() = [&made](QWidget* parent) {
        auto* g = new RecordingGrid(parent);
        made.append(g);
        return g;
    };
    setMode(CalendarMode::threeDays);
    CalendarView* view = show(1000);
    ASSERT_EQ(made.size(), 1);
    // Due the day before the range but repeating, so the task still has to reach the grid. Its
    // days in the range are 12, 13 and 14 March, and with today left out two copies remain.
    const QString id = addTask(QStringLiteral("Daily"), NewTask{.dueDate = QStringLiteral("2025-03-11"),
                                                                .recurrence = QStringLiteral("every day")});
    view->setTasks({task(id)});
    ASSERT_EQ(made.size(), 1); // the same key: the same grid, given the new tasks
    // Refers to an entry in the first grid's own list, so everything is read from it before the
    // shift below replaces that grid.
    const CalendarGridInput& in = made[0]->inputs.last();
    EXPECT_EQ(in.mode, CalendarMode::threeDays);
    EXPECT_EQ(in.days, range("2025-03-12", 3));
    ASSERT_EQ(in.tasks.size(), 1);
    ASSERT_EQ(in.copies.size(), 2); // not on today
    EXPECT_EQ(in.copies[0].day, QStringLiteral("2025-03-13"));
    EXPECT_EQ(in.copies[1].day, QStringLiteral("2025-03-14"));

    in.onShift(1); // a fling: a new range, a new grid
    // One shift in this mode is three days: 12 March becomes 15 March. The key changes with it,
    // and the second grid is there as soon as the call returns.
    EXPECT_EQ(view->anchor(), QStringLiteral("2025-03-15"));
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(view->grid(), made[1].data());
    made[1]->inputs.last().onPick(QStringLiteral("2025-03-16"));
    EXPECT_TRUE(waitUntil([&] { return view->gridKey() == QLatin1String("day-2025-03-16"); }));
    // Gives the replaced grids time to be deleted; only then can the QPointer be expected to be
    // null.
    settle(20);
    EXPECT_TRUE(made[0].isNull()); // the old grids are gone
}

namespace {

// Uses the id as the title too. The recurrence stays unset for an empty rule, because neededIds
// counts a task as repeating as soon as the field holds a value.
Task dated(const QString& id, const QString& due, const QString& rule = {}) {
    Task t;
    t.id = id;
    t.title = id;
    t.dueDate = due;
    if (!rule.isEmpty())
        t.recurrence = rule;
    return t;
}

// The rows a range needs by a plain walk: what the kept-up list must equal.
QStringList neededIds(const TaskList& all, const QString& first, const QString& last) {
    QStringList out;
    for (const Task& t : all)
        if (t.dueDate && *t.dueDate <= last && (*t.dueDate >= first || t.recurrence))
            out.append(t.id);
    return out;
}

QStringList idsOf(const TaskList& rows) {
    QStringList out;
    for (const Task& t : rows)
        out.append(t.id);
    return out;
}

} // namespace

// Checks two things after each delivery: that the kept rows are right, and that the work done
// stayed within the row's limits. A version that filtered the whole list each time would pass the
// first check and fail the second.
TEST(RangeRows, KeepsUpWithEveryKindOfDeliveryLookingOnlyAtWhatChanged) {
    const QString first = QStringLiteral("2025-03-10");
    const QString last = QStringLiteral("2025-03-16");
    // 2,000 rows over 100 days, every 50th repeating; a tenth of them in the range.
    TaskList base;
    // Row i is due i % 70 days after 1 March, so rows 9 to 15 fall in the range, as do rows 79 to
    // 85 and so on. Row 350 is due on 1 March and repeats, so it is needed although it lies before
    // the range.
    for (int i = 0; i < 2000; ++i)
        base.append(dated(QStringLiteral("t%1").arg(i),
                          QDate(2025, 3, 1).addDays(i % 70).toString(Qt::ISODate),
                          i % 50 == 0 ? QStringLiteral("every week") : QString()));
    struct Row {
        const char* name;
        std::function<TaskList(const TaskList&)> change;
        qsizetype mostLooked;      // -1: any
        bool keepsRows = false;    // the kept list is the last one, shared whole
        qsizetype mostWalked = -1; // places stepped through one by one; -1: any
    };
    // Builds a change that swaps one row for an edited copy. The title changes as well, so the row
    // differs even when the date is the same, as with row 12, which is due on 13 March before and
    // after.
    const auto replaced = [](qsizetype at, const QString& due) {
        return [at, due](const TaskList& l) {
            TaskList out = l;
            Task t = l.at(at);
            t.title += QStringLiteral("!");
            t.dueDate = due;
            out.replace(at, t);
            return out;
        };
    };
    // The order matters, since each change works on the list left by the one before and the
    // indexes count on that. Row 1960 moves from 1 to 6 March without repeating, so it is outside
    // both times and the kept list must stay the very same one.
    const Row rows[] = {
        {"the same list again", [](const TaskList& l) { return l; }, 0, true},
        {"a row in the range edited", replaced(12, QStringLiteral("2025-03-13")), 1, false, TaskList::kChunk},
        {"a row moved into the range", replaced(3, QStringLiteral("2025-03-11")), 1},
        {"a row moved out of the range", replaced(10, QStringLiteral("2025-05-01")), 1},
        {"a row outside edited", replaced(1960, QStringLiteral("2025-03-06")), 1, true, TaskList::kChunk},
        {"a row removed",
         [](const TaskList& l) {
             TaskList out = l;
             out.removeAt(11);
             return out;
         },
         0},
        {"a row added",
         [](const TaskList& l) {
             TaskList out = l;
             out.insert(700, dated(QStringLiteral("new"), QStringLiteral("2025-03-14")));
             return out;
         },
         1},
        {"a row moved in the order (removed here, added there)",
         [](const TaskList& l) {
             TaskList out = l;
             Task t = l.at(9);
             t.dueDate = QStringLiteral("2025-03-15");
             out.removeAt(9);
             out.insert(1500, t);
             return out;
         },
         1},
        {"a run of rows removed, longer than a resync",
         [](const TaskList& l) {
             TaskList out = l.mid(0, 100);
             out.append(l.mid(100 + 2 * RangeRows::kResync));
             return out;
         },
         -1},
        {"rows appended at the end",
         [](const TaskList& l) {
             TaskList out = l;
             for (int i = 0; i < 5; ++i)
                 out.append(dated(QStringLiteral("end%1").arg(i), QStringLiteral("2025-03-16")));
             return out;
         },
         5},
        {"everything removed", [](const TaskList&) { return TaskList(); }, 0},
    };
    // Each delivery follows the one before, as a watched list's do.
    RangeRows range;
    TaskList list = base;
    EXPECT_EQ(idsOf(range.update(list, first, last)), neededIds(list, first, last));
    // The first update has no earlier list to compare with, so it looks at all 2,000 rows.
    EXPECT_EQ(range.lastLooked(), list.size());
    for (const Row& row : rows) {
        // Taken before the update, so that the sharing check at the end of the loop compares with
        // the previous result.
        const TaskList before = range.rows();
        list = row.change(list);
        const TaskList& kept = range.update(list, first, last);
        EXPECT_EQ(idsOf(kept), neededIds(list, first, last)) << row.name;
        for (qsizetype i = 0; i < kept.size(); ++i)
            ASSERT_TRUE(std::any_of(list.rows().begin(), list.rows().end(),
                                    [&](const Shared<Task>& r) { return r.sameRow(kept.row(i)); }))
                << row.name << ": rows are shared, not copied";
        if (row.mostLooked >= 0) {
            EXPECT_LE(range.lastLooked(), row.mostLooked) << row.name;
        }
        if (row.mostWalked >= 0) {
            EXPECT_LE(range.lastWalked(), row.mostWalked) << row.name;
        }
        // Works both ways: an unaffected range must hand back the shared list, and an affected one
        // must not.
        EXPECT_EQ(kept.isSharedWith(before), row.keepsRows) << row.name;
    }
    // Another range looks at every row again.
    list = base;
    // Sets the March range up again first, so the full count below comes from the new dates and
    // not from a new list.
    range.update(list, first, last);
    EXPECT_EQ(idsOf(range.update(list, QStringLiteral("2025-04-01"), QStringLiteral("2025-04-30"))),
              neededIds(list, QStringLiteral("2025-04-01"), QStringLiteral("2025-04-30")));
    EXPECT_EQ(range.lastLooked(), list.size());
}
