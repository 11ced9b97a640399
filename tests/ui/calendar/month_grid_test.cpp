/*
 * Tests the calendar's month from its plain rules up to the running view. The first tests need no
 * window: planCell shares a cell's room between chips, a count and dots, monthEntries sorts tasks
 * and repeat copies into days, and FlingTracker turns a release into a month step. The fixture
 * then puts a CalendarView in a window and feeds it from the repository, so that a drop becomes a
 * stored change and the change comes back to the view as a new list. That round trip takes time,
 * which is why its results are awaited with waitUntil.
 */
#include "ui/calendar/month_grid.h"

#include "../screens/screen_fixture.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/views/task_drag.h"

#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

Task entry(const QString& id, std::optional<QString> time, int priority, const QString& day = "2025-03-12") {
    Task t;
    t.id = id;
    t.title = id;
    t.projectId = QStringLiteral("inbox");
    t.dueDate = day;
    t.dueTime = std::move(time);
    t.priority = priority;
    return t;
}

// Marks a repeat copy with a star, so one comparison checks both the order and which entries are
// copies.
QStringList ids(const QList<MonthEntry>& items) {
    QStringList out;
    for (const MonthEntry& e : items)
        out.append(e.task().id + (e.repeatCopy ? QStringLiteral("*") : QString()));
    return out;
}

} // namespace

// The height sets the cap: 54 px gives 0, 55 gives 1, and 400 gives no more than 6. When the
// entries outnumber the cap, the last row goes to the count, so four entries with a cap of 3 give
// 2 chips and 2 more, not 3 and 1. With a cap of 1 that leaves no chip, and the count covers both
// entries.
TEST(MonthCells, PlanCapsChipsAndCountsTheOverflow) {
    struct Row {
        const char* name;
        QSize size;
        int count;
        int cap, chips, overflow, dots;
        bool plus;
    } rows[] = {
        {"120 high: cap 3, three fit", {120, 120}, 3, 3, 3, 0, 0, false},
        {"five: two chips and 3 more", {120, 120}, 5, 3, 2, 3, 0, false},
        {"four over a cap of 3", {120, 120}, 4, 3, 2, 2, 0, false},
        {"empty", {120, 120}, 0, 3, 0, 0, 0, false},
        {"cap 0: only the overflow with the full count", {120, 54}, 2, 0, 0, 2, 0, false},
        {"shorter than the day number", {120, 20}, 1, 0, 0, 1, 0, false},
        {"cap 1 with two entries shows none", {96, 55}, 2, 1, 0, 2, 0, false},
        {"tall cells cap at 6", {200, 400}, 9, 6, 5, 4, 0, false},
        {"narrow: dots, no chips", {95, 120}, 3, 3, 0, 0, 3, false},
        {"narrow: four dots and a plus from the fifth", {60, 120}, 5, 3, 0, 0, 4, true},
        {"narrow: exactly four", {60, 120}, 4, 3, 0, 0, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // From a width of 96 a cell shows chips; at 95 it shows a dot for each entry up to four,
        // and a plus from the fifth. The cap is worked out for narrow cells too, though they have
        // no chips.
        const CellPlan p = planCell(row.size, row.count);
        EXPECT_EQ(p.cap, row.cap);
        EXPECT_EQ(p.chips, row.chips);
        EXPECT_EQ(p.overflow, row.overflow);
        EXPECT_EQ(p.dots, row.dots);
        EXPECT_EQ(p.plus, row.plus);
    }
}

// Untimed entries lead whatever their priority: the untimed one has priority 4 and still comes
// before p1. Priority decides between equal times, with 1 first, so the 17:00 task stays last in
// spite of its priority 1.
TEST(MonthCells, EntriesUntimedFirstThenTimeThenPriority) {
    Task copySource = entry("r", QStringLiteral("08:00"), 4, "2025-03-01");
    const QList<Task> tasks{entry("late", QStringLiteral("17:00"), 1),
                            entry("p3", QStringLiteral("09:00"), 3),
                            entry("untimed", std::nullopt, 4),
                            entry("p1", QStringLiteral("09:00"), 1),
                            entry("other", std::nullopt, 1, "2025-03-13"),
                            entry("hidden", std::nullopt, 1, "2025-05-01")};
    // A copy brings its own day, while the task inside keeps 1 March. It sorts by that task's
    // 08:00 like any timed entry.
    const QList<RepeatCopy> copies{{copySource, "2025-03-12"}, {copySource, "2025-03-13"}};
    const auto byDay = monthEntries(tasks, copies, {"2025-03-12", "2025-03-13"});
    EXPECT_EQ(ids(byDay.value("2025-03-12")), (QStringList{"untimed", "r*", "p1", "p3", "late"}));
    EXPECT_EQ(ids(byDay.value("2025-03-13")), (QStringList{"other", "r*"}));
    EXPECT_FALSE(byDay.contains("2025-05-01")); // not shown
    EXPECT_FALSE(byDay.contains("2025-03-01")); // the copy's own task is not on a shown day

    // The first of a month carries the month's name; other days are a bare number.
    EXPECT_EQ(badgeText(QDate(2025, 3, 1)), QStringLiteral("1 Mar"));
    EXPECT_EQ(badgeText(QDate(2025, 12, 1)), QStringLiteral("1 Dec"));
    EXPECT_EQ(badgeText(QDate(2025, 3, 31)), QStringLiteral("31"));
}

// A step needs a release that is fast and mainly horizontal. The slow path makes 2 px in 10 ms, or
// 200 px/s, against 4000 for the fast ones. The vertical path goes six times as far down as
// sideways. In the held path the jump is over after 10 ms, and the pointer then rests for 130 ms
// before the release.
TEST(MonthFling, OnlyFastHorizontalReleasesStep) {
    struct Row {
        const char* name;
        QList<QPair<int, int>> path; // x, y every 10 ms
        int step;
    } rows[] = {
        {"fast to the left: next", {{300, 100}, {260, 100}, {220, 102}, {180, 104}}, 1},
        {"fast to the right: previous", {{100, 100}, {140, 100}, {180, 100}, {220, 100}}, -1},
        {"slow", {{100, 100}, {102, 100}, {104, 100}, {106, 100}, {108, 100}, {110, 100}}, 0},
        {"vertical", {{100, 100}, {110, 160}, {120, 220}, {130, 280}}, 0},
        {"fast, then held still",
         {{300, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100},
          {200, 100}},
         0},
        {"a tap", {{100, 100}, {100, 100}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FlingTracker f;
        quint64 t = 1000;
        f.press(QPoint(row.path[0].first, row.path[0].second), t);
        // The first point is the press and the last one the release, so only the points between
        // are moves; the two-point tap has none. The time goes on by 10 ms inside the call.
        for (int i = 1; i + 1 < row.path.size(); ++i)
            f.move(QPoint(row.path[i].first, row.path[i].second), t += 10);
        EXPECT_EQ(f.release(QPoint(row.path.last().first, row.path.last().second), t + 10), row.step);
    }
}

// Fixes the time at 10:00 on 12 March 2025, a Wednesday, so that today, the shown month and the
// repeat copies do not depend on when the test runs. A test adds its tasks and then calls show().
// Until then m_view is null, and grid(), cell() and shows() must not be used, since they read
// through it.
class MonthGridTest : public ScreenTest {
protected:
    MonthGridTest()
        : m_clock(local(2025, 3, 12, 10, 0)) {
        awaitUi(m_catalog->setCalendarMode(CalendarMode::month));
        // Storing the mode and seeing it in the Catalog are two separate moments, so both are
        // awaited before a view is built. EXPECT is used because ASSERT returns from the function,
        // which does not work in a constructor.
        EXPECT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == CalendarMode::month; }));
    }
    // A view over the scheduled tasks, as the calendar screen feeds it.
    void show(int width = 1000, int height = 700) {
        m_window->resize(width, height);
        // The stack calls this factory to build the view, and the assignment inside gives the test
        // its pointer.
        m_window->stack().push([this](QWidget* parent) { return m_view = new CalendarView({}, parent); });
        Repo* repo = m_repo.get();
        // Lists from the watch go straight into setTasks, so a later change in the repository also
        // reaches the grid. When there is no list, the view gets an empty one.
        new Live<TaskList>(
            m_view, [repo] { return repo->watchScheduled(); },
            [this](const std::optional<TaskList>& t) { m_view->setTasks(t ? *t : TaskList()); });
        showActive(m_window.get());
        settle();
    }
    // Null when the view's grid is of another type, and cell() passes that on as null.
    MonthGrid* grid() const { return qobject_cast<MonthGrid*>(m_view->grid()); }
    MonthCell* cell(const QString& day) const { return grid() ? grid()->cell(day) : nullptr; }
    // Looks for the task itself, so a repeat copy on that day does not count. The task need not
    // have a chip of its own, because items also holds the entries behind the count.
    bool shows(const QString& day, const QString& taskId) const {
        MonthCell* c = cell(day);
        if (!c)
            return false;
        for (const MonthEntry& e : c->data().items)
            if (e.task().id == taskId && !e.repeatCopy)
                return true;
        return false;
    }
    // Mouse events go to the pressed cell, as Qt's grab would send them.
    void drag(MonthCell* from, const QPoint& at, const QPoint& toGlobal, int holdMs) {
        QTest::mousePress(from, Qt::LeftButton, {}, at);
        QTest::qWait(holdMs);
        QTest::mouseMove(from, from->mapFromGlobal(toGlobal), 10);
        QTest::mouseRelease(from, Qt::LeftButton, {}, from->mapFromGlobal(toGlobal), 10);
    }

    // Set up before the constructor's body runs, so the fixed time already holds when the mode is
    // stored.
    ScopedClock m_clock;
    CalendarView* m_view = nullptr;
};

TEST_F(MonthGridTest, AChipDraggedToAnotherDayMovesTheTaskAndKeepsItsTime) {
    const QString id = addTask(QStringLiteral("Dentist"), NewTask{.dueDate = QStringLiteral("2025-03-12"),
                                                                  .dueTime = QStringLiteral("09:30")});
    show();
    ASSERT_TRUE(waitUntil([&] { return shows("2025-03-12", id); }));
    MonthCell* from = cell("2025-03-12");
    MonthCell* to = cell("2025-03-20");
    ASSERT_NE(to, nullptr);
    // The task is the only one on its day, so its chip has index 0. An empty rectangle would mean
    // that there is no chip to press.
    const QRect chip = from->chipRect(0);
    ASSERT_FALSE(chip.isEmpty());

    // A short hold is a tap, not a drag.
    QTest::mousePress(from, Qt::LeftButton, {}, chip.center());
    QTest::qWait(kChipLongPressMs / 3);
    EXPECT_EQ(TaskDragController::current(), nullptr);
    QTest::mouseMove(from, chip.center() + QPoint(0, 12), 10); // moved: no tap either
    QTest::mouseRelease(from, Qt::LeftButton, {}, chip.center() + QPoint(0, 12));
    EXPECT_EQ(TaskDragController::current(), nullptr);

    QTest::mousePress(from, Qt::LeftButton, {}, chip.center());
    ASSERT_TRUE(waitUntil([] { return TaskDragController::current() != nullptr; }, 1000));
    TaskDragController* d = TaskDragController::current();
    EXPECT_TRUE(d->fromLongPress());
    EXPECT_EQ(d->taskId(), id);
    // The events are sent to the starting cell up to the end, so the cell under the pointer has to
    // be found by its global position. That is why the target is mapped to global coordinates and
    // back into the first cell.
    const QPoint target = to->mapToGlobal(to->rect().center());
    QTest::mouseMove(from, from->mapFromGlobal(target), 10);
    // The hover has to show before the release, while the drag is still on.
    EXPECT_TRUE(TaskDropTarget::of(to)->isHovered());
    QTest::mouseRelease(from, Qt::LeftButton, {}, from->mapFromGlobal(target));
    // The drag is over as soon as the button is up, but the new date is stored a little later and
    // has to be awaited.
    EXPECT_EQ(TaskDragController::current(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return task(id).dueDate == QLatin1String("2025-03-20"); }));
    EXPECT_EQ(task(id).dueTime, QStringLiteral("09:30"));
    // The grid follows after the stored row. The old day must lose the task as well as the new day
    // gain it.
    EXPECT_TRUE(waitUntil([&] { return shows("2025-03-20", id) && !shows("2025-03-12", id); }));

    // A tap on the chip opens its task; the moved press above opened nothing.
    const int depth = m_window->stack().depth();
    // Clicks in the cell of the new day, where the task is now the first chip.
    MonthCell* moved = cell("2025-03-20");
    QTest::mouseClick(moved, Qt::LeftButton, {}, moved->chipRect(0).center());
    EXPECT_EQ(m_window->stack().depth(), depth + 1);
}

// A viewer may not move tasks of a shared project, so the drop has to leave the date alone and put
// a message in the bar.
TEST_F(MonthGridTest, ARefusedDropShowsTheMessageAndTheChipStays) {
    // Inserted directly with a fixed id, so that the task and the share below can name the
    // project.
    exec(QStringLiteral("INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, "
                        "'shared', 'Shared', 1)"));
    awaitUi(m_repo->setSetting(QStringLiteral("dailyGoal"), QStringLiteral("6"))); // wake the Catalog
    const QString id = addTask(QStringLiteral("Read only"), NewTask{.projectId = QStringLiteral("shared"),
                                                                    .dueDate = QStringLiteral("2025-03-12")});
    // The role is given once the task is in the project, so the drop is the first change tried
    // under it.
    share(QStringLiteral("shared"), QStringLiteral("viewer"));
    show();
    ASSERT_TRUE(waitUntil([&] { return shows("2025-03-12", id); }));
    MonthGrid* g = grid();
    // Calls the drop handler without a gesture, since the answer to the drop is what matters here.
    g->dropOn(cell("2025-03-14"), QStringLiteral("2025-03-14"), id);
    // The message shows that the refusal has arrived. Before that, an unchanged date would prove
    // nothing, as the write could still be on its way.
    EXPECT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
    EXPECT_EQ(task(id).dueDate, QStringLiteral("2025-03-12"));
    EXPECT_TRUE(shows("2025-03-12", id));
}

// The gestures share one window, and each part relies on the month left by the part before: March,
// then April, then March again.
TEST_F(MonthGridTest, FlingsStepMonthsAndTapsPickOrAdd) {
    show();
    MonthCell* c = cell("2025-03-12");
    ASSERT_NE(c, nullptr);
    const QPoint mid = c->rect().center() + QPoint(0, 20);
    // Slow to the left: nothing.
    QTest::mousePress(c, Qt::LeftButton, {}, mid);
    // 6 px every 60 ms is about 100 px/s.
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(c, mid - QPoint(6 * i, 0), 60);
    QTest::mouseRelease(c, Qt::LeftButton, {}, mid - QPoint(36, 0), 60);
    settle(30);
    EXPECT_EQ(m_view->title(), QStringLiteral("March 2025"));
    // Fast to the left: the next month.
    QTest::mousePress(c, Qt::LeftButton, {}, mid);
    // 30 px every 10 ms is about 3000 px/s. The title is checked right after the release, so the
    // step must not wait for anything.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(c, mid - QPoint(30 * i, 0), 10);
    QTest::mouseRelease(c, Qt::LeftButton, {}, mid - QPoint(120, 0), 10);
    EXPECT_EQ(m_view->title(), QStringLiteral("April 2025"));
    settle(30);

    // By touch, fast to the right: back to March.
    QPointingDevice* touch = QTest::createTouchDevice();
    // The grid now shows April, so the touch needs a cell of that month; the one found for 12
    // March is not used again.
    MonthCell* april = cell("2025-04-16");
    ASSERT_NE(april, nullptr);
    const QPoint start = april->mapTo(m_window.get(), april->rect().center());
    // A touch sequence is sent when its temporary object is destroyed at the end of the statement,
    // so each statement here is one event. The positions are in window coordinates, which is why
    // start is mapped to the window.
    QTest::touchEvent(m_window.get(), touch).press(0, start, m_window.get());
    for (int i = 1; i <= 4; ++i) {
        QTest::qWait(8);
        QTest::touchEvent(m_window.get(), touch).move(0, start + QPoint(40 * i, 0), m_window.get());
    }
    QTest::qWait(8);
    QTest::touchEvent(m_window.get(), touch).release(0, start + QPoint(160, 0), m_window.get());
    EXPECT_TRUE(waitUntil([&] { return m_view->title() == QLatin1String("March 2025"); }, 1000));

    // A tap on empty room adds a task on that day; a tap on the date opens its day.
    MonthCell* day = cell("2025-03-18");
    ASSERT_NE(day, nullptr);
    QTest::mouseClick(day, Qt::LeftButton, {}, QPoint(day->width() / 2, day->height() - 6));
    // Exactly one, which also shows that the drags above were not taken for taps.
    ASSERT_EQ(m_quickAdds.size(), 1);
    EXPECT_EQ(m_quickAdds[0].defaultDue, QStringLiteral("2025-03-18"));
    QTest::mouseClick(day, Qt::LeftButton, {}, day->badgeRect().center());
    // The anchor moves at once, while the new mode has to reach the Catalog and is awaited.
    EXPECT_EQ(m_view->anchor(), QStringLiteral("2025-03-18"));
    EXPECT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == CalendarMode::day; }));
}

TEST_F(MonthGridTest, CellsShowTodayTheFirstsCapsAndDotsWhenNarrow) {
    for (int i = 0; i < 5; ++i)
        addTask(QStringLiteral("T%1").arg(i), NewTask{.dueDate = QStringLiteral("2025-03-05")});
    // 10 March is a Monday two days before today, so the first weekly copy to show is on the 17th.
    addTask(QStringLiteral("Weekly"),
            NewTask{.dueDate = QStringLiteral("2025-03-10"), .recurrence = QStringLiteral("every week")});
    show(1000, 900);
    // items holds the whole day and not just the entries with a chip, so it reaches 5 even where
    // the plan shows fewer.
    ASSERT_TRUE(
        waitUntil([&] { return cell("2025-03-05") && cell("2025-03-05")->data().items.size() == 5; }));
    EXPECT_EQ(grid()->cells().first()->data().day, QStringLiteral("2025-02-24")); // from Monday
    EXPECT_FALSE(cell("2025-02-28")->data().inMonth);
    EXPECT_TRUE(cell("2025-03-01")->data().inMonth);
    EXPECT_TRUE(cell("2025-03-12")->data().isToday);
    // Copies only after today, and never on the task's own day.
    EXPECT_EQ(cell("2025-03-17")->data().items.size(), 1);
    EXPECT_TRUE(cell("2025-03-17")->data().items[0].repeatCopy);
    EXPECT_EQ(cell("2025-03-10")->data().items.size(), 1);
    EXPECT_FALSE(cell("2025-03-10")->data().items[0].repeatCopy);
    const CellPlan wide = cell("2025-03-05")->plan();
    EXPECT_TRUE(wide.wide);
    // How many of the five get a chip depends on the cell's height, so only the sum is fixed. The
    // check after it asks for a place for the count whenever there is something to count.
    EXPECT_EQ(wide.chips + wide.overflow, 5);
    EXPECT_FALSE(cell("2025-03-05")->overflowRect().isEmpty() && wide.overflow > 0);

    m_window->resize(500, 900); // cells under 96 px
    settle();
    // 500 px over seven days leaves at most about 71 px for a cell, so the five entries become
    // four dots and a plus.
    const CellPlan narrow = cell("2025-03-05")->plan();
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(narrow.chips, 0);
    EXPECT_EQ(narrow.dots, 4);
    EXPECT_TRUE(narrow.plus);
    EXPECT_TRUE(cell("2025-03-05")->chipRect(0).isEmpty());
}

// A month opened from the few tasks a day its cells can show, with the count of the others,
// looks as it does over every scheduled task: the same chips in the same order, the same
// "more" counts and dots, tall, short and narrow.
TEST_F(MonthGridTest, TheFirstTasksOfEachDayShowAsTheWholeListDoes) {
    struct Seed {
        const char* title;
        const char* day;
        std::optional<QString> time;
        int priority;
        // Stays null in rows without a repeat.
        const char* rule = nullptr;
    };
    // The crowded days lie around the limit of six: 5 March has eleven tasks, 20 March exactly six
    // and 27 March seven. The daily task starts before the shown days, but its copies fall on them
    // after today, so the short list has to bring it along. The task on 30 April lies past the
    // shown days.
    const Seed seeds[] = {
        {"late p1", "2025-03-05", "17:00", 1},
        {"nine p2", "2025-03-05", "09:00", 2},
        {"nine p2 again", "2025-03-05", "09:00", 2},
        {"nine p1", "2025-03-05", "09:00", 1},
        {"untimed p4", "2025-03-05", std::nullopt, 4},
        {"untimed p1", "2025-03-05", std::nullopt, 1},
        {"blank time p1", "2025-03-05", "", 1},
        {"eight p4", "2025-03-05", "08:00", 4},
        {"weekly at the end of its day", "2025-03-05", "23:00", 4, "every week"},
        {"noon p3", "2025-03-05", "12:00", 3},
        {"noon p3 again", "2025-03-05", "12:00", 3},
        {"daily from before the month", "2025-02-01", "07:00", 2, "every day"},
        {"six: one", "2025-03-20", "10:00", 1},
        {"six: two", "2025-03-20", "10:00", 1},
        {"six: three", "2025-03-20", std::nullopt, 2},
        {"six: four", "2025-03-20", "06:00", 3},
        {"six: five", "2025-03-20", "06:00", 4},
        {"six: six", "2025-03-20", std::nullopt, 4},
        {"seven: one", "2025-03-27", "10:00", 4},
        {"seven: two", "2025-03-27", "09:00", 4},
        {"seven: three", "2025-03-27", "11:00", 4},
        {"seven: four", "2025-03-27", "08:00", 4},
        {"seven: five", "2025-03-27", "07:00", 4},
        {"seven: six", "2025-03-27", "07:00", 4},
        {"seven: seven", "2025-03-27", std::nullopt, 4},
        {"after the month", "2025-04-30", std::nullopt, 1},
    };
    for (const Seed& s : seeds) {
        const QString id =
            addTask(QString::fromUtf8(s.title),
                    NewTask{.priority = s.priority,
                            .dueDate = QString::fromUtf8(s.day),
                            .dueTime = s.time && !s.time->isEmpty() ? s.time : std::nullopt,
                            .recurrence = s.rule ? std::optional(QString::fromUtf8(s.rule)) : std::nullopt});
        // Equal times and priorities go by the list's order: some of them by their order, the
        // twins by their rows. An empty time is untimed, but sorts apart from none in the list.
        const QString title = QString::fromUtf8(s.title);
        // addTask was given no time for this row, so the empty one is set here.
        if (s.time && s.time->isEmpty())
            exec(QStringLiteral("UPDATE tasks SET due_time = '' WHERE id = ?"), {id});
        // "nine p2" gets 5 and "nine p2 again" gets 0, so two tasks of equal time and priority
        // still differ in their order. "six: one" and "six: two" are equal in all three.
        exec(QStringLiteral("UPDATE tasks SET sort_order = ? WHERE id = ?"),
             {qint64(title.endsWith(QStringLiteral("again")) || title.startsWith(QStringLiteral("six")) ? 0
                                                                                                        : 5),
              id});
    }
    // A day of untimed ties that only the order of empty times before none and the tasks'
    // order tell apart.
    const int ties = 8;
    // Eight tasks are two more than a cell can show as chips. Odd ones get an empty time and even
    // ones none, and their order counts down from 8 to 1, against the order in which they were
    // added.
    for (int i = 0; i < ties; ++i) {
        const QString id =
            addTask(QStringLiteral("tie %1").arg(i), NewTask{.dueDate = QStringLiteral("2025-03-06")});
        exec(QStringLiteral("UPDATE tasks SET due_time = ?, sort_order = ? WHERE id = ?"),
             {i % 2 ? SqlValue(QStringLiteral("")) : SqlValue(), qint64(ties - i), id});
    }
    show();
    const QStringList days = m_view->days();
    // Reads a limited number of tasks a day, with a count of those left out. It needs the days in
    // view, so show() has to come first.
    const ScheduledDays first =
        awaitUi(m_repo->readScheduledIn(days.first(), days.last(), kMonthCellMostChips));
    // Waits for all 34 tasks, 26 seeds and 8 ties, because the whole list also includes those
    // dated outside the shown days.
    ASSERT_TRUE(waitUntil([&] { return m_view->tasks().size() == qsizetype(std::size(seeds)) + ties; }));
    // Kept by value, because the loop below puts the short list in the view and needs this one
    // again for the next size.
    const TaskList whole = m_view->tasks();
    // Makes sure the short list lacks more than the one task after the month. With two equal lists
    // the comparison below would prove nothing.
    ASSERT_LT(first.rows.size(), whole.size() - 1);
    // Eleven tasks less four leaves seven read, one above the limit of six: the repeating task
    // does not take up a place.
    EXPECT_EQ(first.unread.value(QStringLiteral("2025-03-05")), 4);
    EXPECT_EQ(first.unread.value(QStringLiteral("2025-03-27")), 1);
    EXPECT_EQ(first.unread.value(QStringLiteral("2025-03-06")), ties - kMonthCellMostChips);
    // Six tasks just fit, and a day with nothing left out has no entry instead of a zero.
    EXPECT_FALSE(first.unread.contains(QStringLiteral("2025-03-20")));

    // Writes each cell as a line of text, so a failure names the day and what differs. With a cap
    // of 3, the line for 5 March has two chips and ends in "9 more, 0 dots", both from eleven
    // entries and from seven with four unread.
    const auto looks = [&] {
        QStringList out;
        for (const MonthCell* c : grid()->cells()) {
            const CellPlan p = c->plan();
            QString line = c->data().day + QLatin1Char(':');
            for (int i = 0; i < p.chips; ++i)
                line += QLatin1Char(' ') + c->data().items[i].task().title +
                        (c->data().items[i].repeatCopy ? QStringLiteral("*") : QString());
            line +=
                QStringLiteral(" | %1 more, %2 dots%3").arg(p.overflow).arg(p.dots).arg(p.plus ? "+" : "");
            out.append(line);
        }
        return out;
    };
    const struct {
        const char* name;
        QSize window;
        int cap;
        bool wide;
    } sizes[] = {{"short cells", {1000, 700}, 3, true},
                 {"tall cells", {1000, 1700}, kMonthCellMostChips, true},
                 {"narrow cells", {500, 900}, 4, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        m_window->resize(size.window);
        m_view->setTasks(whole);
        settle();
        // Checks that the window size really gives the case it is named for, so a change in the
        // layout cannot turn two sizes into the same test unnoticed.
        EXPECT_EQ(cell(QStringLiteral("2025-03-05"))->plan().cap, size.cap);
        EXPECT_EQ(cell(QStringLiteral("2025-03-05"))->plan().wide, size.wide);
        const QStringList all = looks();
        // The unread numbers make up for the tasks that are not in the rows, so the "more" counts
        // can match. Nothing is stored inside this loop, so the watch set up in show() has no new
        // list to put over the one given here.
        m_view->setTasks(first.rows, first.unread);
        settle();
        EXPECT_EQ(looks(), all);
    }
}
