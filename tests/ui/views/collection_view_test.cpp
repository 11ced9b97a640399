/*
 * Runs a task collection view on a live repository subscription and checks that drags, clicks and
 * dialogs reach the stored data and come back as the right rows. The fixture builds one project,
 * and its listener wraps delivered tasks in a collection for the view, so a write passes through
 * repository, listener and view before a test can see it. Tests therefore act, wait on a condition
 * and then compare. The helper orderIn reads the delivered tasks, even those in a collapsed
 * section, while rowOf and headerRow read the list as laid out.
 */
#include "ui/views/task_collection.h"
#include "ui/views/task_drag.h"

#include "ui/kit/overlay_host.h"
#include "views_fixture.h"

#include "data/repository/settings.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarin;
using namespace kelvarin::test;

// A project "p" with sections s1 and s2 (s2 collapsed) shown by a collection view that follows
// the project's tasks.
class CollectionViews : public ViewsTest {
protected:
    // The order matters: the listener writes through the view pointer, so the view is pushed
    // before listening starts, and the catalog must know both sections before tasks are grouped by
    // them. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        exec(QStringLiteral(
            "INSERT INTO projects (created_at, updated_at, id, name, color) VALUES (1, 1, 'p', 'P', 1)"));
        exec(QStringLiteral(
                 "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order, "
                 "is_collapsed) VALUES (1, 1, 's1', 'p', 'One', 1, 0), (1, 1, 's2', 'p', 'Two', 2, 1)"),
             {}, {QStringLiteral("projects"), QStringLiteral("sections")});
        a = addTask(QStringLiteral("A"), NewTask{.projectId = p, .sectionId = QStringLiteral("s1")});
        b = addTask(QStringLiteral("B"), NewTask{.projectId = p, .sectionId = QStringLiteral("s1")});
        c = addTask(QStringLiteral("C"), NewTask{.projectId = p, .sectionId = QStringLiteral("s2")});
        loose = addTask(QStringLiteral("Loose"), NewTask{.projectId = p});
        waitForCatalog();
        ASSERT_TRUE(waitUntil([&] { return catalog().sectionsOf(p).size() == 2; }));
        window().stack().push([this](QWidget* parent) { return view = new TaskCollectionView(parent); });
        m_sub = m_repo->watchProjectTasks(p).listen([this](const TaskList& tasks) {
            TaskCollection next;
            next.tasks = tasks;
            next.options = options;
            next.defaultGrouping = Grouping::section;
            next.projectId = p;
            next.emptyTitle = QStringLiteral("Empty");
            view->setCollection(next);
            // Counted after setCollection, so a test that sees the number rise knows the view
            // already holds that delivery.
            ++deliveries;
        });
        ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
        settle();
    }
    // The listener captures the fixture and writes to its view, so it is cancelled before either
    // goes away.
    void TearDown() override { m_sub.cancel(); }

    // The section's tasks by their stored order, as the view last received them.
    QStringList orderIn(const std::optional<QString>& sectionId) {
        QList<Task> in;
        for (const Task& t : view->collection().tasks)
            if (t.sectionId == sectionId)
                in << t;
        // Tasks with equal sortOrder stay in the order they were delivered, because the sort is
        // stable.
        std::stable_sort(in.begin(), in.end(),
                         [](const Task& x, const Task& y) { return x.sortOrder < y.sortOrder; });
        QStringList ids;
        for (const Task& t : in)
            ids << t.id;
        return ids;
    }
    // Gives -1 for a task without a row, such as one in a collapsed section.
    int rowOf(const QString& id) { return view->list()->indexOfTask(id); }
    // Finds the first header with exactly this label, or gives -1 when there is none.
    int headerRow(const QString& label) {
        for (int i = 0; i < view->list()->entryCount(); ++i)
            if (const auto* h = std::get_if<HeaderEntry>(&view->list()->entry(i)); h && h->label == label)
                return i;
        return -1;
    }
    // The entry's rectangle is in viewport coordinates, so the viewport does the mapping rather
    // than the list around it.
    QPoint global(int row) {
        EntryList* l = view->list();
        return l->viewport()->mapToGlobal(l->entryRect(row).center());
    }
    // Picks the task up at the centre of its row, moves once and releases at the same point. The
    // task needs a visible row, since rowOf would otherwise give -1. The target row number is
    // worked out by the caller before the drag starts.
    void dragOnto(const QString& id, int row) {
        TaskDragController* drag = TaskDragController::start(view->list(), task(id), global(rowOf(id)));
        drag->moveTo(global(row));
        drag->finish(global(row));
    }

    const QString p = QStringLiteral("p");
    QString a, b, c, loose;
    // Read at the moment of a delivery, so a change here reaches the view only with the next one.
    ViewOptions options;
    TaskCollectionView* view = nullptr;
    Subscription m_sub;
    int deliveries = 0;
};

// The drops build on each other: later target rows depend on where the earlier drops left the
// tasks, so the steps can't be reordered on their own.
TEST_F(CollectionViews, DropsOnRowsHeadersAndSlotsWriteSectionAndOrder) {
    EntryList* list = view->list();
    // No section's slot first (no header), then "One" with A, B and its slot, then collapsed "Two".
    EXPECT_EQ(headerRow(QStringLiteral("No section")), -1);
    ASSERT_GE(headerRow(QStringLiteral("Two")), 0);
    EXPECT_EQ(rowOf(c), -1); // inside the collapsed section

    dragOnto(b, rowOf(a)); // B before A
    EXPECT_TRUE(waitUntil([&] { return orderIn(QStringLiteral("s1")) == QStringList({b, a}); }));

    dragOnto(loose, headerRow(QStringLiteral("Two"))); // the collapsed header: first place
    // Task c has no row while "Two" is collapsed, so the result is checked in the delivered tasks:
    // loose lands ahead of c.
    EXPECT_TRUE(waitUntil([&] { return orderIn(QStringLiteral("s2")) == QStringList({loose, c}); }));

    // The end slot of "One" follows its last row.
    const int slot = rowOf(a) + 1;
    // The first drop left "One" as B, A, so the entry after A is the slot, and dropping B there
    // turns the order back to A, B.
    ASSERT_TRUE(std::holds_alternative<SlotEntry>(list->entry(slot)));
    dragOnto(b, slot);
    EXPECT_TRUE(waitUntil([&] { return orderIn(QStringLiteral("s1")) == QStringList({a, b}); }));

    // Out of every section through No section's slot.
    ASSERT_TRUE(std::holds_alternative<SlotEntry>(list->entry(0)));
    // Entry 0 is the slot because loose, the one task without a section, moved to "Two" earlier.
    dragOnto(a, 0);
    EXPECT_TRUE(waitUntil([&] { return orderIn(std::nullopt) == QStringList({a}); }));
    EXPECT_FALSE(TaskDrag::active());
}

TEST_F(CollectionViews, AnAutomaticSortRefusesReorderingWithItsMessage) {
    // Setting the option alone changes nothing on screen; the rename below causes the delivery
    // that carries it.
    options.sort = SortBy::name;
    await(m_repo->updateTask(a, TaskEdit{.title = QStringLiteral("A2")})); // redelivers with the new options
    ASSERT_TRUE(waitUntil([&] { return !view->collection().manual(); }));
    settle();
    // This is the stored order, not the one shown, so it would reveal a reorder that the name sort
    // hides.
    const QStringList before = orderIn(QStringLiteral("s1"));
    const qint64 updatedBefore = task(b).updatedAt.toSecsSinceEpoch();
    dragOnto(b, rowOf(a));
    EXPECT_EQ(bar(), QString::fromUtf8(kAutoSortMessage));
    // A refused drop gives no event to wait for, so this pause lets an unwanted write show up
    // before the checks.
    settle(100);
    EXPECT_EQ(orderIn(QStringLiteral("s1")), before);
    EXPECT_EQ(task(b).updatedAt.toSecsSinceEpoch(), updatedBefore);
    EXPECT_EQ(task(b).sectionId, std::optional<QString>(QStringLiteral("s1")));
}

TEST_F(CollectionViews, TheHeaderTapCollapsesAndAddSectionCreatesOne) {
    const int one = headerRow(QStringLiteral("One"));
    QWidget* header = view->list()->entryWidget(one);
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(30, header->height() / 2));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<Section> s = catalog().section(QStringLiteral("s1"));
        return s && s->isCollapsed;
    }));
    // The catalog and the list are updated separately, so the list gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return rowOf(a) == -1; })); // the rows went with the collapse

    FakePrompts prompts;
    // The answers are used in turn: the blank one by the first click, "Later" by the second.
    prompts.text(QStringLiteral("   ")).text(QStringLiteral("Later"));
    auto* add = qobject_cast<QPushButton*>(findButton(view, QStringLiteral("Add section")));
    ASSERT_NE(add, nullptr);
    add->click(); // blank: nothing
    settle();
    add->click();
    EXPECT_TRUE(waitUntil([&] { return headerRow(QStringLiteral("Later")) >= 0; }));
    // Both clicks must have asked, the blank one included. The ASSERT also protects the indexing
    // below.
    ASSERT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("New section"));
    EXPECT_EQ(prompts.asked()[0].hint, QStringLiteral("Section name"));
    EXPECT_EQ(prompts.asked()[0].action, QStringLiteral("Add"));
    // "One", "Two" and "Later" make three; a section made from the blank name would be a fourth.
    EXPECT_EQ(catalog().sectionsOf(p).size(), 3);
}

TEST_F(CollectionViews, TheSectionMenuAndAddSectionAnswerAfterARebuild) {
    FakePrompts prompts;
    // A write the list shows and the heartbeat arrive while the dialog is open.
    auto rebuildMeanwhile = [&] {
        // Section s1 is open, so the new task gets a row, and waiting for that row proves the list
        // took in the change before the dialog is answered.
        const QString during =
            addTask(QStringLiteral("During"), NewTask{.projectId = p, .sectionId = QStringLiteral("s1")});
        setSetting(settings::keys::appForegroundAt, QStringLiteral("7"));
        EXPECT_TRUE(waitUntil([&] { return rowOf(during) >= 0; }));
    };
    QWidget* one = view->list()->entryWidget(headerRow(QStringLiteral("One")));
    ASSERT_NE(one, nullptr);
    auto* menu = findButton(one, QStringLiteral("Section actions"));
    ASSERT_NE(menu, nullptr);
    prompts.pick(1).during(rebuildMeanwhile); // Rename
    menu->click();
    // The list must hold exactly this one entry, so a lost answer and a repeated one both fail.
    EXPECT_TRUE(waitUntil([&] { return m_sectionMenus == QStringList{"One:rename"}; }))
        << m_sectionMenus.join(QLatin1Char('|')).toStdString();

    // Looked up only now, after the first rebuild, so no button pointer from before it is relied
    // on.
    auto* add = findButton(view, QStringLiteral("Add section"));
    ASSERT_NE(add, nullptr);
    prompts.text(QStringLiteral("Later")).during(rebuildMeanwhile);
    add->click();
    EXPECT_TRUE(waitUntil([&] { return headerRow(QStringLiteral("Later")) >= 0; }));
}

TEST_F(CollectionViews, ARebuildWithUnchangedInputsKeepsRowsScrollAndFocus) {
    for (int i = 0; i < 40; ++i)
        (void)addTask(QStringLiteral("Row %1").arg(i), NewTask{.projectId = p});
    // The 40 new rows and the fixture's four tasks make 44.
    ASSERT_TRUE(waitUntil([&] { return view->collection().tasks.size() == 44; }));
    settle();
    EntryList* list = view->list();
    // Halfway down, so that a jump to the top or to the end would change the value.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->verticalScrollBar()->value();
    auto* add = findButton(view, QStringLiteral("Add section"));
    ASSERT_NE(add, nullptr);
    add->setFocus(Qt::TabFocusReason);
    // A QPointer turns null when its widget is deleted, so a replacement can't pass as the old
    // one, even at the same address.
    QList<QPointer<QWidget>> widgets;
    for (int i = 0; i < list->entryCount(); ++i)
        widgets.append(list->entryWidget(i));
    const QPointer<QAbstractButton> menu = findButton(view, QStringLiteral("Section actions"));

    setSetting(settings::keys::appForegroundAt, QStringLiteral("8"));
    setSetting(settings::keys::appForegroundAt, QStringLiteral("9"));
    settle(200);

    ASSERT_EQ(list->entryCount(), widgets.size());
    for (int i = 0; i < widgets.size(); ++i)
        EXPECT_EQ(list->entryWidget(i), widgets[i].data()) << "row " << i;
    EXPECT_FALSE(menu.isNull()) << "the header's buttons are the same widgets";
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(QApplication::focusWidget(), add);
}

// An edit that moves no row is handed to that row alone, any other one lays the list out anew:
// either way the list shows what a view built afresh from the same tasks shows, the same rows at
// the same places and heights.
TEST_F(CollectionViews, AnEditShowsWhatAFreshViewShows) {
    // Turns an entry into text that can be compared and printed. A childless task "A" at depth 0
    // gives "A/0", and a header "One" counting 2 gives "# One2". The last line throws for any
    // other kind of entry, so a new kind needs its own branch.
    const auto describe = [](const ListEntry& e) -> QString {
        if (const auto* t = std::get_if<TaskEntry>(&e))
            return QStringLiteral("%1/%2%3")
                .arg(t->row.task->title)
                .arg(t->row.depth)
                .arg(t->row.hasChildren ? "+" : "");
        if (const auto* h = std::get_if<HeaderEntry>(&e))
            return QStringLiteral("# ") + h->label + QString::number(h->count.value_or(-1));
        if (std::holds_alternative<SlotEntry>(e))
            return QStringLiteral("slot");
        return QStringLiteral("widget ") + std::get<WidgetEntry>(e).key;
    };
    struct Case {
        const char* name;
        std::function<QFuture<void>()> write;
    };
    // The writes run in turn on the same view and add up, so a later case starts from the earlier
    // edits.
    const QList<Case> cases{
        {"a title", [&] { return m_repo->updateTask(a, TaskEdit{.title = QStringLiteral("A again")}); }},
        {"a description, which makes the row taller",
         [&] { return m_repo->updateTask(b, TaskEdit{.description = QStringLiteral("Notes")}); }},
        {"a priority", [&] { return m_repo->updateTask(loose, TaskEdit{.priority = 1}); }},
        {"a move to the other section",
         [&] {
             // Section s2 is collapsed, so the row leaves the list instead of showing up
             // elsewhere.
             return m_repo->moveToGroup(a, GroupKey{Grouping::section, QStringLiteral("s2")}, std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        // Taken before the write, so a delivery that arrives during the await still counts.
        const int before = deliveries;
        await(c.write());
        ASSERT_TRUE(waitUntil([&] { return deliveries > before; })) << c.name;
        settle();
        // The same parent, geometry and collection leave the view's history as the difference,
        // which makes the rectangles comparable.
        auto* fresh = new TaskCollectionView(view->parentWidget());
        fresh->setGeometry(view->geometry());
        fresh->setCollection(view->collection());
        fresh->show();
        settle();
        EntryList* got = view->list();
        EntryList* want = fresh->list();
        ASSERT_EQ(got->entryCount(), want->entryCount()) << c.name;
        for (int i = 0; i < got->entryCount(); ++i) {
            EXPECT_EQ(describe(got->entry(i)), describe(want->entry(i))) << c.name << ", row " << i;
            if (const auto* t = std::get_if<TaskEntry>(&got->entry(i))) {
                EXPECT_TRUE(t->row.task.sameRow(std::get<TaskEntry>(want->entry(i)).row.task))
                    << c.name << ", row " << i << " shows the delivered row";
            }
            EXPECT_EQ(got->entryRect(i), want->entryRect(i)) << c.name << ", row " << i;
        }
        // Removed before the next case; if an ASSERT returns earlier, the parent still owns the
        // view and deletes it.
        delete fresh;
    }
}
