/*
 * Drags tasks in shown windows and checks scrolling near the list's edges, the card under the
 * pointer and the drop on a target outside the list. A drag starts from TaskDragController::start
 * or a press on a row's handle, is moved in global coordinates, and ends by cancel, finish or a
 * mouse release. The active flag and the current controller are shared by the whole process, so
 * each test ends its drag before it returns.
 */
#include "ui/views/entry_list.h"
#include "ui/views/task_drag.h"

#include "ui/kit/task_drop_target.h"
#include "views_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

Task plain(const QString& id) {
    Task t;
    t.id = id;
    t.title = QStringLiteral("Task ") + id;
    t.projectId = QStringLiteral("inbox");
    return t;
}

} // namespace

TEST(DragEdgeScrolls, ScrollOnlyDuringATaskDragAndStopWhenItEnds) {
    KitWindow window(600, 700);
    EntryList* list = nullptr;
    // The lambda both stores the list for the test and returns it as the page.
    window.stack().push([&](QWidget* parent) { return list = new EntryList(parent); });
    QList<ListEntry> entries;
    // Enough rows to overflow the viewport; a list that fits would have nothing to scroll.
    for (int i = 0; i < 200; ++i)
        entries.append(TaskEntry{TreeRow{plain(QString::number(i))}});
    list->setEntries(entries);
    showActive(&window);
    settle();
    DragEdgeScroll* edge = list->edgeScroll();
    QWidget* box = list->viewport();
    // Takes a height within the viewport, where values below 0 or above its height are points
    // outside the list.
    const auto at = [&](int y) { return box->mapToGlobal(QPoint(100, y)); };
    // Read after settle, once the layout has given the viewport its final height.
    const int h = box->height();

    edge->pointerMoved(at(h - 10)); // no drag: nothing
    EXPECT_FALSE(edge->scrolling());

    TaskDragController* drag = TaskDragController::start(list, plain(QStringLiteral("0")), at(100));
    ASSERT_TRUE(TaskDrag::active());
    struct Case {
        int y;
        double velocity;
    };
    // Negative speeds scroll up. The values fit a zone 72 pixels deep and an eighth of the depth
    // reached: at 36 that is (72 - 36) / 8 = 4.5, at 0 it is 9. Outside the list it grows to 13.5
    // at -36 and stays there at -200. One pixel into the bottom zone gives 1.8 instead of 0.125,
    // so there is a lowest speed too; exactly at h - 72 it is still 0.
    const Case cases[] = {{36, -4.5},  {0, -9},       {-36, -13.5}, {-200, -13.5},
                          {h - 72, 0}, {h - 71, 1.8}, {h / 2, 0}};
    for (const Case& c : cases) {
        drag->moveTo(at(c.y));
        EXPECT_NEAR(edge->velocity(), c.velocity, 0.01) << "y " << c.y;
        EXPECT_EQ(edge->scrolling(), c.velocity != 0) << "y " << c.y;
    }

    // The speed alone does not prove movement, so this waits for the scroll bar itself to advance
    // by more than 20.
    drag->moveTo(at(h - 5));
    const int before = list->verticalScrollBar()->value();
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->value() > before + 20; }, 2000));

    // At the top the timer keeps running without moving.
    list->verticalScrollBar()->setValue(0);
    drag->moveTo(at(2));
    settle(60);
    EXPECT_TRUE(edge->scrolling());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    drag->cancel(); // the flag turns false: stops at once, though the pointer is in a zone
    EXPECT_FALSE(TaskDrag::active());
    EXPECT_FALSE(edge->scrolling());
}

TEST(TaskDrags, TheFeedbackCardFollowsThePointerAndTheFlagTellsEveryChange) {
    KitWindow window;
    showActive(&window);
    // Created before the drag starts, so it records both changes: one to active and one back.
    QSignalSpy flag(&TaskDrag::instance(), &TaskDrag::activeChanged);
    const QPoint start = window.mapToGlobal(QPoint(100, 100));
    Task t = plain(QStringLiteral("x"));
    // Far wider than the card may be, so the 300 limit below is really put to the test.
    t.title = QString(400, QLatin1Char('w'));
    TaskDragController* drag = TaskDragController::start(&window, t, start, QPoint(10, 10));
    ASSERT_NE(drag->feedback(), nullptr);
    EXPECT_LE(drag->feedback()->width(), 300);
    drag->moveTo(window.mapToGlobal(QPoint(300, 200)));
    // The card stays at the pointer minus the offset given to start: 300 - 10 and 200 - 10.
    EXPECT_EQ(drag->feedback()->pos(), QPoint(290, 190));
    // The real pointer ends it too: the release anywhere in the window drops.
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(TaskDragController::current(), nullptr);
    EXPECT_EQ(flag.count(), 2);
    EXPECT_FALSE(TaskDrag::active());
}

class SidebarDrops : public ViewsTest {};

// Covers the whole path: a press on the row's handle, a move onto a widget outside the list, and a
// drop whose callback changes the stored project.
TEST_F(SidebarDrops, ATargetBesideTheListTakesTheTask) {
    exec(QStringLiteral(
             "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'w', 'Work', 1)"),
         {}, {QStringLiteral("projects")});
    const QString t = addTask(QStringLiteral("Move me"));
    KitWindow& w = window();
    EntryList* list = nullptr;
    QLabel* entry = nullptr;
    w.stack().push([&](QWidget* parent) {
        auto* page = new QWidget(parent);
        auto* row = new QHBoxLayout(page);
        // A sidebar entry as the shell builds it: a widget with a drop target.
        entry = new QLabel(QStringLiteral("Work"), page);
        entry->setFixedWidth(200);
        // The callback runs after this builder has returned, so it captures a copy of the pointer;
        // the repo still belongs to the fixture.
        Repo* repo = m_repo.get();
        new TaskDropTarget(entry, [repo](const QString& id) { repo->moveTask(id, QStringLiteral("w")); });
        row->addWidget(entry);
        list = new EntryList(page);
        row->addWidget(list);
        return page;
    });
    TaskEntry e{TreeRow{task(t)}};
    e.dragHandle = true;
    list->setEntries({e});
    // The handle's rectangle is read next and depends on the finished layout.
    settle();
    const QPoint handle = list->zoneRect(0, TileZone::handle).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, handle);
    ASSERT_NE(TaskDragController::current(), nullptr); // the handle drags at once
    TaskDragController* drag = TaskDragController::current();
    // The card keeps the pointer's offset from the handle as it follows the pointer.
    const QPoint handleCorner = list->viewport()->mapToGlobal(list->zoneRect(0, TileZone::handle).topLeft());
    // Distance from the handle's top left corner to the pressed point. The card begins exactly on
    // that corner and must later sit at the pointer minus this distance.
    const QPoint offset = list->viewport()->mapToGlobal(handle) - handleCorner;
    ASSERT_NE(drag->feedback(), nullptr);
    EXPECT_EQ(drag->feedback()->mapToGlobal(QPoint(0, 0)), handleCorner);
    drag->moveTo(entry->mapToGlobal(entry->rect().center()));
    EXPECT_EQ(drag->feedback()->mapToGlobal(QPoint(0, 0)),
              entry->mapToGlobal(entry->rect().center()) - offset);
    EXPECT_TRUE(TaskDropTarget::of(entry)->isHovered());
    EXPECT_TRUE(drag->finish(entry->mapToGlobal(entry->rect().center())));
    // finish reports that a target took the task, but the write may still be under way, so the
    // stored project is polled.
    EXPECT_TRUE(waitUntil([&] { return task(t).projectId == QLatin1String("w"); }));
}
