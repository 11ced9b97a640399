/*
 * Drives a task board through drops, keys, prompts, accessibility calls and data changes, and
 * checks both what the columns show and what gets stored. Data runs in a loop: a write makes the
 * project's task watch deliver, the listener set up by show() packs the tasks and the current
 * `options` into a TaskCollection, and setCollection updates the view. The first two tests need no
 * window; the others share the BoardViews fixture, set `options` before show() or redeliver(), and
 * wait on conditions because results arrive through the event loop.
 */
#include "ui/views/board_layout.h"
#include "ui/views/task_collection.h"
#include "ui/views/task_drag.h"

#include "ui/kit/overlay_host.h"
#include "views_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// Builds a group whose tasks carry nothing but an id, which is enough here because the orders are
// compared as lists of ids.
TaskGroup<Task> group(const GroupKey& key, const QStringList& ids) {
    TaskGroup<Task> g{key, QString(), {}};
    for (const QString& id : ids) {
        Task t;
        t.id = id;
        g.tasks.append(t);
    }
    return g;
}

} // namespace

// A slot is counted with the dragged task still in its place, and the task then goes before the
// card that followed that slot. With a b c d and a dropped on slot 3, the card after the slot is
// d; taking a out leaves b c d, and putting it before d gives b c a d, not b c d a.
TEST(BoardDropOrder, PutsTheTaskBeforeTheCardThatFollowedTheSlot) {
    const GroupKey one{Grouping::section, QStringLiteral("s1")};
    const GroupKey two{Grouping::section, QStringLiteral("s2")};
    const GroupKey none{Grouping::section, std::nullopt};
    const QList<TaskGroup<Task>> groups{group(one, {"a", "b", "c", "d"}), group(two, {"x", "y"}),
                                        group(none, {})};
    struct Case {
        const char* name;
        GroupKey key;
        QString task;
        // No value stands for a drop on the column's body, which puts the task last.
        std::optional<int> position;
        bool manual;
        // No value means that no order is to be written, which differs from a list holding just
        // the dragged task.
        std::optional<QStringList> order;
    };
    // Slots 1 and 2 both touch b in a b c d, so dropping b on either leaves the order as it was.
    // Out of range positions are clamped: in x y, slot 9 becomes 2 and gives x y a, while -2
    // becomes 0 and gives a x y.
    const QList<Case> cases{
        {"down within its column, onto the slot above d", one, "a", 3, true, QStringList{"b", "c", "a", "d"}},
        {"up within its column, onto the slot above b", one, "d", 1, true, QStringList{"a", "d", "b", "c"}},
        {"onto its own slot above", one, "b", 1, true, QStringList{"a", "b", "c", "d"}},
        {"onto its own slot below", one, "b", 2, true, QStringList{"a", "b", "c", "d"}},
        {"onto the end slot of its column", one, "a", 4, true, QStringList{"b", "c", "d", "a"}},
        {"onto its column's body", one, "b", std::nullopt, true, QStringList{"a", "c", "d", "b"}},
        {"from another column, above the second card", one, "x", 1, true,
         QStringList{"a", "x", "b", "c", "d"}},
        {"from another column, onto the body", two, "a", std::nullopt, true, QStringList{"x", "y", "a"}},
        {"into an empty column's body", none, "a", std::nullopt, true, QStringList{"a"}},
        {"a slot past the end is clamped", two, "a", 9, true, QStringList{"x", "y", "a"}},
        {"a slot before the start is clamped", two, "a", -2, true, QStringList{"a", "x", "y"}},
        {"a group that is not shown takes the task alone", GroupKey{Grouping::priority, "1"}, "a", 0, true,
         QStringList{"a"}},
        {"sorted by something else: no order", one, "a", 3, false, std::nullopt},
        {"sorted by something else, another column: no order", two, "a", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardDropOrder(groups, c.key, c.task, c.position, c.manual), c.order) << c.name;
}

// setHovered reports whether the state changed, so the first call with false, on a slot at rest,
// returns false. Right after a change the tests check bounds instead of exact heights, because the
// animation may already have moved on by a pixel or more.
TEST(BoardSlotHeight, GrowsWhileHoveredOverAHundredMilliseconds) {
    SlotHeight h;
    EXPECT_EQ(h.now(), kBoardSlotHeight);
    EXPECT_FALSE(h.setHovered(false));
    EXPECT_TRUE(h.setHovered(true));
    EXPECT_TRUE(h.running());
    EXPECT_GE(h.now(), kBoardSlotHeight);
    // The limit is far above the animation's length, so that a slow machine does not fail the
    // test.
    EXPECT_TRUE(waitUntil([&] { return !h.running(); }, 1000));
    EXPECT_EQ(h.now(), kBoardSlotHoverHeight);
    EXPECT_TRUE(h.setHovered(false));
    EXPECT_LE(h.now(), kBoardSlotHoverHeight);
    EXPECT_TRUE(waitUntil([&] { return !h.running(); }, 1000));
    EXPECT_EQ(h.now(), kBoardSlotHeight);
}

// A project "p" with sections One (a, b, c) and Two (d) and a task without a section, shown as a
// board by a collection view that follows the project's tasks.
class BoardViews : public ViewsTest {
protected:
    // The sections and tasks are written first and the wait comes last, so a test body starts with
    // a catalog that already knows both sections. Changing `options` is enough to get another
    // layout, since nothing is shown before show().
    void SetUp() override {
        addProjectWithTwoSections();
        a = addTask(QStringLiteral("A"), NewTask{.projectId = p, .sectionId = s1});
        b = addTask(QStringLiteral("B"), NewTask{.projectId = p, .sectionId = s1});
        c = addTask(QStringLiteral("C"), NewTask{.projectId = p, .sectionId = s1});
        d = addTask(QStringLiteral("D"), NewTask{.projectId = p, .sectionId = s2});
        loose = addTask(QStringLiteral("Loose"), NewTask{.projectId = p});
        waitForCatalog();
        ASSERT_TRUE(waitUntil([&] { return catalog().sectionsOf(p).size() == 2; }));
        options.layout = ViewLayout::board;
    }
    // A failed assertion can leave a test in the middle of a drag, so a drag still running is
    // cancelled first. The subscription goes next because its listener writes to `view` and to the
    // fixture, which are about to be destroyed.
    void TearDown() override {
        if (TaskDragController* drag = TaskDragController::current())
            drag->cancel();
        m_sub.cancel();
    }

    // Shows the board; `project` false shows it as a filter's board (no project id).
    void show(bool project = true, int width = 1000) {
        window().resize(width, 700);
        // The stack calls this factory with the parent it chose; storing the view in passing gives
        // the listener and the tests access to it.
        window().stack().push([this](QWidget* parent) { return view = new TaskCollectionView(parent); });
        // The listener reads `options` at each delivery instead of capturing a copy, so a test can
        // change them and call redeliver() to have them applied. `view` is read late as well, so
        // it must point to a live view whenever tasks arrive.
        m_sub = m_repo->watchProjectTasks(p).listen([this, project](const TaskList& tasks) {
            TaskCollection next;
            next.tasks = tasks;
            next.options = options;
            next.defaultGrouping = project ? Grouping::section : Grouping::priority;
            if (project)
                next.projectId = p;
            view->setCollection(next);
            ++deliveries;
        });
        // On a second show() the count is already above zero, so there it is the new view's board
        // that this waits for. A failure here leaves show() alone, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return deliveries > 0 && view->board(); }));
        settle();
    }
    // Delivers the tasks again with the current options.
    void redeliver() {
        // The count is taken before the write so that the delivery it causes cannot be missed.
        // Touching updated_at of one task leaves titles, sections and orders as they were, so a
        // difference on the board afterwards comes from `options`.
        const int before = deliveries;
        exec(QStringLiteral("UPDATE tasks SET updated_at = updated_at + 1 WHERE id = ?"), {loose},
             {QStringLiteral("tasks")});
        ASSERT_TRUE(waitUntil([&] { return deliveries > before; }));
        settle();
    }
    // A settings write (every settings subscription delivers again) and the Catalog's rebuild.
    void notify() {
        // The counter makes the stored value new each time, so that the write is a real change.
        setSetting(QStringLiteral("heartbeat.test"), QString::number(++m_beats));
        settle(100);
    }

    BoardLayout* board() const { return view->board(); }
    // Looks the column up by a section key, so it fits only a board grouped by section. No value
    // finds the column of tasks without a section.
    BoardColumn* column(const std::optional<QString>& sectionId) const {
        return board()->column(GroupKey{Grouping::section, sectionId});
    }
    // Card rectangles are relative to the scrolled viewport, while the drag controller takes
    // global positions, so the point is mapped. It is valid for the current scroll position and
    // layout only; take it again after either changes.
    QPoint cardAt(BoardColumn* col, int i) const {
        return col->cards()->viewport()->mapToGlobal(col->cards()->cardRect(i).center());
    }
    // Slot s lies above card s, and the slot after the last card has the card count as its index:
    // with three cards, slot 3 is the end.
    QPoint slotAt(BoardColumn* col, int s) const {
        return col->cards()->viewport()->mapToGlobal(col->cards()->slotRect(s).center());
    }
    // The column's body below its cards: a drop there means the end.
    QPoint bodyOf(BoardColumn* col) const {
        return col->mapToGlobal(QPoint(col->width() / 2, col->height() - 60));
    }
    // Starts a drag on the card's centre without a mouse press. Where a task has cards in several
    // columns, as when grouped by label, the last of those columns is used.
    TaskDragController* startDrag(const QString& id) {
        BoardColumn* from = nullptr;
        for (BoardColumn* col : board()->columns())
            if (col->cards()->indexOf(id) >= 0)
                from = col;
        // An exception, because an ASSERT cannot leave a function that returns a value; the test
        // framework reports it as a failure of the test.
        if (!from)
            throw std::runtime_error("no card shows the task");
        return TaskDragController::start(from->cards(), task(id), cardAt(from, from->cards()->indexOf(id)),
                                         QPoint(16, 16), true);
    }
    // Moves to the target before finishing there, so the column under the pointer is hovered as in
    // a real drag. The write that follows is asynchronous, so callers wait for its result.
    void dragTo(const QString& id, const QPoint& to) {
        TaskDragController* drag = startDrag(id);
        drag->moveTo(to);
        drag->finish(to);
    }
    // The section's task ids by stored order, as the view last received them.
    QStringList orderIn(const std::optional<QString>& sectionId) {
        QList<Task> in;
        for (const Task& t : view->collection().tasks)
            if (t.sectionId == sectionId)
                in << t;
        // Stable, so tasks with equal orders keep the sequence in which they were delivered and
        // the result does not vary between runs.
        std::stable_sort(in.begin(), in.end(),
                         [](const Task& x, const Task& y) { return x.sortOrder < y.sortOrder; });
        QStringList ids;
        for (const Task& t : in)
            ids << t.id;
        return ids;
    }
    // The ids as the column shows them. Compared with orderIn, this tells a wrong order in storage
    // from a board that has not caught up.
    QStringList cardsOf(BoardColumn* col) const {
        QStringList ids;
        for (int i = 0; i < col->cards()->cardCount(); ++i)
            ids << col->cards()->card(i).id;
        return ids;
    }

    const QString p = QStringLiteral("p");
    const QString s1 = QStringLiteral("s1");
    const QString s2 = QStringLiteral("s2");
    // The ids of the tasks made in SetUp; `loose` is the one without a section and is the row that
    // redeliver() touches.
    QString a, b, c, d, loose;
    // Read at each delivery, so a change has no effect until tasks arrive again.
    ViewOptions options;
    // Belongs to the navigation stack's page. A further show() replaces it, so pointers to the
    // earlier board or its columns must not be kept.
    TaskCollectionView* view = nullptr;
    Subscription m_sub;
    // Raised after setCollection returns, so a higher count means that the view has been given the
    // tasks.
    int deliveries = 0;
    int m_beats = 0;
};

// Goes through the board at rest, during a drag, when a task is added from a column and after the
// grouping is taken away, all on one view, so the later parts depend on the earlier ones having
// left no drag behind.
TEST_F(BoardViews, ColumnsShowTheirGroupsSlotsAndButtons) {
    show();
    // No section first, then One and Two; the "Add section" column after them.
    ASSERT_EQ(board()->columns().size(), 3);
    EXPECT_EQ(board()->columns()[0], column(std::nullopt));
    EXPECT_EQ(column(s1)->title()->text(), QStringLiteral("One"));
    EXPECT_EQ(column(s1)->count()->text(), QStringLiteral("3"));
    EXPECT_EQ(cardsOf(column(s1)), QStringList({a, b, c}));
    EXPECT_EQ(column(s1)->cards()->slotCount(), 4); // before each card and after the last
    EXPECT_TRUE(column(s1)->addTask()->isVisible());
    EXPECT_TRUE(column(s1)->menuButton()->isVisible());
    // This column stands for the lack of a section, so there is no section for a menu to act on.
    EXPECT_FALSE(column(std::nullopt)->menuButton()->isVisible());
    ASSERT_NE(board()->addSectionColumn(), nullptr);
    EXPECT_EQ(board()->addSectionColumn()->width(), kAddSectionColumnWidth);
    // kBoardColumnWidth includes the gap to the next column, so the widget itself is narrower by
    // that gap.
    EXPECT_EQ(column(s1)->width() + kBoardColumnGap, kBoardColumnWidth);

    // The slots are 8 px at rest and 28 px while a task hovers over them.
    BoardCards* cards = column(s1)->cards();
    EXPECT_EQ(cards->slotRect(1).height(), kBoardSlotHeight);
    TaskDragController* drag = startDrag(d);
    drag->moveTo(slotAt(column(s1), 1));
    EXPECT_TRUE(column(s1)->isDropHovered());
    EXPECT_EQ(cards->hoveredSlot(), 1);
    // The slot grows by animation, so its full height is waited for instead of read right after
    // the move.
    EXPECT_TRUE(waitUntil([&] { return cards->slotRect(1).height() == kBoardSlotHoverHeight; }, 1000));
    drag->cancel();
    EXPECT_EQ(cards->hoveredSlot(), -1);

    // "Add task" opens the quick-add sheet with the project and the column's section.
    std::optional<QuickAddDefaults> asked;
    // Replaces the destinations of the view's scope with one that records its arguments, so the
    // sheet itself does not open. The lambda refers to the local `asked`, and the check right
    // after the click needs the call to be made within it.
    Destinations dests;
    dests.showQuickAdd = [&](QWidget*, const QuickAddDefaults& defaults) {
        asked = defaults;
        return QtFuture::makeReadyFuture();
    };
    AppScope::find(view)->setDestinations(dests);
    column(s2)->addTask()->click();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->defaultProjectId, p);
    EXPECT_EQ(asked->defaultSectionId, std::optional<QString>(s2));
    EXPECT_FALSE(asked->defaultDue);

    // Without grouping: one column "Tasks"; sorted by name: no slots.
    options.group = Grouping::none;
    // A name order leaves no place for the user to choose, so the slots disappear.
    options.sort = SortBy::name;
    redeliver();
    ASSERT_EQ(board()->columns().size(), 1);
    EXPECT_EQ(board()->columns()[0]->title()->text(), QStringLiteral("Tasks"));
    EXPECT_EQ(board()->columns()[0]->cards()->slotCount(), 0);
    EXPECT_EQ(board()->addSectionColumn(), nullptr);
}

// Runs one board through a chain of changes and compares the columns as text after each. A task
// with two labels is shown twice: D has both, so it stands under each of them and is counted in
// each.
TEST_F(BoardViews, ColumnsFollowLabelLinksRenamesAndSectionMoves) {
    const QString urgent = await(m_repo->createLabel(QStringLiteral("urgent")));
    const QString calls = await(m_repo->createLabel(QStringLiteral("calls")));
    await(m_repo->updateTask(a, TaskEdit{.labelIds = QList<QString>{urgent}}));
    await(m_repo->updateTask(d, TaskEdit{.labelIds = QList<QString>{calls, urgent}}));
    // Three links: urgent on A, and both labels on D. Waiting for them keeps the first step from
    // seeing a board with half of the labels.
    ASSERT_TRUE(waitUntil([&] { return catalog().taskLabels().size() == 3; }));
    options.group = Grouping::label;
    show();
    // "title count: card card | ..." for the columns in order.
    const auto columns = [this] {
        // Built from the title and count widgets and not from the model, so a header that was not
        // refreshed shows up as a difference.
        QStringList out;
        for (BoardColumn* col : board()->columns()) {
            QStringList titles;
            for (int i = 0; i < col->cards()->cardCount(); ++i)
                titles << col->cards()->card(i).title;
            out << col->title()->text() + QLatin1Char(' ') + col->count()->text() + QStringLiteral(": ") +
                       titles.join(QLatin1Char(' '));
        }
        return out.join(QStringLiteral(" | "));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* columns;
    };
    // The steps build on each other and must keep their order. Linking B to calls turns its 1 into
    // 2 and takes "No label" from 3 to 2. The label calls was made second yet comes first, and
    // after its renaming phone still sorts before urgent.
    const QList<Step> steps{
        {"grouped by label", [] {}, "calls 1: D | urgent 2: A D | No label 3: B C Loose"},
        {"a link added", [&] { await(m_repo->updateTask(b, TaskEdit{.labelIds = QList<QString>{calls}})); },
         "calls 2: B D | urgent 2: A D | No label 2: C Loose"},
        {"a label renamed",
         [&] { await(m_repo->updateLabel(calls, LabelEdit{.name = QStringLiteral("phone")})); },
         "phone 2: B D | urgent 2: A D | No label 2: C Loose"},
        {"grouped by section again",
         [&] {
             options.group = Grouping::section;
             redeliver();
         },
         "No section 1: Loose | One 3: A B C | Two 1: D"},
        {"a task moved to another section",
         [&] {
             // Without a given order the task goes to the end of its new section, hence D before
             // C.
             await(m_repo->moveToGroup(c, GroupKey{Grouping::section, s2}, std::nullopt));
         },
         "No section 1: Loose | One 2: A B | Two 2: D C"},
        {"a section renamed",
         [&] { await(m_repo->updateSection(s1, SectionEdit{.name = QStringLiteral("First")})); },
         "No section 1: Loose | First 2: A B | Two 2: D C"},
    };
    for (const Step& step : steps) {
        step.change();
        settle(100);
        EXPECT_EQ(columns(), QString::fromUtf8(step.columns)) << step.name;
    }
}

// Two boards one after the other: first a filter's board by date, where the overdue column refuses
// drops, then the project's board with a section that has no tasks yet. A is moved to Two at the
// start, so One holds B and C in the second half.
TEST_F(BoardViews, AnEmptyColumnTheOverdueColumnAndAFiltersBoard) {
    await(m_repo->updateTask(d, TaskEdit{.dueDate = QStringLiteral("2020-01-01")}));
    await(m_repo->moveTask(a, p, s2));
    options.group = Grouping::date;
    show(false);
    // A filter's board: every card shows its project, no column has "Add task" or "Add section".
    EXPECT_EQ(board()->addSectionColumn(), nullptr);
    for (BoardColumn* col : board()->columns()) {
        EXPECT_FALSE(col->addTask()->isVisible()) << col->title()->text().toStdString();
        for (int i = 0; i < col->cards()->cardCount(); ++i) {
            const QList<TileChip> chips = col->cards()->modelAt(i).chips;
            // At least one chip has to name the project, whatever other chips, such as a due date,
            // the card has.
            EXPECT_TRUE(std::any_of(chips.begin(), chips.end(), [](const TileChip& chip) {
                return chip.icon == Icon::disc && chip.text == QStringLiteral("P");
            }));
        }
    }
    BoardColumn* overdue = board()->column(GroupKey{Grouping::date, QStringLiteral("overdue")});
    ASSERT_NE(overdue, nullptr);
    EXPECT_EQ(cardsOf(overdue), QStringList({d}));
    // A drop can't make a task overdue, so the column offers no slots and takes no drops.
    EXPECT_EQ(overdue->cards()->slotCount(), 0);
    EXPECT_FALSE(overdue->acceptsDrops());
    // Kept to compare with after the drop; a task without a date counts as an empty string on both
    // sides.
    const QString before = task(a).dueDate.value_or(QString());
    dragTo(a, cardAt(overdue, 0));
    // A write that must not happen cannot be waited for, so the event loop gets time in which a
    // wrong one would arrive.
    settle(100);
    EXPECT_EQ(task(a).dueDate.value_or(QString()), before); // refused: nothing written

    // Grouped by section on the project's own board, a section without tasks shows the drop hint.
    m_sub.cancel();
    // With no grouping chosen the view uses defaultGrouping, which is by section on a project's
    // board.
    options.group = std::nullopt;
    // The old view goes away with its page. The subscription was cancelled before, so no delivery
    // can reach that view in the meantime.
    window().stack().pop();
    exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                        "VALUES (1, 1, 's3', 'p', 'Three', 3)"),
         {}, {QStringLiteral("sections")});
    ASSERT_TRUE(waitUntil([&] { return catalog().sectionsOf(p).size() == 3; }));
    // With about 290 px for a column after a margin of 12, the fourth one runs from 882 to about
    // 1170. The usual width of 1000 would cut it off, and the drop on its body needs it in the
    // window.
    show(true, 1300);
    BoardColumn* three = column(QStringLiteral("s3"));
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(three->emptyText()->isVisible());
    EXPECT_EQ(three->emptyText()->text(), QStringLiteral("Drop a task here"));
    // The hint and the list of cards take turns: one is hidden while the other is shown.
    EXPECT_FALSE(three->cards()->isVisible());
    EXPECT_TRUE(three->addTask()->isVisible());
    EXPECT_FALSE(column(s1)->emptyText()->isVisible());
    dragTo(b, bodyOf(three));
    // First the stored section, then the column, which changes only once the write has come back
    // as a delivery.
    EXPECT_TRUE(waitUntil([&] { return task(b).sectionId == std::optional<QString>(QStringLiteral("s3")); }));
    EXPECT_TRUE(
        waitUntil([&] { return !three->emptyText()->isVisible() && three->cards()->cardCount() == 1; }));
}

// One column is given three groups in turn, so the text must also change back: the third case
// would fail if "Nothing overdue" stayed from the second. The third key is a date too, which shows
// that the text depends on the overdue id and not on grouping by date.
TEST_F(BoardViews, AnEmptyColumnAsksForADropUnlessItIsTheOverdueOne) {
    struct Case {
        GroupKey key;
        QString text;
    };
    const Case cases[] = {
        {GroupKey{Grouping::section, QStringLiteral("s1")}, QStringLiteral("Drop a task here")},
        {GroupKey{Grouping::date, QStringLiteral("overdue")}, QStringLiteral("Nothing overdue")},
        {GroupKey{Grouping::date, QStringLiteral("2026-03-05")}, QStringLiteral("Drop a task here")},
    };
    // Made without a board, on the stack; it is destroyed at the end of the test, before the
    // window that is its parent.
    BoardColumn col({}, {}, &window());
    for (const Case& c : cases) {
        // Two cases expect the same text, so the key's id is added to tell them apart in a
        // failure.
        SCOPED_TRACE(c.text.toStdString() + " " + c.key.id.value_or(QString()).toStdString());
        col.setGroup(TaskGroup<Task>{c.key, QStringLiteral("Group"), {}}, true, p, false);
        EXPECT_EQ(col.emptyText()->text(), c.text);
    }
}

// Each drop starts from the order the one before it left: a b c becomes c a b, then c a d b with D
// in third place, then a d b c after C goes to the end. The waits between them matter, because a
// drag takes its positions from the cards as they are shown at that moment.
TEST_F(BoardViews, DropsOnSlotsAndColumnEndsWriteSectionAndOrder) {
    show();
    // A long press on C starts the drag; its drop on the first slot of One puts it first.
    BoardCards* one = column(s1)->cards();
    // A real press on the third card, held without a release, so that the long press starts the
    // drag by itself; the other drags in these tests skip this part.
    QTest::mousePress(one->viewport(), Qt::LeftButton, {}, one->cardRect(2).center());
    ASSERT_TRUE(waitUntil([] { return TaskDragController::current() != nullptr; }, 2000));
    EXPECT_TRUE(TaskDragController::current()->fromLongPress());
    EXPECT_EQ(TaskDragController::current()->taskId(), c);
    TaskDragController::current()->moveTo(slotAt(column(s1), 0));
    TaskDragController::current()->finish(slotAt(column(s1), 0));
    EXPECT_TRUE(waitUntil([&] { return orderIn(s1) == QStringList({c, a, b}); }));
    // The stored order and the cards are waited for separately, since the next drop aims at a
    // card's position on screen.
    EXPECT_TRUE(waitUntil([&] { return cardsOf(column(s1)) == QStringList({c, a, b}); }));

    // D from Two onto the slot above the third card of One: third place there.
    dragTo(d, slotAt(column(s1), 2));
    EXPECT_TRUE(waitUntil([&] { return orderIn(s1) == QStringList({c, a, d, b}); }));
    EXPECT_EQ(task(d).sectionId, std::optional<QString>(s1));
    // Dropping between cards changes section and order but must not make the task a subtask.
    EXPECT_FALSE(task(d).parentId);

    // C onto One's end slot, then A onto Two's body: last place.
    dragTo(c, slotAt(column(s1), 4));
    EXPECT_TRUE(waitUntil([&] { return orderIn(s1) == QStringList({a, d, b, c}); }));
    // Two has to be empty on screen before its body is used as a target, as its layout changes
    // when the last card leaves.
    EXPECT_TRUE(waitUntil([&] { return cardsOf(column(s2)).isEmpty(); }));
    dragTo(a, bodyOf(column(s2)));
    EXPECT_TRUE(waitUntil([&] { return orderIn(s2) == QStringList({a}); }));
    dragTo(b, bodyOf(column(std::nullopt)));
    EXPECT_TRUE(waitUntil([&] { return orderIn(std::nullopt) == QStringList({loose, b}); }));
    // No drag is left running after the last drop.
    EXPECT_FALSE(TaskDrag::active());
}

// With the board sorted by name a drop still changes the section, but writing an order would
// overwrite the one the user made by hand. The stored orders of A and B are therefore compared
// before and after.
TEST_F(BoardViews, AnAutomaticSortMovesBetweenColumnsWithoutWritingAnOrder) {
    options.sort = SortBy::name;
    show();
    EXPECT_EQ(column(s1)->cards()->slotCount(), 0);
    const qint64 orderOfA = task(a).sortOrder;
    const qint64 orderOfB = task(b).sortOrder;
    dragTo(d, cardAt(column(s1), 0)); // on a card: the column's body
    EXPECT_TRUE(waitUntil([&] { return task(d).sectionId == std::optional<QString>(s1); }));
    // Gives a late order write time to arrive before the values are compared.
    settle(100);
    EXPECT_EQ(task(a).sortOrder, orderOfA);
    EXPECT_EQ(task(b).sortOrder, orderOfB);
    EXPECT_EQ(cardsOf(column(s1)), QStringList({a, b, c, d})); // by name
}

// The board lets the drag happen and the refusal comes with the write, so the user has to be told.
// The message must be a specific one, not the general text for unexpected errors, and the task
// stays in its section.
TEST_F(BoardViews, ARefusedDropShowsItsMessage) {
    show();
    share(p, QStringLiteral("viewer"), QStringLiteral("[]"));
    // The drop waits until the catalog knows the project as shared, so that it is judged with the
    // viewer's rights.
    ASSERT_TRUE(waitUntil([&] { return catalog().isShared(p); }));
    dragTo(d, slotAt(column(s1), 0));
    EXPECT_TRUE(waitUntil([&] { return !bar().isEmpty(); }));
    EXPECT_FALSE(bar().startsWith(QStringLiteral("Something went wrong")));
    EXPECT_EQ(task(d).sectionId, std::optional<QString>(s2));
}

// The same button is clicked twice with different answers queued: spaces first, which add nothing,
// then a real name. Both prompts are recorded, so two requests are expected although only one
// section is made.
TEST_F(BoardViews, AddSectionAsksForANameOnlyOnAProjectsBoardBySection) {
    show();
    FakePrompts prompts;
    prompts.text(QStringLiteral("   ")).text(QStringLiteral("Later"));
    QAbstractButton* add = findButton(board(), QStringLiteral("Add section"));
    ASSERT_NE(add, nullptr);
    add->click(); // blank: nothing
    // Lets the first prompt finish before the second click, so that the answers are used in the
    // order they were queued.
    settle();
    add->click();
    // No section, One, Two and the new one make four columns; the catalog counts three, because
    // "No section" is not a section.
    EXPECT_TRUE(waitUntil([&] { return board()->columns().size() == 4; }));
    EXPECT_EQ(board()->columns().last()->title()->text(), QStringLiteral("Later"));
    ASSERT_EQ(prompts.asked().size(), 2);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("New section"));
    EXPECT_EQ(prompts.asked()[0].hint, QStringLiteral("Section name"));
    EXPECT_EQ(prompts.asked()[0].action, QStringLiteral("Add"));
    EXPECT_EQ(catalog().sectionsOf(p).size(), 3);

    // Grouped by priority the project's board has no "Add section" column.
    options.group = Grouping::priority;
    redeliver();
    EXPECT_EQ(board()->addSectionColumn(), nullptr);
}

// What the user has open or under way survives the Catalog's notifications.
TEST_F(BoardViews, AColumnShowsItsScrollBarOnlyWhileItsCardsOverflow) {
    show();
    QScrollBar* one = column(s1)->cards()->verticalScrollBar();
    EXPECT_EQ(one->maximum(), 0);
    // Asks for visibility relative to the column, so the result does not depend on whether the
    // column itself is on screen.
    EXPECT_FALSE(one->isVisibleTo(column(s1)));
    for (int i = 0; i < 30; ++i)
        addTask(QStringLiteral("More %1").arg(i), NewTask{.projectId = p, .sectionId = s1});
    // The three tasks from SetUp and thirty more.
    ASSERT_TRUE(waitUntil([&] { return column(s1)->cards()->cardCount() == 33; }));
    settle();
    // Fetched again, so that the checks look at the bar the column has now.
    one = column(s1)->cards()->verticalScrollBar();
    EXPECT_GT(one->maximum(), 0);
    EXPECT_TRUE(one->isVisibleTo(column(s1)));
    EXPECT_FALSE(column(s2)->cards()->verticalScrollBar()->isVisibleTo(column(s2)));
}

// A write that changes one card paints that card again, and the cards below it only when its
// height changed; the other columns are left as they were painted.
TEST_F(BoardViews, AnEditPaintsItsCardAndWhatItMoved) {
    show();
    const struct {
        const char* name;
        QString title;
        bool taller;
        QStringList painted;
    } cases[] = {
        {"same height", QStringLiteral("A renamed"), false, {a}},
        {"taller",
         QStringLiteral("A renamed to a title long enough to wrap over more lines of its card"),
         true,
         {a, b, c}},
    };
    QStringList painted;
    for (BoardColumn* col : board()->columns())
        QObject::connect(col->cards(), &BoardCards::cardPainted, view, [&](const QString& id) {
            // Records an id once however often its card is painted, since the test asks which
            // cards were painted and not how many times.
            if (!painted.contains(id))
                painted << id;
        });
    BoardCards* one = column(s1)->cards();
    ASSERT_EQ(cardsOf(column(s1)), (QStringList{a, b, c}));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const int height = one->cardRect(0).height();
        // Lets paints from earlier changes finish before the list is cleared; otherwise they would
        // be counted as caused by this edit.
        settle();
        painted.clear();
        await(m_repo->updateTask(a, TaskEdit{.title = row.title}));
        // Waits for the new title and for the card's paint, as the model can change before the
        // paint event is handled.
        ASSERT_TRUE(waitUntil([&] { return one->card(0).title == row.title && painted.contains(a); }));
        // Gives cards that should not be painted the time to show up in the list.
        settle();
        // Compared with the height just before this edit, so the second row is measured against
        // the card already renamed by the first.
        EXPECT_EQ(one->cardRect(0).height() > height, row.taller);
        QStringList expected = row.painted;
        // Paint order does not matter here, so both lists are sorted before they are compared.
        expected.sort();
        painted.sort();
        EXPECT_EQ(painted, expected);
    }
}

// Changes arrive in the middle of a drag on a board that scrolls both ways. The objects are
// compared by pointer: a board rebuilt with equal content would still fail, because it would drop
// the scroll positions and the drag's target.
TEST_F(BoardViews, ANotificationKeepsColumnsScrollAndADragInProgress) {
    for (int i = 0; i < 30; ++i)
        addTask(QStringLiteral("More %1").arg(i), NewTask{.projectId = p, .sectionId = s1});
    exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                        "VALUES (1, 1, 's3', 'p', 'Three', 3), (1, 1, 's4', 'p', 'Four', 4)"),
         {}, {QStringLiteral("sections")});
    // Five columns need about 12 + 5 * 290 = 1462 px, far more than 800, so there is room to
    // scroll sideways; the added tasks do the same for the height of One.
    show(true, 800);
    ASSERT_TRUE(waitUntil([&] { return board()->columns().size() == 5; }));
    QScrollBar* across = board()->scrollArea()->horizontalScrollBar();
    QScrollBar* down = column(s1)->cards()->verticalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    ASSERT_GT(down->maximum(), 0);
    down->setValue(down->maximum() / 2);
    const int downAt = down->value();
    const QList<BoardColumn*> columns = board()->columns();
    const BoardLayout* host = board();

    TaskDragController* drag = startDrag(d);
    // Two begins at 12 + 2 * 290 = 592, so scrolling by 100 puts it at 492 and leaves it inside
    // the 800 px.
    across->setValue(100); // Two stays in view
    const int acrossAt = across->value();
    const QPoint middle = column(s1)->mapToGlobal(column(s1)->rect().center()); // on a card, off the edges
    drag->moveTo(middle);
    notify();
    redeliver();
    EXPECT_EQ(board(), host);
    EXPECT_EQ(board()->columns(), columns);
    EXPECT_EQ(across->value(), acrossAt);
    EXPECT_EQ(down->value(), downAt);
    ASSERT_EQ(TaskDragController::current(), drag);
    EXPECT_TRUE(TaskDrag::active());

    // The drag goes on and lands where it is dropped.
    EXPECT_TRUE(column(s1)->isDropHovered());
    drag->finish(middle);
    // 3 + 30 + 1 tasks. The point lies on a card and not on a slot, so it counts as the column's
    // body and D comes last.
    EXPECT_TRUE(waitUntil([&] { return orderIn(s1).size() == 34 && orderIn(s1).last() == d; }));
}

// Three things are left open while data arrives: a column's menu, the menu of a section that is
// then deleted, and the prompt for a new section. The first and last must still act on the answer,
// the second must not.
TEST_F(BoardViews, AColumnMenuAndThePromptAnswerAfterANotification) {
    show();
    // Becomes null if the button is destroyed, so the comparison below fails when the column has
    // built a new one.
    QPointer<QToolButton> menuButton = column(s1)->menuButton();
    QList<std::pair<QString, QString>> chosen;
    Destinations dests;
    // Stands in for what the menu leads to and records the section's id with the chosen key; the
    // menu itself is the real one.
    dests.sectionMenu = [&](QWidget*, const Section& section, const QString& key) {
        chosen.append({section.id, key});
        return QtFuture::makeReadyFuture();
    };
    AppScope::find(view)->setDestinations(dests);

    // The real menu, opened, then a heartbeat-like settings write and a task delivery.
    menuButton->click();
    ASSERT_TRUE(waitUntil([&] { return findButton(&window(), QStringLiteral("Rename")) != nullptr; }));
    notify();
    redeliver();
    EXPECT_EQ(column(s1)->menuButton(), menuButton.data());
    ASSERT_NE(findButton(&window(), QStringLiteral("Rename")), nullptr);
    findButton(&window(), QStringLiteral("Rename"))->click();
    EXPECT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, (QList<std::pair<QString, QString>>{{s1, QStringLiteral("rename")}}));

    // A section deleted while its menu is open: the answer acts on nothing.
    column(s2)->menuButton()->click();
    ASSERT_TRUE(waitUntil([&] { return findButton(&window(), QStringLiteral("Archive")) != nullptr; }));
    await(m_repo->deleteSection(s2));
    ASSERT_TRUE(waitUntil([&] { return !catalog().section(s2); }));
    settle(100);
    // Whether the menu is still open after its section is gone is left to the view. If it is,
    // choosing an entry must have no effect.
    if (QAbstractButton* archive = findButton(&window(), QStringLiteral("Archive")))
        archive->click();
    settle(100);
    // Still just the rename from the first part.
    EXPECT_EQ(chosen.size(), 1);

    // The real "New section" prompt, typed into after a notification.
    findButton(board(), QStringLiteral("Add section"))->click();
    QLineEdit* field = nullptr;
    // Looks through the whole window, because the prompt is not a child of the board. The field
    // found here is used again after the notifications, so the same field has to stay alive.
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit* e : window().findChildren<QLineEdit*>())
            if (e->isVisible())
                field = e;
        return field != nullptr;
    }));
    notify();
    redeliver();
    QTest::keyClicks(field, QStringLiteral("Typed"));
    // Names are compared as a whole, so this does not pick "Add section" or "Add task".
    QAbstractButton* confirm = findButton(&window(), QStringLiteral("Add"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_TRUE(waitUntil([&] {
        const QList<Section> sections = catalog().sectionsOf(p);
        return std::any_of(sections.begin(), sections.end(),
                           [](const Section& s) { return s.name == QStringLiteral("Typed"); });
    }));
}

// Checks the same promise for two layouts: new data updates the existing widgets instead of
// replacing them. The cards are compared one by one as well, since a column could survive and
// still swap its list.
TEST_F(BoardViews, TheBoardAndCalendarHostsSurviveNotifications) {
    show();
    BoardLayout* host = board();
    const QList<BoardColumn*> columns = board()->columns();
    QList<BoardCards*> cards;
    for (BoardColumn* col : columns)
        cards << col->cards();
    notify();
    redeliver();
    EXPECT_EQ(board(), host);
    EXPECT_EQ(view->layoutView(), host);
    EXPECT_EQ(board()->columns(), columns);
    for (qsizetype i = 0; i < columns.size(); ++i)
        EXPECT_EQ(columns[i]->cards(), cards[i]);

    // The calendar's host is a slot that its filler fills once and then updates.
    int fills = 0;
    QList<QWidget*> hosts;
    // calendar() returns a reference to a filler that other code shares, and the one put in below
    // refers to local variables, so the saved one goes back at the end.
    const CalendarFill saved = CollectionLayouts::calendar();
    CollectionLayouts::calendar() = [&](QWidget* calendarHost, const TaskCollection&) {
        ++fills;
        hosts << calendarHost;
    };
    // The layout is read with the next delivery, which replaces the board by the calendar's host;
    // board() then returns null.
    options.layout = ViewLayout::calendar;
    redeliver();
    ASSERT_NE(view->calendarHost(), nullptr);
    QWidget* calendar = view->calendarHost();
    EXPECT_EQ(view->layoutView(), calendar);
    EXPECT_EQ(view->board(), nullptr);
    const int before = fills;
    notify();
    redeliver();
    EXPECT_EQ(view->calendarHost(), calendar);
    // The filler must run again on new data, and the loop below checks that it got the same host
    // each time.
    EXPECT_GT(fills, before);
    for (QWidget* h : hosts)
        EXPECT_EQ(h, calendar);
    CollectionLayouts::calendar() = saved;
}

// A new board builds the columns that reach into the window at once and the rest right after,
// with their room held so that it scrolls as far from the start.
TEST_F(BoardViews, ANewBoardBuildsTheColumnsBeyondTheWindowRightAfter) {
    exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                        "VALUES (1, 1, 's3', 'p', 'Three', 3), (1, 1, 's4', 'p', 'Four', 4)"),
         {}, {QStringLiteral("sections")});
    show(true, 700);
    ASSERT_TRUE(waitUntil([&] { return board()->columns().size() == 5; }));
    const auto titles = [](BoardLayout* b) {
        QStringList out;
        for (BoardColumn* col : b->columns())
            out << col->title()->text();
        return out;
    };
    const QStringList all = titles(board());
    // The width the content asks for once the whole board is built, as the measure for the
    // unfinished one below.
    const int extent = board()->scrollArea()->widget()->sizeHint().width();

    // A second view of the same collection, made outside the stack. Up to the wait below no events
    // are processed, so the checks see the board exactly as setCollection leaves it.
    auto* again = new TaskCollectionView(&window());
    again->resize(window().size());
    again->show();
    again->setCollection(view->collection());
    ASSERT_NE(again->board(), nullptr);
    // Columns start at 12, 302, 592 and 882, so the third still begins inside 700 and the fourth
    // does not.
    EXPECT_EQ(titles(again->board()), all.mid(0, 3)); // 12 + 2 * 290 px reach into 700
    // Equal already with two columns missing, so the scroll range does not jump when they are
    // added.
    EXPECT_EQ(again->board()->scrollArea()->widget()->sizeHint().width(), extent);
    ASSERT_TRUE(waitUntil([&] { return again->board()->columns().size() == 5; }));
    EXPECT_EQ(titles(again->board()), all);
    EXPECT_EQ(again->board()->scrollArea()->widget()->sizeHint().width(), extent);
    delete again;
}

// ---- Keyboard focus and assistive tools

namespace {

// The board's cards widget that holds the window's focus, or nullptr.
BoardCards* focusedCards(QWidget* window) {
    // The window's focusWidget() is set even when the window is not the active one, so this works
    // without real keyboard focus.
    return qobject_cast<BoardCards*>(window->focusWidget());
}

// The card interfaces of a column, by name.
QStringList cardNames(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

// Each row puts the focus on a card, presses one key and checks where the focus, the opened tasks
// and the done state end up. Apart from the last row nothing is changed for good, so the rows
// before it can share the board.
TEST_F(BoardViews, KeysMoveTheFocusedCardOpenAndComplete) {
    // Columns: No section (Loose), One (A, B, C), Two (D).
    show();
    enum class Effect { focus, opens, completes };
    struct Case {
        const char* what;
        Qt::Key key;
        QString from;
        QString focused; // the focused card after the key
        Effect effect = Effect::focus;
    };
    // Moving sideways keeps the position in the column and falls back to the last card: B is
    // second in One, but Two has just D. Space has to come last, because it takes B off the board,
    // after which C moves up into B's place and gets the focus.
    const QList<Case> cases = {
        {"down", Qt::Key_Down, a, b},
        {"down at the last card", Qt::Key_Down, c, c},
        {"up", Qt::Key_Up, b, a},
        {"up at the first card", Qt::Key_Up, a, a},
        {"right onto a shorter column", Qt::Key_Right, b, d},
        {"left onto a shorter column", Qt::Key_Left, c, loose},
        {"right at the last column", Qt::Key_Right, d, d},
        {"left at the first column", Qt::Key_Left, loose, loose},
        {"enter opens the task", Qt::Key_Return, b, QString(), Effect::opens},
        {"space completes it; the next card takes its place", Qt::Key_Space, b, c, Effect::completes},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (BoardColumn* col : board()->columns())
            if (col->cards()->indexOf(k.from) >= 0)
                col->cards()->focusCard(k.from, true);
        // Compared after the key, so moving or completing is also shown not to open a task.
        const QStringList opened = m_openedTasks;
        QTest::keyClick(window().focusWidget(), k.key);
        if (k.effect == Effect::opens) {
            EXPECT_EQ(m_openedTasks, opened + QStringList({k.from}));
            // Takes the opened page away again, so that the board is in front for the next row;
            // the focus checks below do not apply here.
            window().stack().pop();
            continue;
        }
        if (k.effect == Effect::completes) {
            EXPECT_TRUE(waitUntil([&] { return done(k.from); }));
        }
        // Completing a task rebuilds the column before the focus moves on, so the focused card is
        // waited for.
        EXPECT_TRUE(waitUntil([&] {
            BoardCards* now = focusedCards(&window());
            return now && now->focusedCard() == k.focused;
        }));
        ASSERT_NE(focusedCards(&window()), nullptr);
        EXPECT_TRUE(focusedCards(&window())->showsFocusRing());
        EXPECT_EQ(m_openedTasks, opened);
    }
    // C only took over the focus; the key must not complete it as well.
    EXPECT_FALSE(done(c));
}

// The ring belongs to keyboard use: it appears after Tab and the arrow keys and stays away after a
// mouse press, although the focus moves in each case.
TEST_F(BoardViews, TabEntersAColumnWithARingThatAClickDoesNotShow) {
    show();
    // The menu button is the stop just before the cards, so one Tab reaches them.
    column(s1)->menuButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(column(s1)->menuButton(), Qt::Key_Tab);
    ASSERT_EQ(focusedCards(&window()), column(s1)->cards());
    EXPECT_EQ(column(s1)->cards()->focusedCard(), a);
    EXPECT_TRUE(column(s1)->cards()->showsFocusRing());

    // A press focuses the card it lands on, without the ring (released off the card, so that
    // the task's page does not open); a key brings the ring back.
    BoardCards* two = column(s2)->cards();
    QTest::mousePress(two->viewport(), Qt::LeftButton, {}, two->zoneRect(0, TileZone::body).center());
    // The lower left corner of the list, well below its single card.
    QTest::mouseRelease(two->viewport(), Qt::LeftButton, {}, QPoint(4, two->viewport()->height() - 4));
    ASSERT_EQ(focusedCards(&window()), two);
    EXPECT_EQ(two->focusedCard(), d);
    EXPECT_FALSE(two->showsFocusRing());
    EXPECT_TRUE(m_openedTasks.isEmpty());
    // D has no card above it, so the key moves nothing and its effect is the ring alone.
    QTest::keyClick(two, Qt::Key_Up);
    EXPECT_TRUE(two->showsFocusRing());

    // Tab runs through the columns in their order, also after a new column came between them.
    exec(QStringLiteral("UPDATE sections SET sort_order = 3 WHERE id = 's2'"), {},
         {QStringLiteral("sections")});
    // Two was moved to place 3 just before, so place 2 puts the new section between One and Two.
    exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                        "VALUES (1, 1, 's15', 'p', 'One and a half', 2)"),
         {}, {QStringLiteral("sections")});
    ASSERT_TRUE(waitUntil([&] { return board()->columns().size() == 4; }));
    settle();
    // "Add task" is One's last stop. Qt orders widgets for Tab by creation, which would put the
    // new column at the end, so the next stop shows whether the board arranged the order itself.
    column(s1)->addTask()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(column(s1)->addTask(), Qt::Key_Tab);
    EXPECT_EQ(window().focusWidget(), column(QStringLiteral("s15"))->menuButton());
}

// The focus follows a task and not a position: it stays through an update, moves along to another
// column, and falls back to the position only when the task is gone.
TEST_F(BoardViews, TheFocusedCardIsKeptByTaskIdAcrossRebuilds) {
    for (int i = 0; i < 30; ++i)
        addTask(QStringLiteral("More %1").arg(i), NewTask{.projectId = p, .sectionId = s1});
    show();
    BoardCards* one = column(s1)->cards();
    const QString last = one->card(one->cardCount() - 1).id;
    // The last of 33 cards lies below the visible part, so focusing it has to scroll the list.
    one->focusCard(last, true);
    QScrollBar* down = one->verticalScrollBar();
    ASSERT_GT(down->value(), 0) << "the focused card was scrolled into view";
    EXPECT_TRUE(one->viewport()->rect().contains(one->cardRect(one->cardCount() - 1)));

    // A notification that changes nothing leaves the focus and the user's own scrolling alone.
    down->setValue(0);
    notify();
    redeliver();
    EXPECT_EQ(focusedCards(&window()), one);
    EXPECT_EQ(one->focusedCard(), last);
    EXPECT_TRUE(one->showsFocusRing());
    // The focused card is out of view now; scrolling back to it on an update would take the user
    // away from what they are reading.
    EXPECT_EQ(down->value(), 0);

    // Moved to another column, the card keeps the focus there.
    await(m_repo->moveTask(last, p, s2));
    // The index is 0 or higher once the other column has the card; the focus is checked after a
    // further pause, because it moves after the card does.
    EXPECT_TRUE(waitUntil([&] { return column(s2)->cards()->indexOf(last) >= 0; }));
    settle();
    ASSERT_EQ(focusedCards(&window()), column(s2)->cards());
    EXPECT_EQ(column(s2)->cards()->focusedCard(), last);
    EXPECT_TRUE(column(s2)->cards()->showsFocusRing());

    // Gone from the board, its place in the column is taken by the card there now.
    const int at = column(s2)->cards()->focusedIndex();
    await(m_repo->deleteTask(last));
    EXPECT_TRUE(waitUntil([&] { return column(s2)->cards()->indexOf(last) < 0; }));
    settle();
    ASSERT_EQ(focusedCards(&window()), column(s2)->cards());
    const BoardCards* two = column(s2)->cards();
    // The position is limited to the cards that are left: if the deleted card was at 1 and one
    // card remains, min(1, 0) gives 0, which is D.
    EXPECT_EQ(two->focusedCard(), two->card(std::min(at, two->cardCount() - 1)).id);
}

// Columns beyond the board's right edge open without measuring their cards; scrolled into view,
// or reached by the keyboard, they measure the cards they show.
TEST_F(BoardViews, AColumnOutOfViewMeasuresItsCardsOnceItComesIntoView) {
    // Three starts at 882 and Four at 1172, both beyond the 700 px of the window used here.
    exec(QStringLiteral("INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                        "VALUES (1, 1, 's3', 'p', 'Three', 3), (1, 1, 's4', 'p', 'Four', 4)"),
         {}, {QStringLiteral("sections")});
    const QString s3 = QStringLiteral("s3");
    const QString s4 = QStringLiteral("s4");
    const QString e = addTask(QStringLiteral("E"), NewTask{.projectId = p, .sectionId = s3});
    addTask(QStringLiteral("F"), NewTask{.projectId = p, .sectionId = s4});
    addTask(QStringLiteral("G"), NewTask{.projectId = p, .sectionId = s4});
    show(true, 700);
    ASSERT_TRUE(waitUntil([&] { return board()->columns().size() == 5; }));
    settle();
    BoardCards* one = column(s1)->cards();
    BoardCards* four = column(s4)->cards();
    // One is in view, so A, B and C are measured; the two columns outside must not have measured a
    // card yet.
    EXPECT_EQ(one->measuredCards(), 3);
    EXPECT_EQ(four->measuredCards(), 0);
    EXPECT_EQ(column(s3)->cards()->measuredCards(), 0);

    QScrollBar* across = board()->scrollArea()->horizontalScrollBar();
    across->setValue(across->maximum());
    settle();
    EXPECT_EQ(four->measuredCards(), 2);
    // Titles of one letter give equal heights, so a height that was merely estimated would stand
    // out against the measured one.
    EXPECT_EQ(four->cardRect(0).height(), one->cardRect(0).height());
    // QRect's bottom() is the last row inside the rectangle, so the slot starts one pixel further
    // down, without a gap.
    EXPECT_EQ(four->slotRect(1).top(), four->cardRect(0).bottom() + 1);

    // Back to the left edge, then Tab's arrows step over to the card of Three.
    across->setValue(0);
    settle();
    one->focusCard(c, true);
    QTest::keyClick(one, Qt::Key_Right); // to Two
    // Sent to the list that has the focus now, since the first key moved it to Two.
    QTest::keyClick(focusedCards(&window()), Qt::Key_Right);
    settle();
    ASSERT_EQ(focusedCards(&window()), column(s3)->cards());
    EXPECT_EQ(column(s3)->cards()->focusedCard(), e);
    EXPECT_EQ(column(s3)->cards()->measuredCards(), 1);
    // In the coordinates of the visible area, to check that moving the focus scrolled the column's
    // centre into it.
    const QRect shown(column(s3)->mapTo(board()->scrollArea()->viewport(), QPoint(0, 0)), column(s3)->size());
    EXPECT_TRUE(board()->scrollArea()->viewport()->rect().contains(shown.center()));
}

// Walks the tree a screen reader sees: the list, its cards, and in each the button that completes
// the task. The interface pointers are kept across changes on purpose, because assistive tools
// hold on to them too.
TEST_F(BoardViews, AssistiveToolsFindNameAndPressEveryCard) {
    await(m_repo->updateTask(b, TaskEdit{.priority = 1}));
    show();
    BoardCards* one = column(s1)->cards();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(one);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(cardNames(list), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    QAccessibleInterface* cardB = list->child(1);
    EXPECT_EQ(cardB->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(cardB), 1);
    // Both rect() and childAt() use screen coordinates, so the centre can be passed on as it is.
    EXPECT_EQ(list->childAt(cardB->rect().center().x(), cardB->rect().center().y()), cardB);
    ASSERT_EQ(cardB->childCount(), 1);
    QAccessibleInterface* check = cardB->child(0);
    EXPECT_EQ(check->role(), QAccessible::Button);
    EXPECT_EQ(check->text(QAccessible::Name), QStringLiteral("Complete task, priority 1"));
    EXPECT_EQ(cardB->childAt(check->rect().center().x(), check->rect().center().y()), check);

    // Kept across rebuilds by task id, renamed with the task.
    await(m_repo->updateTask(b, TaskEdit{.priority = 2}));
    // Waits until the column has the new priority, so that the name read below is made from it.
    ASSERT_TRUE(waitUntil([&] { return one->modelAt(1).priority == 2; }));
    notify();
    // The same object, not an equal one; `check`, fetched before the change, must still answer and
    // give the new name.
    EXPECT_EQ(list->child(1), cardB);
    EXPECT_EQ(check->text(QAccessible::Name), QStringLiteral("Complete task, priority 2"));

    // Set-focus focuses, press opens, the check's press and the card's toggle complete.
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(one->focusedCard(), c);
    EXPECT_TRUE(list->child(2)->state().focused);
    EXPECT_EQ(list->focusChild(), list->child(2));
    ASSERT_NE(cardB->actionInterface(), nullptr);
    cardB->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(m_openedTasks, QStringList({b}));
    // Pressing the card opened the task's page, which has to go before the board is used again.
    window().stack().pop();
    check->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(waitUntil([&] { return done(b); }));
    // A is first whether or not B has left the list by now.
    list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(waitUntil([&] { return done(a); }));
    // With A and B done, the list that was queried at the start must report the one card left.
    EXPECT_TRUE(waitUntil([&] { return cardNames(list) == QStringList({QStringLiteral("C")}); }));
}
