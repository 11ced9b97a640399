/*
 * Drives the calendar's time grid with synthetic mouse and touch events, and checks both what it
 * shows and what it stores. A test adds tasks to the repository, builds a grid from them and sends
 * a gesture; it then reads the drag state directly and polls for the stored task, because writes
 * finish later. Quick-add, detail, day-pick and range-shift callbacks append to lists, which tell
 * a tap from a drag. Points are worked out from m_grid, so a grid has to be in place before a
 * gesture starts.
 */
#include "ui/calendar/time_grid.h"

#include "ui/calendar/calendar_view.h"

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/state/catalog_fixture.h"
#include "ui/support/helpers.h"

#include "test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::grid;
using namespace kelvarin::test;

namespace {

// Mouse events sent straight to the widget that took the press, with timestamps the test
// sets (the fling reads the speed from them).
struct Mouse {
    // Set by press() or hover() and kept until the next one, so moves and the release reach the
    // same widget even when the pointer is over another column or the all-day strip.
    QWidget* target = nullptr;
    // Milliseconds, carried on from one gesture to the next within a test. Presses and hovers
    // don't advance it; a move or release adds its own ms first, so ten default moves span 100 ms.
    quint64 t = 1000;

    // The local position is worked out afresh for each event, so a still global point lands on a
    // later hour once the content has scrolled. buttons is the state after the event, which is why
    // release() passes none there.
    void send(QEvent::Type type, const QPointF& global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        e.setTimestamp(t);
        QApplication::sendEvent(target, &e);
    }
    void press(QWidget* w, const QPointF& global, Qt::MouseButton button = Qt::LeftButton) {
        target = w;
        send(QEvent::MouseButtonPress, global, button, button);
    }
    void move(const QPointF& global, int ms = 10) {
        t += ms;
        send(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
    }
    void release(const QPointF& global, int ms = 10, Qt::MouseButton button = Qt::LeftButton) {
        t += ms;
        send(QEvent::MouseButtonRelease, global, button, Qt::NoButton);
    }
    void hover(QWidget* w, const QPointF& global) {
        target = w;
        send(QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton);
    }
};

// The same text form as dueDate, so stored days and recorded callbacks compare with these
// directly. In a default grid they are the days at index 0, 1 and 2.
const QString kMon = QStringLiteral("2025-03-03");
const QString kTue = QStringLiteral("2025-03-04");
const QString kWed = QStringLiteral("2025-03-05");

// A grid of three days (Monday to Wednesday, "today" is Tuesday 08:30) over a real Repo and
// Catalog, in a window with the app scope; quick-add and detail pages are recorded.
class TimeGridTest : public ::testing::Test {
protected:
    // The clock is set in the initialiser list, before anything can ask for today. The repository
    // is built on the database and the catalog on the repository, so this order can't change.
    TimeGridTest()
        : m_clock(local(2025, 3, 4, 8, 30)) {
        m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
        m_repo = std::make_unique<Repo>(*m_db);
        m_catalog = std::make_unique<Catalog>(*m_repo);
        m_window = std::make_unique<KitWindow>(1000, 700);
        Destinations d;
        d.showQuickAdd = [this](QWidget*, const QuickAddDefaults& defaults) {
            m_quickAdds.append(defaults);
            return QtFuture::makeReadyFuture();
        };
        d.taskDetail = [this](QWidget* parent, const QString& id) {
            m_opened.append(id);
            return titledPage(parent, QStringLiteral("Task ") + id);
        };
        new AppScope(m_window.get(), *m_catalog, *m_repo, d);
        // The catalog fills in after its constructor has returned, so the window is shown only
        // once the inbox is known. A constructor can't use ASSERT_TRUE, so a timeout is recorded
        // and set-up goes on.
        EXPECT_TRUE(waitUntil([&] { return m_catalog->inbox().has_value(); }));
        showActive(m_window.get());
    }
    // Plain member destruction would follow the same order; the body exists to run pending events
    // between the window's end and the catalog's, while the objects its widgets were given still
    // live.
    ~TimeGridTest() override {
        m_window.reset();
        settle(0);
        m_catalog.reset();
        m_repo.reset();
        m_db.reset();
    }

    // Returns the new id once the task is stored. A time of nullopt makes the task all-day;
    // without a duration the grid chooses the block's length.
    QString add(const QString& title, const QString& day, const std::optional<QString>& time,
                std::optional<int> duration = std::nullopt) {
        NewTask args;
        args.dueDate = day;
        args.dueTime = time;
        args.durationMinutes = duration;
        return await(m_repo->addTask(title, args));
    }
    // Reads the repository again on each call, which lets waitUntil() poll for a write. The id
    // must exist, since the result is dereferenced directly.
    Task task(const QString& id) { return *await(m_repo->getTask(id)); }
    QList<Task> tasks(const QStringList& ids) {
        QList<Task> list;
        for (const QString& id : ids)
            list.append(task(id));
        return list;
    }
    // Settles after the push, so the layout is done before a test asks for positions. The empty
    // third argument means no repeat copies. The tasks are handed over as read at that moment; a
    // test passes newer ones through setTasks().
    TimeGrid& grid(const QList<Task>& tasks, const QStringList& days = {kMon, kTue, kWed}) {
        m_window->stack().push([&](QWidget* parent) {
            m_grid = new TimeGrid(
                days, TaskList(tasks), {}, [this](const QString& day) { m_picked.append(day); },
                [this](int steps) { m_shifts.push_back(steps); }, parent);
            return m_grid;
        });
        settle();
        return *m_grid;
    }
    // A point of a day column in global coordinates.
    QPointF at(const QString& day, double x, double y) const {
        // Maps through the current scroll offset, so a point taken before a scroll is out of date
        // after it. y counts column pixels from midnight, including the part scrolled out of view.
        return m_grid->column(day)->mapToGlobal(QPointF(x, y));
    }
    QPointF centre(const QString& day, double y) const {
        return at(day, m_grid->column(day)->width() / 2.0, y);
    }
    DayColumn* col(const QString& day) const { return m_grid->column(day); }

    // Declared first so that it is destroyed last, after the objects that may still read the time.
    // In the same way m_dir outlives the database file inside it.
    ScopedClock m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<Repo> m_repo;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<KitWindow> m_window;
    // Not deleted here: the grid is created as a page of the window's stack. Tests that build one
    // without grid() set this themselves, because at(), centre() and col() go through it.
    TimeGrid* m_grid = nullptr;
    QList<QuickAddDefaults> m_quickAdds;
    QStringList m_opened;
    QStringList m_picked;
    // Not a QList: comparing an emptied QList with an empty one passes memcmp a null pointer.
    std::vector<int> m_shifts;
    Mouse m_mouse;
};

} // namespace

TEST_F(TimeGridTest, OpensAtItsFirstScrollAndDrawsTheNowLineInTodaysColumn) {
    TimeGrid& g = grid({});
    // 392 px for 420 minutes is 56 px an hour, so the now line at minute 510 is 476 px down the
    // column and 84 px below the top of the view.
    EXPECT_EQ(g.scrollOffset(), 392); // 08:30 with today shown: 07:00
    const std::optional<QRectF> bar = g.dragLayer()->nowBar();
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->left(), col(kTue)->geometry().left());
    EXPECT_NEAR(bar->center().y(), yOf(8 * 60 + 30), 0.01);
    EXPECT_TRUE(g.headRow()->head(1)->isToday());
    EXPECT_EQ(g.headRow()->zone(), QStringLiteral("GMT+0"));
}

// The grab point is kept through the drag: the press is 30 minutes into the block, so a pointer at
// 14:38 puts its top at 14:08, minute 848. The target holds that raw minute, while the preview and
// the write round to the nearest quarter: 848 / 15 is 56.5, so 57 quarters, or 855, which is
// 14:15.
TEST_F(TimeGridTest, MoveWritesTheDroppedDayAndTime) {
    const QString id = add(QStringLiteral("Plan"), kMon, QStringLiteral("10:00"), 60);
    TimeGrid& g = grid(tasks({id}));
    // Grabbed at its middle, dropped with its top at 14:08 on Wednesday: 14:15.
    m_mouse.press(col(kMon), centre(kMon, yOf(630)));
    // Ten minutes are about 9 px, more than the 4 px that still pass as a tap in
    // TapsOpenAddAndPick.
    m_mouse.move(centre(kMon, yOf(640)));
    m_mouse.move(centre(kWed, yOf(14 * 60 + 8) + yOf(30)));
    ASSERT_TRUE(g.dragTarget().has_value());
    EXPECT_EQ(g.dragTarget()->toString(), id + QStringLiteral(" 2025-03-05 848"));
    EXPECT_TRUE(g.isDragging());
    const auto preview = g.dragLayer()->preview();
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->text, QStringLiteral("14:15 – 15:15"));
    EXPECT_EQ(preview->box.left(), col(kWed)->geometry().left() + 2);
    m_mouse.release(centre(kWed, yOf(14 * 60 + 8) + yOf(30)));
    // The drag state is cleared within the release event itself, while the write lands later and
    // has to be polled for.
    EXPECT_FALSE(g.dragTarget().has_value());
    EXPECT_FALSE(g.isDragging());
    EXPECT_TRUE(waitUntil([&] { return task(id).dueTime == QStringLiteral("14:15"); }));
    EXPECT_EQ(task(id).dueDate, kWed);
    EXPECT_EQ(task(id).durationMinutes, 60);
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(m_shifts.empty()); // the sideways drag moved the task, not the range
}

TEST_F(TimeGridTest, DropsIntoAndOutOfTheAllDayStrip) {
    const QString timed = add(QStringLiteral("Timed"), kMon, QStringLiteral("10:00"));
    const QString chip = add(QStringLiteral("Chip"), kTue, std::nullopt);
    TimeGrid& g = grid(tasks({timed, chip}));
    AllDayStrip* strip = g.allDayStrip();
    // Chips are listed by day index, so at(1) is Tuesday.
    ASSERT_EQ(strip->chips().at(1).size(), 1);

    m_mouse.press(col(kMon), centre(kMon, yOf(610)));
    const QPointF overStrip = strip->mapToGlobal(strip->cellRect(2).center());
    m_mouse.move(overStrip);
    // Minute 600 is the block's own start, kept although the pointer is off the hours. The drop
    // then clears dueTime instead of writing 10:00.
    EXPECT_EQ(g.dragTarget()->toString(), timed + QStringLiteral(" 2025-03-05 600 all-day"));
    EXPECT_EQ(strip->highlighted(), 2);
    m_mouse.release(overStrip);
    EXPECT_TRUE(waitUntil([&] { return !task(timed).dueTime.has_value(); }));
    EXPECT_EQ(task(timed).dueDate, kWed);

    // The chip's pointer marks the block's top: 09:05 snaps to 09:00.
    m_mouse.press(strip, strip->mapToGlobal(strip->chipBox(1, 0).center()));
    // Events still go to the strip, which took the press, though the pointer is over Monday's
    // hours. 09:05 is minute 545, or 36.3 quarters, so the nearest quarter is 540.
    m_mouse.move(centre(kMon, yOf(300)));
    m_mouse.move(centre(kMon, yOf(9 * 60 + 5)));
    m_mouse.release(centre(kMon, yOf(9 * 60 + 5)));
    EXPECT_TRUE(waitUntil([&] { return task(chip).dueTime == QStringLiteral("09:00"); }));
    EXPECT_EQ(task(chip).dueDate, kMon);
}

TEST_F(TimeGridTest, ADropWhereItWasWritesNothing) {
    const QString id = add(QStringLiteral("Stay"), kMon, QStringLiteral("10:00"));
    const Task before = task(id);
    TimeGrid& g = grid(tasks({id}));
    m_mouse.press(col(kMon), centre(kMon, yOf(610)));
    // Going ten minutes away and back makes this a drag that ends where it began rather than a
    // tap, so neither a write nor the detail page may follow.
    m_mouse.move(centre(kMon, yOf(620)));
    m_mouse.move(centre(kMon, yOf(610)));
    m_mouse.release(centre(kMon, yOf(610)));
    EXPECT_FALSE(g.isDragging());
    // Nothing should happen, so there is no condition to poll for; the pause gives a stray write
    // time to land before updatedAt is compared.
    settle(200);
    EXPECT_EQ(task(id).updatedAt, before.updatedAt);
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(TimeGridTest, ResizeWritesTheDurationFromTheLowerEdge) {
    const QString id = add(QStringLiteral("Grow"), kMon, QStringLiteral("10:00"));
    TimeGrid& g = grid(tasks({id}));
    // The task has no duration, so the edge is taken from the laid-out box and not worked out from
    // an end time.
    const QRectF box = *col(kMon)->blockOf(id);
    const QPointF edge = at(kMon, box.center().x(), box.bottom() - 4);
    m_mouse.hover(col(kMon), edge);
    EXPECT_EQ(col(kMon)->cursor().shape(), Qt::SizeVerCursor);
    m_mouse.hover(col(kMon), at(kMon, box.center().x(), box.top() + 4));
    EXPECT_NE(col(kMon)->cursor().shape(), Qt::SizeVerCursor);

    m_mouse.press(col(kMon), edge);
    m_mouse.move(centre(kMon, yOf(11 * 60 + 40)));
    // In a resize the minute is the pointer's own, 11:40 or 700, with no allowance for the 4 px
    // between grab point and edge. The nearest quarter is 705, or 11:45, and 705 - 600 gives the
    // 105 minutes written.
    EXPECT_EQ(g.dragTarget()->toString(), id + QStringLiteral(" 2025-03-03 700 resize"));
    EXPECT_EQ(g.dragLayer()->preview()->text, QStringLiteral("10:00 – 11:45"));
    // Over another day the resize still previews, and writes, on the task's own day.
    m_mouse.move(centre(kTue, yOf(11 * 60 + 40)));
    EXPECT_EQ(g.dragLayer()->preview()->box.left(), col(kMon)->geometry().left() + 2);
    m_mouse.release(centre(kMon, yOf(11 * 60 + 40)));
    EXPECT_TRUE(waitUntil([&] { return task(id).durationMinutes == 105; }));
    EXPECT_EQ(task(id).dueTime, QStringLiteral("10:00"));
}

TEST_F(TimeGridTest, EdgeScrollInTheLowestZoneCarriesTheTarget) {
    const QString id = add(QStringLiteral("Down"), kMon, QStringLiteral("10:00"));
    TimeGrid& g = grid(tasks({id}));
    QWidget* viewport = g.dayArea()->viewport();
    const int start = g.scrollOffset();
    m_mouse.press(col(kMon), centre(kMon, yOf(610)));
    // x stays in Monday's column while y is 10 px above the viewport's lower border, inside the
    // zone that scrolls.
    const QPointF low(centre(kMon, 0).x(), viewport->mapToGlobal(QPointF(0, viewport->height() - 10)).y());
    m_mouse.move(low);
    // Read before the event loop runs again. The pointer then stays still, so a later rise can
    // come only from the content moving beneath it.
    const int minutes = g.dragTarget()->minutes;
    EXPECT_TRUE(g.edgeScrolling());
    EXPECT_TRUE(waitUntil([&] { return g.scrollOffset() >= start + 40; }));
    EXPECT_GT(g.dragTarget()->minutes, minutes); // the target follows the moved content
    m_mouse.release(low);
    EXPECT_FALSE(g.edgeScrolling());

    // Over the all-day strip the area never scrolls up.
    const int held = g.scrollOffset();
    m_mouse.press(col(kMon), centre(kMon, yOf(610) - 0)); // the block has not moved yet
    m_mouse.move(g.allDayStrip()->mapToGlobal(g.allDayStrip()->cellRect(0).center()));
    settle(150);
    EXPECT_EQ(g.scrollOffset(), held);
    m_mouse.release(g.allDayStrip()->mapToGlobal(g.allDayStrip()->cellRect(0).center()));
}

TEST_F(TimeGridTest, FlingsShiftTheRangeButTaskDragsNever) {
    const QString id = add(QStringLiteral("Fast"), kMon, QStringLiteral("10:00"));
    TimeGrid& g = grid(tasks({id}));
    struct Row {
        const char* name;
        int stepPx; // per 10 ms
        std::vector<int> shifts;
    };
    // Ten steps of 4 px make 40 px in 100 ms, or 400 px/s, and shift the range; steps of 3 px make
    // 300 px/s and don't, so the threshold lies between the two. Dragging right brings earlier
    // days, hence -1.
    const Row rows[] = {
        {"400 px/s to the right", 4, {-1}}, {"400 px/s to the left", -4, {1}}, {"300 px/s", 3, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_shifts.clear();
        QPointF p = centre(kTue, yOf(15 * 60));
        m_mouse.press(col(kTue), p);
        for (int i = 0; i < 10; ++i) {
            p += QPointF(r.stepPx, 0);
            m_mouse.move(p);
        }
        // The pointer doesn't move in these last 5 ms, so a speed taken from the release and the
        // last move alone would be zero.
        m_mouse.release(p, 5);
        settle();
        EXPECT_EQ(m_shifts, r.shifts);
    }
    // A fast sideways drag of a block moves the task and keeps the range.
    m_shifts.clear();
    QPointF p = centre(kMon, yOf(610));
    m_mouse.press(col(kMon), p);
    for (int i = 0; i < 20; ++i) {
        // Twenty steps of a tenth of a column add up to two column widths, Monday to Wednesday.
        p += QPointF(g.column(kMon)->width() / 10.0, 0);
        m_mouse.move(p, 5);
    }
    m_mouse.release(p, 5);
    settle();
    EXPECT_TRUE(m_shifts.empty());
    EXPECT_TRUE(waitUntil([&] { return task(id).dueDate == kWed; }));
}

TEST_F(TimeGridTest, TapsOpenAddAndPick) {
    const QString id = add(QStringLiteral("Tap me"), kMon, QStringLiteral("10:00"), 60);
    TimeGrid& g = grid(tasks({id}));
    {
        SCOPED_TRACE("an empty slot 10 px below 10:00 on Tuesday");
        // A tap rounds down, unlike a drop: 10 px are about 10.7 minutes, so minute 610.7 belongs
        // to the quarter that starts at 10:00, though 10:15 is nearer.
        m_mouse.press(col(kTue), centre(kTue, yOf(600) + 10));
        m_mouse.release(centre(kTue, yOf(600) + 10));
        ASSERT_EQ(m_quickAdds.size(), 1);
        EXPECT_EQ(m_quickAdds[0].defaultDue, kTue);
        EXPECT_EQ(m_quickAdds[0].defaultTime, QStringLiteral("10:00"));
    }
    {
        SCOPED_TRACE("the very bottom");
        // Rounding down matters most here: half a pixel above the day's end gives 23:45, where the
        // nearest quarter would be 24:00, no longer a time of that day.
        m_mouse.press(col(kWed), centre(kWed, kDayPx - 0.5));
        m_mouse.release(centre(kWed, kDayPx - 0.5));
        ASSERT_EQ(m_quickAdds.size(), 2);
        EXPECT_EQ(m_quickAdds[1].defaultTime, QStringLiteral("23:45"));
    }
    {
        SCOPED_TRACE("an all-day cell: untimed");
        AllDayStrip* strip = g.allDayStrip();
        const QPointF cell = strip->mapToGlobal(strip->cellRect(2).center());
        m_mouse.press(strip, cell);
        m_mouse.release(cell);
        ASSERT_EQ(m_quickAdds.size(), 3);
        EXPECT_EQ(m_quickAdds[2].defaultDue, kWed);
        EXPECT_FALSE(m_quickAdds[2].defaultTime.has_value());
    }
    {
        SCOPED_TRACE("a block opens its task; a right press does nothing");
        m_mouse.press(col(kMon), centre(kMon, yOf(640)), Qt::RightButton);
        m_mouse.release(centre(kMon, yOf(640)), 10, Qt::RightButton);
        EXPECT_TRUE(m_opened.isEmpty());
        // Whole pixels, as a mouse reports them: a move of exactly 4 px.
        const QPointF block = centre(kMon, yOf(640)).toPoint();
        // 4 px sideways still count as a tap, so the detail page opens. The quick-add count
        // staying at 3 shows that a block isn't taken for an empty slot.
        m_mouse.press(col(kMon), block);
        m_mouse.move(block + QPointF(4, 0));
        m_mouse.release(block + QPointF(4, 0));
        EXPECT_TRUE(waitUntil([&] { return m_opened == QStringList{id}; }));
        EXPECT_EQ(m_quickAdds.size(), 3);
    }
    {
        SCOPED_TRACE("a day head picks its day");
        QWidget* head = g.headRow()->head(2);
        const QPointF c = head->mapToGlobal(QPointF(head->rect().center()));
        m_mouse.press(head, c);
        m_mouse.release(c);
        EXPECT_TRUE(waitUntil([&] { return m_picked == QStringList{kWed}; }));
    }
}

TEST_F(TimeGridTest, TheMiniCheckCompletesWithoutOpening) {
    const QString id = add(QStringLiteral("Check me"), kMon, QStringLiteral("10:00"), 60);
    TimeGrid& g = grid(tasks({id}));
    const int item = 0;
    // Works out the look of a one-hour block, 600 to 660, so the ring's place follows the layout
    // code and isn't written here in pixels. hitAt() confirms the point before the press.
    const BlockLook look = blockLook(col(kMon)->blockBox(item), spanHeight(BlockSpan{600, 660}), false);
    const QPointF ring = col(kMon)->mapToGlobal(look.check.center());
    EXPECT_EQ(col(kMon)->hitAt(look.check.center()).zone, ColumnZone::check);
    m_mouse.press(col(kMon), ring);
    m_mouse.release(ring);
    EXPECT_TRUE(waitUntil([&] { return task(id).completedAt.has_value(); }));
    settle(100);
    EXPECT_TRUE(m_opened.isEmpty());
    Q_UNUSED(g);
}

TEST_F(TimeGridTest, ANotificationKeepsTheScrollAndTheDrag) {
    const QString id = add(QStringLiteral("Hold"), kMon, QStringLiteral("10:00"));
    TimeGrid& g = grid(tasks({id}));
    // Scrolled before any point is worked out, as the points depend on the offset. At 300, minute
    // 700 is about 353 px down the view, away from the edge zones.
    g.dayArea()->verticalScrollBar()->setValue(300);
    m_mouse.press(col(kMon), centre(kMon, yOf(610)));
    m_mouse.move(centre(kTue, yOf(700)));
    const std::optional<Drag> target = g.dragTarget();
    ASSERT_TRUE(target.has_value());
    const int layouts = col(kMon)->layouts();

    // The heartbeat's settings write notifies; the task list comes again unchanged.
    await(m_repo->setSetting(QStringLiteral("app.foreground.at"), QStringLiteral("1")));
    settle(100);
    // Read again from the repository, so the list holds new objects with equal content; the grid
    // has to compare values to see that nothing changed.
    g.setTasks(TaskList(tasks({id})), {});
    settle(50);
    EXPECT_EQ(g.scrollOffset(), 300);
    EXPECT_EQ(g.dragTarget(), target);
    EXPECT_TRUE(g.isDragging());
    EXPECT_EQ(col(kMon)->layouts(), layouts); // nothing was placed again
    m_mouse.release(centre(kTue, yOf(700)));
    EXPECT_TRUE(waitUntil([&] { return task(id).dueDate == kTue; }));
}

TEST_F(TimeGridTest, RepeatCopiesOpenButDoNotDrag) {
    const QString id = add(QStringLiteral("Daily"), kMon, QStringLiteral("09:00"));
    Task t = task(id);
    m_window->stack().push([&](QWidget* parent) {
        // Built directly because grid() passes no repeat copies. The pick and shift callbacks stay
        // empty, as this test neither taps a day head nor drags sideways.
        m_grid =
            new TimeGrid({kMon, kTue, kWed}, {t}, {RepeatCopy{t, kTue}, RepeatCopy{t, kWed}}, {}, {}, parent);
        return m_grid;
    });
    settle();
    ASSERT_EQ(col(kTue)->items().size(), 1);
    EXPECT_TRUE(col(kTue)->items()[0].copy);
    EXPECT_EQ(col(kTue)->items()[0].placed.key, QStringLiteral("repeat:") + id);
    // The copy starts at minute 540, so 560 is inside it. This pull must open nothing either:
    // after the later tap the list has to hold exactly one id, that of the original task.
    m_mouse.press(col(kTue), centre(kTue, yOf(560)));
    m_mouse.move(centre(kTue, yOf(700)));
    EXPECT_FALSE(m_grid->isDragging());
    m_mouse.release(centre(kTue, yOf(700)));
    m_mouse.press(col(kTue), centre(kTue, yOf(560)));
    m_mouse.release(centre(kTue, yOf(560)));
    EXPECT_TRUE(waitUntil([&] { return m_opened == QStringList{id}; }));
    EXPECT_EQ(task(id).dueDate, kMon);
}

TEST_F(TimeGridTest, TouchHoldsToDragAndPansOtherwise) {
    const QString id = add(QStringLiteral("Touch"), kMon, QStringLiteral("10:00"), 60);
    TimeGrid& g = grid(tasks({id}));
    // A touchEvent() sequence is sent when its temporary is destroyed at the end of the statement,
    // so each statement below is one step of the gesture.
    QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* win = m_window.get();
    // Touch points stay where the finger is, in window coordinates, while the content moves.
    const auto inWindow = [&](const QPointF& global) { return win->mapFromGlobal(global).toPoint(); };
    const QPoint block = inWindow(centre(kMon, yOf(630)));

    // Moving 11 px before the hold scrolls the day area instead; the content follows the finger.
    const int offset = g.scrollOffset();
    QTest::touchEvent(win, screen).press(0, block, win);
    QTest::touchEvent(win, screen).move(0, block + QPoint(0, -11), win);
    QTest::touchEvent(win, screen).move(0, block + QPoint(0, -41), win);
    QTest::touchEvent(win, screen).release(0, block + QPoint(0, -41), win);
    // 41 px is the whole travel since the press, so the first 11 px, which decided between pan and
    // hold, are not lost.
    EXPECT_EQ(g.scrollOffset(), offset + 41);
    // Waits past the hold time, so a hold timer still running after the pan would show up as a
    // drag.
    settle(400);
    EXPECT_FALSE(g.isDragging());

    // A 320 ms hold starts the drag; the drop writes the time under the block's top.
    QTest::touchEvent(win, screen).press(0, inWindow(centre(kMon, yOf(630))), win);
    EXPECT_TRUE(waitUntil([&] { return g.isDragging(); }, 2000));
    // The content has scrolled since block was computed, so this point is mapped anew. The finger
    // is 30 minutes into the block, hence 12:30 drops it at 12:00.
    const QPoint drop = inWindow(centre(kMon, yOf(12 * 60 + 30)));
    QTest::touchEvent(win, screen).move(0, drop, win);
    QTest::touchEvent(win, screen).release(0, drop, win);
    EXPECT_TRUE(waitUntil([&] { return task(id).dueTime == QStringLiteral("12:00"); }));
}

TEST_F(TimeGridTest, InTheCalendarViewANotificationKeepsTheScrollAndTheDrag) {
    await(m_repo->setSetting(QStringLiteral("calendarMode"), QStringLiteral("threeDays")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == CalendarMode::threeDays; }));
    const QString id = add(QStringLiteral("Hosted"), kTue, QStringLiteral("10:00"));
    CalendarView* view = nullptr;
    m_window->stack().push([&](QWidget* parent) { return view = new CalendarView(TaskList(tasks({id})), parent); });
    settle();
    auto* g = qobject_cast<TimeGrid*>(view->grid());
    ASSERT_NE(g, nullptr);
    // Lets at(), centre() and col() work on the grid that the view made.
    m_grid = g;
    // The view starts its three days at today, so Tuesday comes first here and Monday isn't shown.
    EXPECT_EQ(g->days(), (QStringList{kTue, kWed, QStringLiteral("2025-03-06")}));
    EXPECT_EQ(g->scrollOffset(), 392);
    g->dayArea()->verticalScrollBar()->setValue(250);
    m_mouse.press(col(kTue), centre(kTue, yOf(610)));
    m_mouse.move(centre(kWed, yOf(9 * 60)));
    // Mid-way down the day area, away from its edge zones.
    const std::optional<Drag> target = g->dragTarget();
    ASSERT_TRUE(target.has_value());

    await(m_repo->setSetting(QStringLiteral("app.foreground.at"), QStringLiteral("1")));
    settle(100);
    view->setTasks(TaskList(tasks({id})));
    settle(50);
    // The view has to keep the same grid object: a new one would start without the running drag,
    // and m_grid and the mouse target would still point to the old one.
    EXPECT_EQ(view->grid(), g);
    EXPECT_EQ(g->scrollOffset(), 250);
    EXPECT_EQ(g->dragTarget(), target);
    m_mouse.release(centre(kWed, yOf(9 * 60)));
    EXPECT_TRUE(waitUntil([&] { return task(id).dueDate == kWed; }));
}
