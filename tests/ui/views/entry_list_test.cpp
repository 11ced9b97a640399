#include "ui/views/entry_list.h"
#include "ui/views/task_drag.h"
#include "ui/views/task_tile.h"

#include "test_support.h"
#include "ui/kit/nav_stack.h"
#include "ui/support/helpers.h"

#include <QLabel>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

Task task(const QString& id, const std::optional<QString>& parent = std::nullopt) {
    Task t;
    t.id = id;
    t.title = QStringLiteral("Task ") + id;
    t.projectId = QStringLiteral("inbox");
    t.parentId = parent;
    t.createdAt = local(2026, 12, 1);
    t.updatedAt = t.createdAt;
    return t;
}

const GroupKey kA{Grouping::section, QStringLiteral("a")};
const GroupKey kB{Grouping::section, QStringLiteral("b")};

TaskEntry row(const QString& id, const std::optional<GroupKey>& key = kA, int depth = 0) {
    return TaskEntry{TreeRow{task(id), depth}, false, false, false, key};
}

struct Drop {
    QString taskId;
    GroupKey key;
    std::optional<QString> beforeId;
};

// An entry list filling a shown window, recording what is dropped on it.
struct ListWindow {
    KitWindow window;
    EntryList* list = nullptr;
    QList<Drop> drops;

    explicit ListWindow(bool takesDrops = true) {
        window.stack().push([&](QWidget* parent) { return list = new EntryList(parent); });
        if (takesDrops)
            list->setOnDrop(
                [this](const QString& id, const GroupKey& key, const std::optional<QString>& before) {
                    drops.append({id, key, before});
                    return QtFuture::makeReadyFuture();
                });
        list->setEmptyText(QStringLiteral("All clear"), QStringLiteral("Nothing here."));
        showActive(&window);
    }
    void set(QList<ListEntry> entries) {
        list->setEntries(std::move(entries));
        settle();
    }
    QPoint global(int index, QPoint offset = {}) const {
        const QRect r = list->entryRect(index);
        return list->viewport()->mapToGlobal(offset.isNull() ? r.center() : r.topLeft() + offset);
    }
    // Drags task `id` from the first row onto the given global position and drops it there.
    bool dragTo(const QString& id, const QPoint& target) {
        TaskDragController* drag = TaskDragController::start(list, task(id), global(0));
        EXPECT_TRUE(TaskDrag::active());
        drag->moveTo(target);
        return drag->finish(target);
    }
};

} // namespace

TEST(EntryLists, EmptyStatesFollowTheKindsOfEntries) {
    struct Case {
        const char* name;
        QList<ListEntry> entries;
        bool alone;
        bool emptyAfterEntries;
    };
    const Case cases[] = {
        {"no entries", {}, true, false},
        {"only slots", {SlotEntry{kA}, SlotEntry{kB}}, true, false},
        {"only headers", {HeaderEntry{QStringLiteral("A")}, HeaderEntry{QStringLiteral("B")}}, false, true},
        {"a task", {row(QStringLiteral("1")), SlotEntry{kA}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListWindow w;
        w.set(c.entries);
        EXPECT_EQ(w.list->showsEmptyOnly(), c.alone);
        QWidget* empty = w.list->emptyView();
        EXPECT_EQ(empty != nullptr, c.alone || c.emptyAfterEntries);
        if (empty) {
            EXPECT_TRUE(empty->isVisible());
            EXPECT_TRUE(visibleTexts(empty).contains(QStringLiteral("All clear")));
        }
        if (c.emptyAfterEntries) {
            EXPECT_EQ(w.list->model()->rowCount(), int(c.entries.size()) + 1);
            EXPECT_TRUE(visibleTexts(w.list).contains(QStringLiteral("B")));
        }
    }
}

TEST(EntryLists, RebuildsMoveRowsInPlaceAndKeepTheScrollPosition) {
    ListWindow w;
    QList<ListEntry> entries;
    entries.append(HeaderEntry{QStringLiteral("Section A"), 60, nullptr, {}, {}, kA});
    for (int i = 0; i < 60; ++i)
        entries.append(row(QString::number(i)));
    entries.append(SlotEntry{kA});
    w.set(entries);
    QSignalSpy resets(w.list->model(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(w.list->model(), &QAbstractItemModel::rowsMoved);
    QWidget* header = w.list->entryWidget(0);
    ASSERT_NE(header, nullptr);
    const QPersistentModelIndex kept(w.list->model()->index(w.list->indexOfTask(QStringLiteral("30")), 0));
    w.list->verticalScrollBar()->setValue(400);

    // Task 5 moves to the end, task 10 goes away, task "new" arrives, the header's count changes.
    QList<ListEntry> next;
    next.append(HeaderEntry{QStringLiteral("Section A"), 60, nullptr, {}, {}, kA});
    for (int i = 0; i < 60; ++i)
        if (i != 5 && i != 10)
            next.append(row(QString::number(i)));
    next.append(row(QStringLiteral("5")));
    next.append(row(QStringLiteral("new")));
    next.append(SlotEntry{kA});
    w.set(next);

    EXPECT_EQ(resets.count(), 0);
    EXPECT_LE(moves.count(), 2);               // not one move per row after the moved one
    EXPECT_EQ(w.list->entryWidget(0), header); // the header widget survived
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), w.list->indexOfTask(QStringLiteral("30")));
    EXPECT_EQ(w.list->indexOfTask(QStringLiteral("10")), -1);
    EXPECT_EQ(w.list->indexOfTask(QStringLiteral("5")), 59);
    EXPECT_EQ(w.list->indexOfTask(QStringLiteral("new")), 60);
    EXPECT_EQ(w.list->entryCount(), int(next.size()));
    EXPECT_EQ(w.list->verticalScrollBar()->value(), 400);
}

TEST(EntryLists, DropsOnRowsSlotsAndHeadersName) {
    ListWindow w;
    w.set({HeaderEntry{QStringLiteral("A"), 2, nullptr, {}, {}, kA, QStringLiteral("1")},
           row(QStringLiteral("1")),
           TaskEntry{TreeRow{task(QStringLiteral("1a"), QStringLiteral("1")), 1}, false, false, false, kA},
           row(QStringLiteral("2")), SlotEntry{kA}, HeaderEntry{QStringLiteral("B"), 0, nullptr, {}, {}, kB},
           SlotEntry{kB}});
    const QString dragged = QStringLiteral("9");

    EXPECT_TRUE(w.dragTo(dragged, w.global(3)));              // onto row 2: before it
    EXPECT_TRUE(w.dragTo(dragged, w.global(4)));              // the slot: the group's end
    EXPECT_TRUE(w.dragTo(dragged, w.global(0)));              // header A: before its first task
    EXPECT_TRUE(w.dragTo(dragged, w.global(5)));              // empty group B: its end
    EXPECT_FALSE(w.dragTo(dragged, w.global(2)));             // a sub-task row takes nothing
    EXPECT_FALSE(w.dragTo(QStringLiteral("2"), w.global(3))); // a row refuses its own task
    EXPECT_FALSE(TaskDrag::active());

    ASSERT_EQ(w.drops.size(), 4);
    EXPECT_EQ(w.drops[0].key, kA);
    EXPECT_EQ(w.drops[0].beforeId, std::optional<QString>(QStringLiteral("2")));
    EXPECT_EQ(w.drops[1].beforeId, std::nullopt);
    EXPECT_EQ(w.drops[2].beforeId, std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(w.drops[3].key, kB);
    EXPECT_EQ(w.drops[3].beforeId, std::nullopt);
    for (const Drop& d : w.drops)
        EXPECT_EQ(d.taskId, dragged);
}

TEST(EntryLists, HoverShowsTheDropLineOnlyWhereATaskCanLand) {
    ListWindow w;
    w.set({row(QStringLiteral("1")), row(QStringLiteral("2")), SlotEntry{kA}});
    TaskDragController* drag = TaskDragController::start(w.list, task(QStringLiteral("1")), w.global(0));
    drag->moveTo(w.global(0));
    EXPECT_EQ(w.list->dropLineRow(), -1); // over its own row
    drag->moveTo(w.global(1));
    EXPECT_EQ(w.list->dropLineRow(), 1);
    drag->moveTo(w.global(2));
    EXPECT_EQ(w.list->dropLineRow(), 2);
    drag->cancel();
    EXPECT_EQ(w.list->dropLineRow(), -1);
    EXPECT_TRUE(w.drops.isEmpty());
}

TEST(EntryLists, WithoutADropHandlerNothingIsATarget) {
    ListWindow w(false);
    w.set({row(QStringLiteral("1")), row(QStringLiteral("2")), SlotEntry{kA}});
    EXPECT_EQ(w.list->entryRect(2).height(), 0);
    EXPECT_TRUE(w.list->zoneRect(0, TileZone::handle).isEmpty()); // no handle without a drag flag
    EXPECT_FALSE(w.dragTo(QStringLiteral("9"), w.global(1)));
    EXPECT_EQ(w.list->dropLineRow(), -1);

    TaskEntry handled = row(QStringLiteral("1"));
    handled.dragHandle = true;
    w.set({handled, row(QStringLiteral("2"))});
    EXPECT_FALSE(w.list->zoneRect(0, TileZone::handle).isEmpty());
}

TEST(EntryLists, AnEmptyStatesCaptionTakesThePagesWidth) {
    // A caption that fits the page on one line stays on one line (no orphan word below it).
    Empty empty(QStringLiteral("Inbox is empty"),
                QStringLiteral("Anything you add without a project lands here."));
    empty.resize(900, 400);
    empty.show();
    settle();
    QLabel* caption = nullptr;
    for (QLabel* label : empty.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Anything")))
            caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_GT(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    EXPECT_LT(caption->height(), 2 * caption->fontMetrics().lineSpacing());
}

// Rows that leave the list and come back (a search narrowed and widened again) are as tall as
// in a list built afresh: as they were, at another width, with other flags, or newer.
TEST(EntryLists, RowsThatComeBackAreAsTallAsInAFreshList) {
    const auto wordy = [](int i) {
        Task t = task(QString::number(i));
        t.title = QStringLiteral("A title long enough to wrap onto a second line when the list is narrow, "
                                 "number %1")
                      .arg(i);
        t.description = QStringLiteral("Notes");
        return TaskEntry{TreeRow{t}, false, false, false, kA};
    };
    QList<ListEntry> rows;
    for (int i = 0; i < 30; ++i)
        rows.append(wordy(i));
    // Taller than the view too, so that they are sized at the width the rows come back to.
    QList<ListEntry> others;
    for (int i = 0; i < 30; ++i)
        others.append(row(QStringLiteral("other %1").arg(i)));
    using Back = std::function<QList<ListEntry>(QList<ListEntry>)>;
    const Back same = [](QList<ListEntry> l) { return l; };
    struct Case {
        const char* name;
        int width;
        Back back;
    };
    const Case cases[] = {
        {"as they were", 900, same},
        {"after the list narrowed", 420, same},
        {"with details shown", 900,
         [](QList<ListEntry> l) {
             for (ListEntry& e : l)
                 std::get<TaskEntry>(e).showDetails = true;
             return l;
         }},
        {"as newer versions", 900,
         [](QList<ListEntry> l) {
             for (ListEntry& e : l) {
                 Task t = std::get<TaskEntry>(e).row.task;
                 t.title = QStringLiteral("Short");
                 std::get<TaskEntry>(e).row.task = t;
             }
             return l;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListWindow w;
        w.window.resize(900, 600);
        w.set(rows);
        // Other rows are shown, and sized, while these are away.
        w.set(others);
        w.window.resize(c.width, 600);
        settle();
        const QList<ListEntry> back = c.back(rows);
        w.set(back);
        ListWindow fresh;
        fresh.window.resize(c.width, 600);
        fresh.set(back);
        ASSERT_EQ(w.list->viewport()->width(), fresh.list->viewport()->width());
        for (int i = 0; i < back.size(); ++i)
            EXPECT_EQ(w.list->entryRect(i).height(), fresh.list->entryRect(i).height()) << i;
    }
}

// The bar shows only while the rows are taller than the view, also after the view grew.
TEST(EntryLists, TheBarShowsOnlyWhileTheRowsAreTallerThanTheView) {
    ListWindow w;
    w.window.resize(600, 300);
    QList<ListEntry> rows;
    for (int i = 0; i < 12; ++i)
        rows.append(row(QString::number(i)));
    w.set(rows);
    EXPECT_TRUE(w.list->verticalScrollBar()->isVisible());
    w.window.resize(600, 1200);
    settle();
    EXPECT_FALSE(w.list->verticalScrollBar()->isVisible());
    w.window.resize(600, 300);
    settle();
    EXPECT_TRUE(w.list->verticalScrollBar()->isVisible());
    w.set({});
    EXPECT_FALSE(w.list->verticalScrollBar()->isVisible());
}

// A long list measures its rows as they come into view: right after a layout and each scroll
// (no idle time between them) the rows in view are as tall as in a list measured through, and
// when the rest is measured in idle time nothing in the view moves.
TEST(EntryLists, RowsScrolledIntoViewAreMeasuredBeforeTheyShow) {
    QList<ListEntry> rows;
    for (int i = 0; i < 300; ++i) {
        Task t = task(QString::number(i));
        if (i % 5 == 0)
            t.title = QStringLiteral("A title long enough to wrap onto a second line in this list, number %1")
                          .arg(i);
        if (i % 3 == 0)
            t.description = QStringLiteral("Notes");
        rows.append(TaskEntry{TreeRow{t}, false, false, true, kA});
    }
    ListWindow measured;
    measured.window.resize(600, 500);
    measured.set(rows);
    const auto heightOf = [&](int i) { return measured.list->entryRect(i).height(); };

    ListWindow w;
    w.window.resize(600, 500);
    settle();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"shown", [&] { w.list->setEntries(rows); }},
        {"scrolled far down", [&] { w.list->verticalScrollBar()->setValue(9000); }},
        {"scrolled on by a view", [&] { w.list->verticalScrollBar()->setValue(9500); }},
        {"scrolled back up", [&] { w.list->verticalScrollBar()->setValue(300); }},
        {"scrolled down again", [&] { w.list->verticalScrollBar()->setValue(6000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        (void)w.list->entryRect(0); // lays a pending layout out, as a paint would
        const QRect view = w.list->viewport()->rect();
        const int first = w.list->indexAt(QPoint(10, view.top())).row();
        ASSERT_GE(first, 0);
        const int top = w.list->entryRect(first).top();
        for (int i = first; i < w.list->entryCount() && w.list->entryRect(i).top() <= view.bottom(); ++i) {
            EXPECT_EQ(w.list->entryRect(i).height(), heightOf(i)) << i;
            EXPECT_EQ(w.list->entryRect(i + 1).top(), w.list->entryRect(i).bottom() + 1) << i;
        }
        if (&c == &cases[std::size(cases) - 1]) {
            settle(100);
            EXPECT_EQ(w.list->indexAt(QPoint(10, view.top())).row(), first);
            EXPECT_EQ(w.list->entryRect(first).top(), top);
        }
    }
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(w.list->entryRect(i).height(), heightOf(i)) << i;
    EXPECT_EQ(w.list->verticalScrollBar()->maximum(), measured.list->verticalScrollBar()->maximum());
}
