#include "ui/views/entry_list.h"
#include "ui/views/task_drag.h"
#include "ui/views/task_tile.h"

#include "test_support.h"
#include "ui/kit/nav_stack.h"
#include "ui/support/helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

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

namespace {

// Entries written as words: "H:label" a header, "S:a" the slot of group a, "a0-29" tasks a0
// to a29, "a2*" a newer version of task a2, any other word a task. Rows of one id are one
// shared row, as a watched list hands them on.
struct Rows {
    QHash<QString, Shared<Task>> shared;
    QList<ListEntry> operator()(const QString& words) {
        QList<ListEntry> out;
        const auto add = [&](const QString& id) {
            if (!shared.contains(id))
                shared.insert(id, task(id));
            out.append(TaskEntry{TreeRow{shared.value(id)}, false, false, false, kA});
        };
        for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (w.startsWith(QLatin1String("H:"))) {
                out.append(HeaderEntry{w.mid(2), 0});
            } else if (w.startsWith(QLatin1String("S:"))) {
                out.append(SlotEntry{GroupKey{Grouping::section, w.mid(2)}});
            } else if (w.endsWith(QLatin1Char('*'))) {
                Task t = task(w.chopped(1));
                t.title = QStringLiteral("Changed ") + t.id;
                out.append(TaskEntry{TreeRow{t}, false, false, false, kA});
            } else if (const qsizetype dash = w.indexOf(QLatin1Char('-')); dash > 0) {
                const QString stem = w.left(1);
                for (int i = w.mid(1, dash - 1).toInt(); i <= w.mid(dash + 1).toInt(); ++i)
                    add(stem + QString::number(i));
            } else {
                add(w);
            }
        }
        return out;
    }
};

QString describe(const ListEntry& e) {
    if (const auto* t = std::get_if<TaskEntry>(&e))
        return t->row.task->id + QLatin1Char('=') + t->row.task->title;
    if (const auto* h = std::get_if<HeaderEntry>(&e))
        return QStringLiteral("H:") + h->label;
    if (const auto* s = std::get_if<SlotEntry>(&e))
        return QStringLiteral("S:") + *s->dropKey.id;
    return QStringLiteral("W");
}

} // namespace

// A rebuild gives the rows of a list built fresh from the same entries, row for row and as
// tall, and the rows that stayed keep their model indexes, header widgets, the focus and the
// scroll position: with changes at either end, in the middle, and keys that repeat.
TEST(EntryLists, ARebuildShowsWhatAFreshListShowsAndKeepsTheUsersPlace) {
    const QString start = QStringLiteral("H:One a0-29 H:Two b0-9 S:a");
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"an add in the middle", start, QStringLiteral("H:One a0-29 H:Two new b0-9 S:a")},
        {"an add at the front", start, QStringLiteral("new H:One a0-29 H:Two b0-9 S:a")},
        {"an add at the end", start, QStringLiteral("H:One a0-29 H:Two b0-9 S:a new")},
        {"a run of adds", start, QStringLiteral("H:One a0-29 H:Two x0-5 b0-9 S:a")},
        {"a remove in the middle", start, QStringLiteral("H:One a0-14 a16-29 H:Two b0-9 S:a")},
        {"a remove at the front", start, QStringLiteral("a0-29 H:Two b0-9 S:a")},
        {"a remove at the end", start, QStringLiteral("H:One a0-29 H:Two b0-9")},
        {"a move down", start, QStringLiteral("H:One a0-2 a4-29 H:Two b0-5 a3 b6-9 S:a")},
        {"a move up", start, QStringLiteral("b5 H:One a0-29 H:Two b0-4 b6-9 S:a")},
        {"neighbours swapped", start, QStringLiteral("H:One a0-3 a5 a4 a6-29 H:Two b0-9 S:a")},
        {"a newer row and a move", start, QStringLiteral("H:One a0-1 a2* a3-29 H:Two b1-9 b0 S:a")},
        {"an add and a remove apart", start, QStringLiteral("H:One a1-29 H:Two b0-9 new S:a")},
        {"a task shown twice at both ends", QStringLiteral("a0 a1-29 b0-9 a0"),
         QStringLiteral("a0 a1-29 b0-4 new b5-9 a0")},
        {"an added row repeats one at the front", start, QStringLiteral("H:One a0-29 H:Two a0 b0-9 S:a")},
        {"an added row repeats one at the back", start, QStringLiteral("H:One a0-29 b9 H:Two b0-9 S:a")},
        {"a header label twice", QStringLiteral("H:Day a0-29 H:Day b0-9"),
         QStringLiteral("H:Day a0-29 H:Day new b0-9")},
        {"a repeat within the changed rows", start, QStringLiteral("H:One a0-29 x x H:Two b0-9 S:a")},
        {"a repeat removed", QStringLiteral("a0-29 b0 b0 b1-9"), QStringLiteral("a0-29 b0 b1-9")},
        {"every row new", start, QStringLiteral("c0-39")},
        {"most rows removed, one kept apart", start, QStringLiteral("a10-29 b3")},
        {"the first rows, then every row", QStringLiteral("H:One a0-24"), start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        const QList<ListEntry> before = rows(c.before);
        const QList<ListEntry> after = rows(c.after);
        ListWindow w;
        w.window.resize(600, 400);
        w.set(before);
        QSignalSpy resets(w.list->model(), &QAbstractItemModel::modelReset);
        // There and back: a wrong key kept from the first rebuild shows in the second.
        for (const QList<ListEntry>* next : {&after, &before}) {
            SCOPED_TRACE(next == &after ? "there" : "back");
            QHash<QString, QPersistentModelIndex> kept;
            for (const QString& id : rows.shared.keys())
                if (const int at = w.list->indexOfTask(id); at >= 0)
                    kept.insert(id, QPersistentModelIndex(w.list->model()->index(at, 0)));
            QHash<QString, QWidget*> headers;
            for (int i = 0; i < w.list->entryCount(); ++i)
                if (const auto* h = std::get_if<HeaderEntry>(&w.list->entry(i));
                    h && !headers.contains(h->label))
                    headers.insert(h->label, w.list->entryWidget(i));
            const QString focus = w.list->indexOfTask(QStringLiteral("a20")) >= 0 ? QStringLiteral("a20")
                                                                                  : QStringLiteral("c20");
            showActive(&w.window);
            w.list->setFocus();
            w.list->setFocusedRow(w.list->indexOfTask(focus));
            w.list->verticalScrollBar()->setValue(300);
            settle();
            ASSERT_EQ(w.list->verticalScrollBar()->value(), 300);

            w.set(*next);
            // The fresh list's window takes the focus.
            const bool focused = w.list->hasFocus();
            ListWindow fresh;
            fresh.window.resize(600, 400);
            fresh.set(*next);

            EXPECT_EQ(resets.count(), 0);
            ASSERT_EQ(w.list->entryCount(), fresh.list->entryCount());
            EXPECT_EQ(w.list->model()->rowCount(), fresh.list->model()->rowCount());
            for (int i = 0; i < fresh.list->entryCount(); ++i) {
                EXPECT_EQ(describe(w.list->entry(i)), describe(fresh.list->entry(i))) << i;
                EXPECT_EQ(w.list->entryRect(i).height(), fresh.list->entryRect(i).height()) << i;
                EXPECT_EQ(w.list->model()->index(i, 0).data(), fresh.list->model()->index(i, 0).data()) << i;
            }
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                EXPECT_EQ(it->row(), w.list->indexOfTask(it.key())) << qPrintable(it.key());
            for (int i = 0; i < w.list->entryCount(); ++i)
                if (const auto* h = std::get_if<HeaderEntry>(&w.list->entry(i));
                    h && headers.contains(h->label)) {
                    EXPECT_EQ(w.list->entryWidget(i), headers.take(h->label)) << qPrintable(h->label);
                }
            if (w.list->indexOfTask(focus) >= 0) {
                EXPECT_EQ(w.list->focusedTaskId(), focus);
            }
            EXPECT_TRUE(focused);
            EXPECT_EQ(w.list->verticalScrollBar()->value(),
                      std::min(300, fresh.list->verticalScrollBar()->maximum()));
        }
    }
}

namespace {

// A list long enough that most of it counts as the guess until measured: plain rows first, so
// that the guess is too short for the taller rows further down.
QList<ListEntry> longList(int count) {
    QList<ListEntry> rows;
    for (int i = 0; i < count; ++i) {
        Task t = task(QString::number(i));
        if (i >= 60 && i % 5 != 4)
            t.title = QStringLiteral("A title long enough to wrap onto a second line in this list, number %1")
                          .arg(i);
        if (i >= 60 && i % 3 == 0)
            t.description = QStringLiteral("Notes");
        rows.append(TaskEntry{TreeRow{t}, false, false, true, kA});
        if (i % 50 == 49)
            rows.append(HeaderEntry{QStringLiteral("After %1").arg(i)});
    }
    return rows;
}

bool fullyInView(const EntryList& list, int index) {
    return list.viewport()->rect().contains(list.entryRect(index));
}

// The same long list in two windows of one size: `measured` laid out through, and `fresh` just
// handed the rows, shown and focused, so that its rows out of view are not measured yet.
struct MeasuredAndFresh {
    ListWindow measured;
    ListWindow fresh;

    explicit MeasuredAndFresh(const QList<ListEntry>& rows) {
        measured.window.resize(600, 500);
        measured.set(rows);
        settle(300);
        fresh.window.resize(600, 500);
        fresh.list->setEntries(rows);
        showActive(&fresh.window);
        fresh.list->setFocus(Qt::TabFocusReason);
    }
};

} // namespace

// The keys that jump far (End, Home, PageDown, PageUp, and a row focused from outside) land on
// rows not measured yet: the row they land on shows whole, as tall as in a list measured
// through, and a page moves the row by about a view.
TEST(EntryLists, KeysThatJumpFarShowTheRowTheyLandOn) {
    MeasuredAndFresh lists(longList(600));
    const ListWindow& measured = lists.measured;
    ListWindow& w = lists.fresh;
    (void)w.list->entryRect(0);
    const int lastTask = w.list->indexOfTask(QStringLiteral("599"));
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void(int was, int now)> check;
    };
    const auto press = [&](Qt::Key key) { return [&w, key] { QTest::keyClick(w.list, key); }; };
    const auto pageDown = [&](int was, int now) {
        EXPECT_GT(now, was);
        const int moved = w.list->entryRect(now).top() - w.list->entryRect(was).top();
        EXPECT_GE(moved, w.list->viewport()->height() / 2);
        EXPECT_LE(moved, w.list->viewport()->height());
    };
    const Case cases[] = {
        {"End", press(Qt::Key_End), [&](int, int now) { EXPECT_EQ(now, lastTask); }},
        {"Home", press(Qt::Key_Home), [&](int, int now) { EXPECT_EQ(now, 0); }},
        {"PageDown", press(Qt::Key_PageDown), pageDown},
        {"PageDown again", press(Qt::Key_PageDown), pageDown},
        {"a row far down focused", [&] { w.list->setFocusedRow(w.list->indexOfTask(QStringLiteral("420"))); },
         [&](int, int now) { EXPECT_EQ(now, w.list->indexOfTask(QStringLiteral("420"))); }},
        {"PageUp", press(Qt::Key_PageUp),
         [&](int was, int now) {
             EXPECT_LT(now, was);
             EXPECT_GE(w.list->entryRect(was).top() - w.list->entryRect(now).top(),
                       w.list->viewport()->height() / 2);
         }},
        {"End from the middle", press(Qt::Key_End), [&](int, int now) { EXPECT_EQ(now, lastTask); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int was = w.list->focusedRow();
        c.act();
        (void)w.list->entryRect(0); // lays a pending layout out, as a paint would
        const int now = w.list->focusedRow();
        ASSERT_GE(now, 0);
        c.check(was, now);
        EXPECT_TRUE(fullyInView(*w.list, now)) << now;
        EXPECT_EQ(w.list->entryRect(now).height(), measured.list->entryRect(now).height()) << now;
        EXPECT_TRUE(w.list->keyboardFocus());
    }
}

// A delivery while the list is scrolled deep into rows measured on the way keeps the view where
// a list measured through would have it: the same row at the top, at the same place.
TEST(EntryLists, ADeliveryWhileScrolledKeepsTheViewWhereItWas) {
    const QList<ListEntry> rows = longList(600);
    QList<ListEntry> changed = rows;
    // A row below the view grows, one above it is replaced by a newer version of itself.
    std::get<TaskEntry>(changed[500]).showDetails = false;
    {
        Task t = std::get<TaskEntry>(changed[11]).row.task;
        t.title = QStringLiteral("Renamed");
        std::get<TaskEntry>(changed[11]).row.task = t;
    }
    changed.append(row(QStringLiteral("new")));
    struct Case {
        const char* name;
        bool measuredFirst;
    };
    for (const Case& c :
         {Case{"rows still counting as the guess", false}, Case{"every row measured", true}}) {
        SCOPED_TRACE(c.name);
        ListWindow w;
        w.window.resize(600, 500);
        w.list->setEntries(rows);
        (void)w.list->entryRect(0);
        if (c.measuredFirst)
            settle(300);
        w.list->verticalScrollBar()->setValue(12000);
        (void)w.list->entryRect(0);
        const int value = w.list->verticalScrollBar()->value();
        const int top = w.list->indexAt(QPoint(10, 0)).row();
        const int y = w.list->entryRect(top).top();
        w.list->setEntries(changed);
        (void)w.list->entryRect(0);
        EXPECT_EQ(w.list->verticalScrollBar()->value(), value);
        EXPECT_EQ(w.list->indexAt(QPoint(10, 0)).row(), top);
        EXPECT_EQ(w.list->entryRect(top).top(), y);
    }
}

// End right after a long list is shown jumps over rows never measured: the last row shows whole,
// and the rows above it, measured as they come into view from above or in idle time, never move
// what the view shows: a scroll up moves the row at the top by the scroll, and the idle time by
// nothing. Once all is measured the list is laid out as one measured through.
TEST(EntryLists, RowsMeasuredLateAboveTheViewDoNotMoveIt) {
    const QList<ListEntry> rows = longList(600);
    MeasuredAndFresh lists(rows);
    const ListWindow& measured = lists.measured;
    ListWindow& w = lists.fresh;
    QTest::keyClick(w.list, Qt::Key_End);
    const int last = w.list->indexOfTask(QStringLiteral("599"));
    ASSERT_EQ(w.list->focusedRow(), last);
    EXPECT_TRUE(fullyInView(*w.list, last));
    EXPECT_EQ(w.list->entryRect(last).height(), measured.list->entryRect(last).height());
    QScrollBar* bar = w.list->verticalScrollBar();
    const auto topRow = [&] { return w.list->indexAt(QPoint(10, 0)).row(); };
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        const int row = topRow();
        ASSERT_GE(row, 0);
        const int y = w.list->entryRect(row).top();
        bar->setValue(bar->value() - 150);
        EXPECT_EQ(w.list->entryRect(row).top(), y + 150);
        const QRect view = w.list->viewport()->rect();
        for (int i = topRow(); i < w.list->entryCount() && w.list->entryRect(i).top() <= view.bottom(); ++i)
            EXPECT_EQ(w.list->entryRect(i).height(), measured.list->entryRect(i).height()) << i;
    }
    const int row = topRow();
    const int y = w.list->entryRect(row).top();
    settle(300);
    EXPECT_EQ(topRow(), row);
    EXPECT_EQ(w.list->entryRect(row).top(), y);
    EXPECT_EQ(bar->maximum(), measured.list->verticalScrollBar()->maximum());
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(w.list->entryRect(i).height(), measured.list->entryRect(i).height()) << i;
}

// What the window shows after a scroll is what a fresh paint of the list gives: the scrolled
// part of the view moves with the rows and only the uncovered strip is painted anew.
TEST(EntryLists, AScrolledViewShowsWhatAFreshPaintShows) {
    ListWindow w;
    w.window.resize(600, 500);
    w.set(longList(300));
    settle(100);
    QScrollBar* bar = w.list->verticalScrollBar();
    const QRect view(w.list->viewport()->mapTo(&w.window, QPoint(0, 0)), w.list->viewport()->size());
    const auto shown = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(w.window.winId())
            .toImage()
            .copy(view)
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [&] { return w.window.grab(view).toImage().convertToFormat(QImage::Format_RGB32); };
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"down by less than a view", [&] { bar->setValue(bar->value() + 90); }},
        {"down by more than a view", [&] { bar->setValue(bar->value() + 1300); }},
        {"up by a little", [&] { bar->setValue(bar->value() - 37); }},
        {"a wheel turn down",
         [&] {
             const QPointF at(300, 200);
             QWheelEvent turn(at, w.list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w.list->viewport(), &turn);
         }},
        {"back to the top", [&] { QTest::keyClick(w.list, Qt::Key_Home); }},
    };
    w.list->setFocus(Qt::TabFocusReason);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int was = bar->value();
        c.act();
        settle(50);
        if (std::string_view(c.name) != "back to the top") {
            EXPECT_NE(bar->value(), was);
        }
        const QImage a = shown();
        const QImage b = fresh();
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}
