/*
 * Checks that a task collection laid out as a calendar keeps one CalendarView, with its anchor and
 * grid, while new results and setting changes arrive. The test installs the calendar layout, shows
 * a collection, moves the view away from today, then delivers a longer list and compares the view
 * with what it was.
 */
#include "ui/calendar/collection_calendar.h"

#include "../screens/screen_fixture.h"
#include "ui/calendar/calendar_view.h"
#include "ui/kit/nav_stack.h"
#include "ui/views/task_collection.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

class CollectionCalendarTest : public ScreenTest {};

TEST_F(CollectionCalendarTest, ACollectionsCalendarKeepsItsViewAcrossResultsAndNotifications) {
    ScopedClock clock(local(2025, 3, 12, 10, 0));
    // The layout hook is shared by the whole program, so the old value is saved before the install
    // below and put back on every way out, a failed ASSERT included.
    struct Restore {
        CalendarFill saved = CollectionLayouts::calendar();
        ~Restore() { CollectionLayouts::calendar() = saved; }
    } restore;
    installCollectionCalendar();
    const QString dated = addTask(QStringLiteral("Dated"), NewTask{.dueDate = QStringLiteral("2025-03-14")});
    addTask(QStringLiteral("Undated"));
    const QString done = addTask(QStringLiteral("Done"), NewTask{.dueDate = QStringLiteral("2025-03-13")});
    awaitUi(m_repo->completeTask(done));
    TaskCollectionView* collectionView = nullptr;
    m_window->stack().push([&](QWidget* parent) { return collectionView = new TaskCollectionView(parent); });
    showActive(m_window.get());
    TaskCollection c;
    // The finished task is read again after its completion, so the collection holds its closed
    // state. With one open and one closed task in the list, the single row expected below shows
    // that the closed one is dropped.
    c.tasks = {task(dated), awaitUi(m_repo->getTask(done)).value()};
    c.options.layout = ViewLayout::calendar;
    c.projectId = QStringLiteral("inbox");
    collectionView->setCollection(c);
    settle();
    ASSERT_NE(collectionView->calendarHost(), nullptr);
    auto* view = collectionView->calendarHost()->findChild<CalendarView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->tasks().size(), 1); // dated and open only
    EXPECT_EQ(view->tasks()[0].id, dated);

    // Moves off the starting day, so that a view built anew would give itself away by its anchor.
    view->step(1);
    const QString anchor = view->anchor();
    QPointer<CalendarView> kept = view;
    QPointer<CalendarGrid> grid = view->grid();
    // Due on the anchor, so the new task belongs to the days on screen and the existing grid has
    // to take it in.
    c.tasks.append(task(addTask(QStringLiteral("New"), NewTask{.dueDate = anchor})));
    collectionView->setCollection(c);
    awaitUi(m_repo->setSetting(QStringLiteral("dailyGoal"), QStringLiteral("9")));
    ASSERT_TRUE(waitUntil([&] { return m_catalog->dailyGoal() == 9; }));
    settle(40);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(collectionView->calendarHost()->findChild<CalendarView*>(), kept.data());
    EXPECT_EQ(kept->anchor(), anchor);
    EXPECT_EQ(kept->grid(), grid.data());
    // The collection now has three tasks; the finished one is still left out.
    EXPECT_EQ(kept->tasks().size(), 2);
}
