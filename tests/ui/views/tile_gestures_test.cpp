/*
 * Drives task rows with synthesised Qt mouse events and checks what each part of a row does: the
 * check completes, the chevron collapses, the body opens or selects, and a long press selects or
 * starts a drag. Most tests go through a list on a stack page, and some use a standalone tile
 * beside it or alone. The list page carries a selection scope bound to the fixture's selection, so
 * a test can change the selection directly and watch the rows react. Changes to stored tasks are
 * awaited with waitUntil, not read straight after the click.
 */
#include "ui/views/entry_list.h"
#include "ui/views/task_drag.h"
#include "ui/views/task_tile.h"

#include "views_fixture.h"

#include <QHoverEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

class TileGestures : public ViewsTest {
protected:
    // A list page with its own selection scope, showing the given rows.
    EntryList* listOf(const QList<TreeRow>& rows) {
        QWidget* page = window().stack().push([this](QWidget* parent) {
            auto* host = new QWidget(parent);
            // The scope shares its host with the list, which is how the rows come to follow
            // m_selection without being handed it.
            new SelectionScope(host, m_selection);
            m_list = new EntryList(host);
            // The host has no layout, so the list needs an explicit size before its zones can be
            // located and clicked.
            m_list->setGeometry(0, 0, 800, 600);
            return host;
        });
        Q_UNUSED(page);
        // Entries made here carry no handle flag. A test that needs a drag handle calls this with
        // no rows and then sets its own entries.
        QList<ListEntry> entries;
        for (const TreeRow& r : rows)
            entries.append(TaskEntry{r});
        m_list->setEntries(entries);
        settle();
        return m_list;
    }
    void click(int index, TileZone zone) {
        // The event goes to the viewport, which is the widget that receives the mouse in a scroll
        // area. The zone is looked up at each click, so a row that has moved or been rebuilt is
        // still hit.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->zoneRect(index, zone).center());
    }
    Selection m_selection;
    EntryList* m_list = nullptr;
};

TEST_F(TileGestures, CheckOpenChevronAndSelection) {
    const QString a = addTask(QStringLiteral("A"));
    const QString b = addTask(QStringLiteral("B"));
    addTask(QStringLiteral("B1"), NewTask{.parentId = b});
    // After the task come the depth, whether there is a chevron and whether it is collapsed: B is
    // at depth 0 with an open chevron. B1 is stored but gets no row of its own.
    EntryList* list = listOf({TreeRow{task(a)}, TreeRow{task(b), 0, true, false}});
    EXPECT_EQ(list->tileModelAt(0).checkLabel(), QStringLiteral("Complete task, priority 4"));

    click(0, TileZone::check);
    EXPECT_TRUE(waitUntil([&] { return done(a); }));
    EXPECT_TRUE(waitUntil([&] { return bar() == QStringLiteral("Task completed"); }));

    click(1, TileZone::chevron);
    EXPECT_TRUE(waitUntil([&] { return task(b).isCollapsed; }));

    click(1, TileZone::body);
    // Exactly one entry also shows that the earlier clicks on the check and the chevron opened
    // nothing.
    EXPECT_EQ(m_openedTasks, QStringList({b}));

    // While selecting, a tap toggles the row instead of opening it; the check still completes.
    window().stack().pop();
    // Toggling b is enough to start selecting, so the body click on the other row has to add a.
    // The count of opened tasks then stays at the 1 left by the earlier click on b.
    m_selection.toggle(b);
    settle();
    click(0, TileZone::body);
    EXPECT_TRUE(m_selection.contains(a));
    EXPECT_TRUE(list->tileModelAt(0).selected);
    EXPECT_EQ(m_openedTasks.size(), 1);
}

TEST_F(TileGestures, ALongPressSelectsOrDragsAfterHalfASecond) {
    const QString a = addTask(QStringLiteral("A"));
    EntryList* list = listOf({TreeRow{task(a)}});
    const QPoint at = list->zoneRect(0, TileZone::body).center();

    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    // The extra 150 ms let the long press fire while the button is still down. The release that
    // follows must not count as a tap, which is why no task may have been opened.
    QTest::qWait(kLongPressMs + 150);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(m_selection.contains(a)); // the first long press starts selecting
    EXPECT_TRUE(m_openedTasks.isEmpty());
    // Selecting has to end before the second half, because a row does not offer its long-press
    // drag while anything is selected.
    m_selection.clear();

    list->setLongPressDrag(true);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(kLongPressMs + 150);
    // Checked while the button is still held. It is an ASSERT because the lines below dereference
    // the controller.
    ASSERT_NE(TaskDragController::current(), nullptr);
    EXPECT_TRUE(TaskDrag::active());
    EXPECT_EQ(TaskDragController::current()->taskId(), a);
    EXPECT_TRUE(TaskDragController::current()->fromLongPress());
    // No release is sent for this press, so the drag is ended by hand. It must leave the selection
    // empty, unlike the first long press.
    TaskDragController::current()->cancel();
    EXPECT_FALSE(TaskDrag::active());
    EXPECT_FALSE(m_selection.active());
}

TEST_F(TileGestures, ASingleTileWidgetCompletesAndOpens) {
    const QString a = addTask(QStringLiteral("Alone"));
    TaskTile* tile = nullptr;
    window().stack().push([&](QWidget* parent) {
        // The tile is itself the page; the captured pointer lets the test reach it once it is on
        // the stack.
        tile = new TaskTile(TreeRow{task(a)}, TileFlags{.showDetails = true}, parent);
        return tile;
    });
    settle();
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->zoneRect(TileZone::body).center());
    EXPECT_EQ(m_openedTasks, QStringList({a}));
    window().stack().pop();
    settle();
    ASSERT_TRUE(clickButton(tile, QStringLiteral("Complete task, priority 4"))); // found by its label
    EXPECT_TRUE(waitUntil([&] { return done(a); }));
    tile->setRow(TreeRow{task(a)}); // its owner hands it the row as stored now
    EXPECT_NE(findButton(tile, QStringLiteral("Reopen task")), nullptr);
}

TEST_F(TileGestures, ListRowsNameTheirChevronAndHandleInTooltips) {
    const QString open = addTask(QStringLiteral("Open parent"));
    const QString shut = addTask(QStringLiteral("Shut parent"));
    const QString plain = addTask(QStringLiteral("Plain"));
    // Starts empty because the third row below needs the handle flag, which listOf does not set.
    EntryList* list = listOf({});
    // The first two rows differ in the collapsed value: false gives the tooltip for collapsing,
    // true the one for expanding. Only the third has a handle.
    list->setEntries({TaskEntry{TreeRow{task(open), 0, true, false}},
                      TaskEntry{TreeRow{task(shut), 0, true, true}}, TaskEntry{TreeRow{task(plain)}, true}});
    settle();
    const auto tipAt = [&](int index, TileZone zone) {
        return list->toolTipAt(list->zoneRect(index, zone).center());
    };
    EXPECT_EQ(tipAt(0, TileZone::chevron), QStringLiteral("Collapse sub-tasks"));
    EXPECT_EQ(tipAt(1, TileZone::chevron), QStringLiteral("Expand sub-tasks"));
    EXPECT_EQ(tipAt(2, TileZone::handle), QStringLiteral("Drag to move or reorder"));
    EXPECT_EQ(tipAt(2, TileZone::body), QString());
}

TEST_F(TileGestures, ListRowsOfferTheirCheckChevronAndHandleAsNamedButtons) {
    const QString urgent = addTask(QStringLiteral("Urgent"), NewTask{.priority = 1});
    const QString parent = addTask(QStringLiteral("Parent"));
    addTask(QStringLiteral("Child"), NewTask{.parentId = parent});
    EntryList* list = listOf({});
    list->setEntries(
        {TaskEntry{TreeRow{task(urgent)}, true}, TaskEntry{TreeRow{task(parent), 0, true, false}}});
    settle();
    EXPECT_NE(findButton(list, QStringLiteral("Drag to move or reorder")), nullptr);
    ASSERT_TRUE(clickButton(list, QStringLiteral("Collapse sub-tasks")));
    EXPECT_TRUE(waitUntil([&] { return task(parent).isCollapsed; }));
    ASSERT_TRUE(clickButton(list, QStringLiteral("Complete task, priority 1")));
    EXPECT_TRUE(waitUntil([&] { return done(urgent); }));

    // The buttons follow the rows as the list is rebuilt.
    list->setEntries({TaskEntry{TreeRow{task(urgent)}}, TaskEntry{TreeRow{task(parent), 0, true, true}}});
    settle();
    // The urgent task was read again after completion, so its check now offers reopening. The
    // parent row was passed as collapsed, and neither row has the handle flag any more.
    EXPECT_NE(findButton(list, QStringLiteral("Reopen task")), nullptr);
    EXPECT_NE(findButton(list, QStringLiteral("Expand sub-tasks")), nullptr);
    EXPECT_EQ(findButton(list, QStringLiteral("Drag to move or reorder")), nullptr);
}

TEST_F(TileGestures, TheSelectedBackgroundFadesInAndOut) {
    const QString a = addTask(QStringLiteral("A"));
    EntryList* list = listOf({TreeRow{task(a)}});
    auto* tile = new TaskTile(TreeRow{task(a)}, TileFlags{}, list->parentWidget()); // in the same scope
    tile->show();
    settle();
    const auto levels = [&] { return std::pair{list->selectionLevel(a), tile->selectionLevel()}; };
    EXPECT_EQ(levels(), std::pair(0.0, 0.0));

    m_selection.toggle(a);
    // Read straight after the toggle, with no wait between, so a background that jumped to its
    // final level would fail here.
    EXPECT_LT(list->selectionLevel(a), 1.0); // on its way, not there at once
    EXPECT_LT(tile->selectionLevel(), 1.0);
    // Both surfaces must land exactly on 1.0, not merely near it, for this wait to end.
    EXPECT_TRUE(waitUntil([&] { return levels() == std::pair(1.0, 1.0); }));

    m_selection.toggle(a);
    EXPECT_GT(list->selectionLevel(a), 0.0);
    EXPECT_GT(tile->selectionLevel(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return levels() == std::pair(0.0, 0.0); }));
}

TEST_F(TileGestures, APressedCheckShowsItsRoundHighlightUntilReleased) {
    const QString a = addTask(QStringLiteral("A"));
    EntryList* list = listOf({TreeRow{task(a)}});
    auto* tile = new TaskTile(TreeRow{task(a)}, TileFlags{}, list->parentWidget());
    // Placed away from the list's row at the top, with the height the tile itself asks for at 400
    // pixels wide.
    tile->setGeometry(0, 300, 400, tile->heightForWidth(400));
    tile->show();
    settle();
    struct Case {
        const char* name;
        QWidget* surface;
        QRect check;
    };
    const Case cases[] = {{"list row", list->viewport(), list->zoneRect(0, TileZone::check)},
                          {"single tile", tile, tile->zoneRect(TileZone::check)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pressed on the touch margin, off the circle itself.
        const QPoint at = c.check.topLeft() + QPoint(c.check.width() / 2, 3);
        // A child widget may cover this point and would get the press in real use, so it is
        // preferred; childAt gives null when there is none. The point is then mapped from the
        // surface into whichever widget was chosen.
        QWidget* target = c.surface->childAt(at) ? c.surface->childAt(at) : c.surface;
        const auto shot = [&] {
            // Only the press is compared: whatever hover the pointer events left goes.
            QHoverEvent leave(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1), at);
            QCoreApplication::sendEvent(c.surface, &leave);
            settle();
            return c.surface->grab(c.check).toImage();
        };
        // Each surface is compared with its own earlier picture, so the test depends on no
        // particular font or colours. The pressed shot must differ and the released one must match
        // again.
        const QImage before = shot();
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(c.surface, at));
        EXPECT_NE(shot(), before);
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(c.surface, at));
        EXPECT_EQ(shot(), before);
    }
}
