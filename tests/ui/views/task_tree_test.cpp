/*
 * Checks three parts of a task list that need no database: flattening tasks into tree rows, the
 * set of selected ids, and finding the selection that applies to a widget. Flattening is tested by
 * a table of inputs, each compared as text with the full expected list, plus one very long chain.
 * The selection tests count change signals alongside the contents, and the last test builds a
 * small widget tree and looks up scopes from several places in it.
 */
#include "ui/views/task_tree.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// A null parent makes a root. A parent id need not belong to a task in the list, which is how the
// orphan cases are built.
Task task(const char* id, const char* parent = nullptr, bool collapsed = false) {
    Task t;
    t.id = QString::fromUtf8(id);
    t.title = t.id;
    t.projectId = QStringLiteral("inbox");
    if (parent)
        t.parentId = QString::fromUtf8(parent);
    t.isCollapsed = collapsed;
    return t;
}

// Counts the notifications of one selection.
struct Notified {
    // The connection keeps this object's address and has no context object that would end it, so
    // the counter must not be moved or copied while in use, nor the selection changed once it is
    // gone.
    explicit Notified(Selection& s) {
        QObject::connect(&s, &Selection::changed, [this] { ++count; });
    }
    int count = 0;
};

// Each row as "id/depth" plus "+" for children and "c" for collapsed, to compare whole lists.
QStringList describe(const QList<TreeRow>& rows) {
    QStringList out;
    for (const TreeRow& r : rows)
        out << QStringLiteral("%1/%2%3%4")
                   .arg(r.task->id)
                   .arg(r.depth)
                   .arg(r.hasChildren ? QStringLiteral("+") : QString())
                   .arg(r.collapsed ? QStringLiteral("c") : QString());
    return out;
}

struct FlattenCase {
    // Becomes part of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there, which excludes spaces.
    const char* name;
    TaskList input;
    QStringList expected;
};

class FlattenTasks : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenTasks, GivesRowsInTreeOrder) {
    EXPECT_EQ(describe(flattenTasks(GetParam().input)), GetParam().expected);
}

// Siblings keep their input order, and a task whose parent is not in the list becomes a root. In
// the loop with a branch, b hangs under c, c under a and a under b. Cutting at the smallest id
// makes a the root, which gives a, c, b at depths 0, 1 and 2, with d below b at 3. A collapsed
// task without children keeps its "c" but gets no "+".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlattenTasks,
    ::testing::Values(
        FlattenCase{"Empty", {}, {}},
        FlattenCase{"OrphansBecomeRoots", {task("a", "gone"), task("b", "gone")}, {"a/0", "b/0"}},
        FlattenCase{"CollapsedHidesDescendants",
                    {task("p", nullptr, true), task("c1", "p"), task("c2", "p"), task("c3", "p")},
                    {"p/0+c"}},
        FlattenCase{"ExpandedShowsChildrenInInputOrder",
                    {task("p"), task("c2", "p"), task("c1", "p"), task("c3", "p"), task("q")},
                    {"p/0+", "c2/1", "c1/1", "c3/1", "q/0"}},
        FlattenCase{"ChildrenBeforeParentStillFollowIt",
                    {task("c1", "p"), task("c2", "p"), task("p")},
                    {"p/0+", "c1/1", "c2/1"}},
        FlattenCase{"DepthFirstPreOrder",
                    {task("a"), task("b"), task("a1", "a"), task("a1x", "a1"), task("a2", "a")},
                    {"a/0+", "a1/1+", "a1x/2", "a2/1", "b/0"}},
        FlattenCase{"CollapsedChildHidesOnlyItsOwnBranch",
                    {task("a"), task("a1", "a", true), task("a1x", "a1"), task("a2", "a")},
                    {"a/0+", "a1/1+c", "a2/1"}},
        FlattenCase{"CollapsedLeafIsNotHasChildren", {task("a", nullptr, true)}, {"a/0c"}},
        // Loops of parent links from sync: every member shows, below the loop's smallest id.
        FlattenCase{
            "LoopIsCutAtItsSmallestId", {task("x", "y"), task("y", "x"), task("z")}, {"x/0+", "y/1", "z/0"}},
        FlattenCase{"LoopCutDoesNotDependOnTheOrder",
                    {task("y", "x"), task("z"), task("x", "y")},
                    {"z/0", "x/0+", "y/1"}},
        FlattenCase{"LoopWithABranchHangingOffIt",
                    {task("b", "c"), task("c", "a"), task("a", "b"), task("d", "b")},
                    {"a/0+", "c/1+", "b/2+", "d/3"}},
        FlattenCase{"OwnParent", {task("s", "s")}, {"s/0"}},
        FlattenCase{"DuplicateIdEmittedOnce", {task("a"), task("a")}, {"a/0"}}),
    [](const ::testing::TestParamInfo<FlattenCase>& info) { return std::string(info.param.name); });

// Each task is the child of the one before it, so a function that called itself once per level
// would nest 100000 calls and could exhaust the stack. The last task, t99999, must come out at
// depth 99999.
TEST(FlattenTasksDeep, LongChainNeedsNoDeepRecursion) {
    TaskList chain;
    chain.append(task("t0"));
    for (int i = 1; i < 100000; ++i) {
        Task t = task("");
        t.id = QStringLiteral("t%1").arg(i);
        t.parentId = QStringLiteral("t%1").arg(i - 1);
        chain.append(t);
    }
    const QList<TreeRow> rows = flattenTasks(chain);
    ASSERT_EQ(rows.size(), chain.size());
    EXPECT_EQ(rows.back().depth, 99999);
    EXPECT_FALSE(rows.back().hasChildren);
}

// A toggle changes the set whichever way it goes, so it signals each time; clearing an empty
// selection changes nothing and must stay silent.
TEST(SelectionTest, ToggleAlwaysNotifiesAndClearOnlyWhenItRemoves) {
    Selection s;
    Notified spy(s);
    EXPECT_FALSE(s.active());

    s.clear();
    EXPECT_EQ(spy.count, 0);

    s.toggle(QStringLiteral("b"));
    s.toggle(QStringLiteral("a"));
    s.toggle(QStringLiteral("c"));
    EXPECT_EQ(spy.count, 3);
    EXPECT_TRUE(s.active());
    EXPECT_TRUE(s.contains(QStringLiteral("a")));
    // Ids come back in the order they were selected, not sorted.
    EXPECT_EQ(s.ids(), (QStringList{"b", "a", "c"}));

    s.toggle(QStringLiteral("a"));
    EXPECT_EQ(spy.count, 4);
    EXPECT_FALSE(s.contains(QStringLiteral("a")));
    EXPECT_EQ(s.ids(), (QStringList{"b", "c"}));

    s.clear();
    EXPECT_EQ(spy.count, 5);
    EXPECT_FALSE(s.active());
    EXPECT_TRUE(s.ids().isEmpty());

    // The selection is already empty, so the count stays at 5.
    s.clear();
    EXPECT_EQ(spy.count, 5);
}

TEST(SelectionTest, TogglingTwiceEmptiesAndNotifiesTwice) {
    Selection s;
    Notified spy(s);
    s.toggle(QStringLiteral("x"));
    s.toggle(QStringLiteral("x"));
    EXPECT_EQ(spy.count, 2);
    EXPECT_FALSE(s.active());
    EXPECT_FALSE(s.contains(QStringLiteral("x")));
}

// The loop adds a, adds b and removes a again, leaving b alone. The next toggle must append a
// instead of restoring its old first place.
TEST(SelectionTest, ReAddedIdGoesToTheEnd) {
    Selection s;
    for (const char* id : {"a", "b", "a"})
        s.toggle(QString::fromUtf8(id));
    s.toggle(QStringLiteral("a"));
    EXPECT_EQ(s.ids(), (QStringList{"b", "a"}));
}

} // namespace

TEST(SelectionScopeTest, RowsFindTheNearestScopeAndNoneOutside) {
    QWidget outside;
    QWidget screen;
    // The unnamed widget in between makes the lookup climb more than one level to reach the
    // screen.
    auto* row = new QWidget(new QWidget(&screen));
    Selection selection;
    // Looked up before any scope exists, and the same row finds one as soon as it is attached to
    // the screen, so the lookup works at the time of the call.
    EXPECT_EQ(SelectionScope::maybeOf(row), nullptr);
    new SelectionScope(&screen, selection);
    EXPECT_EQ(SelectionScope::maybeOf(row), &selection);
    // The widget that carries the scope is itself inside it.
    EXPECT_EQ(SelectionScope::maybeOf(&screen), &selection);
    EXPECT_EQ(SelectionScope::maybeOf(&outside), nullptr);

    // A nested list screen has its own selection.
    QWidget* inner = new QWidget(row);
    Selection innerSelection;
    new SelectionScope(inner, innerSelection);
    EXPECT_EQ(SelectionScope::maybeOf(new QWidget(inner)), &innerSelection);
    // The inner scope covers only what is below it; the row that contains it still finds the
    // screen's selection.
    EXPECT_EQ(SelectionScope::maybeOf(row), &selection);
}
