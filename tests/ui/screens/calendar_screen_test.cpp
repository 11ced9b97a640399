/*
 * Drives the calendar screen in a real window over the test repository and looks at its page
 * fields, the tasks its view holds and the grid it shows. Writes go through the repository and
 * reach the view later, so the tests wait for the view's task list before they compare it. The
 * last test swaps the view's grid factory for one that makes recording grids, which shows the
 * order in which task lists arrive. That factory is shared state and is put back when the test
 * ends.
 */
#include "ui/screens/calendar_screen.h"

#include "screen_fixture.h"
#include "ui/calendar/calendar_view.h"
#include "ui/kit/nav_stack.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDate>
#include <QPointer>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Despite the name this gives the titles, in list order, which is what the tests compare.
QStringList ids(const TaskList& tasks) {
    QStringList out;
    for (const Task& t : tasks)
        out.append(t.title);
    return out;
}

class CalendarScreenTest : public ScreenTest {
protected:
    // Pushes a calendar screen on the window's stack and lets it settle. The factory also stores
    // the pointer in the local, so the caller gets the exact type without a cast.
    CalendarScreen* open() {
        CalendarScreen* screen = nullptr;
        m_window->stack().push([&](QWidget* parent) { return screen = new CalendarScreen(parent); });
        showActive(m_window.get());
        settle();
        return screen;
    }
};

} // namespace

TEST_F(CalendarScreenTest, ShowsEveryScheduledOpenTaskOnTheCalendarBackground) {
    addTask(QStringLiteral("Dated"), NewTask{.dueDate = QStringLiteral("2025-03-12")});
    addTask(QStringLiteral("Undated"));
    const QString done = addTask(QStringLiteral("Done"), NewTask{.dueDate = QStringLiteral("2025-03-12")});
    // This task has the same date as "Dated", so its completion alone can keep it out of the list.
    awaitUi(m_repo->completeTask(done));
    CalendarScreen* screen = open();
    EXPECT_EQ(screen->fields().title, QStringLiteral("Calendar"));
    EXPECT_TRUE(screen->fields().showAdd);
    EXPECT_FALSE(screen->fields().subpage);
    EXPECT_FALSE(screen->fields().selectable);
    EXPECT_EQ(screen->fields().background, QColor::fromRgba(0xFFFFFFFF));
    EXPECT_NE(findButton(screen, QStringLiteral("Add task")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->view()->tasks().isEmpty(); }));
    EXPECT_EQ(ids(screen->view()->tasks()), QStringList{QStringLiteral("Dated")});

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    applyTheme(*app, ThemeBrightness::Dark);
    settle();
    EXPECT_EQ(screen->fields().background, QColor::fromRgba(0xFF202124));
    // The theme is set on the application, not on the screen, so going back to light also keeps
    // dark from leaking into later tests.
    applyTheme(*app, ThemeBrightness::Light);
    settle();
    EXPECT_EQ(screen->fields().background, QColor::fromRgba(0xFFFFFFFF));
}

TEST_F(CalendarScreenTest, ANewResultKeepsTheAnchorAndTheGrid) {
    CalendarScreen* screen = open();
    CalendarView* view = screen->view();
    view->step(2);
    const QString anchor = view->anchor();
    // A QPointer turns null when its object is deleted, so a replaced grid fails the comparison
    // below even if the new one lands at the same address.
    QPointer<CalendarGrid> grid = view->grid();
    addTask(QStringLiteral("Later"), NewTask{.dueDate = anchor});
    ASSERT_TRUE(waitUntil([&] { return view->tasks().size() == 1; }));
    // The task is already in the view; the extra time lets a late rebuild of the grid or a jump of
    // the anchor show itself.
    settle(40);
    EXPECT_EQ(view->anchor(), anchor);
    EXPECT_EQ(view->grid(), grid.data());
}

namespace {
// Notes how many tasks its view held at each input.
struct CountingGrid : CalendarGrid {
    using CalendarGrid::CalendarGrid;
    // Records the list of the enclosing view and does not call the base, so the input itself is
    // dropped. Outside a CalendarView nothing is recorded.
    void setInput(const CalendarGridInput&) override {
        if (CalendarView* view = findView())
            held.append(ids(view->tasks()));
    }
    CalendarView* findView() const {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* view = qobject_cast<CalendarView*>(w))
                return view;
        return nullptr;
    }
    QList<QStringList> held;
};
} // namespace

// The shown days' tasks come first, painted before the whole list is read; then every
// scheduled task, the ones far from the shown days included.
TEST_F(CalendarScreenTest, TheShownDaysComeFirstAndThenEveryScheduledTask) {
    QList<QPointer<CountingGrid>> made;
    // Puts the factory back in its destructor, so a failed ASSERT that leaves the test early
    // restores it too. It is declared after `made` and so destroyed before it, which means the
    // lambda holding a reference to `made` is gone first.
    struct Restore {
        CalendarView::TimeGridFactory saved = CalendarView::timeGridFactory();
        ~Restore() { CalendarView::timeGridFactory() = saved; }
    } restore;
    CalendarView::timeGridFactory() = [&made](QWidget* parent) {
        auto* g = new CountingGrid(parent);
        made.append(g);
        return g;
    };
    // In day mode the shown range is a single day, so the first result can be told apart from the
    // full one.
    awaitUi(m_catalog->setCalendarMode(CalendarMode::day));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->calendarMode() == CalendarMode::day; }));
    const QDate today = QDate::currentDate();
    const auto day = [&](int offset) { return today.addDays(offset).toString(Qt::ISODate); };
    addTask(QStringLiteral("Far"), NewTask{.dueDate = day(400)});
    addTask(QStringLiteral("Daily"), NewTask{.dueDate = day(-30), .recurrence = QStringLiteral("every day")});
    addTask(QStringLiteral("Late"), NewTask{.dueDate = day(-3)});
    addTask(QStringLiteral("Now"), NewTask{.dueDate = day(0)});
    CalendarScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->view()->tasks().size() == 4; }));
    settle(20);
    ASSERT_FALSE(made.isEmpty());
    ASSERT_FALSE(made.last().isNull());
    QList<QStringList> held;
    // Empty inputs and repeats in a row are dropped: [], A, A, B becomes A, B. What counts is the
    // order of distinct lists, not how often the grid was fed.
    for (const QStringList& h : std::as_const(made.last()->held))
        if (!h.isEmpty() && (held.isEmpty() || held.last() != h))
            held.append(h);
    // "Daily" is dated 30 days back but recurs today, so it is in the first list, while "Late" and
    // "Far" are not. The full list runs by due date: -30, -3, 0 and 400 days.
    EXPECT_EQ(held, (QList<QStringList>{{"Daily", "Now"}, {"Daily", "Late", "Now", "Far"}}));
}
