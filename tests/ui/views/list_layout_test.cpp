/*
 * Turns groups built in memory into list layouts and drop results, and compares them whole. The
 * helpers make tasks, sections and groups whose ids double as titles; listEntries lays them out as
 * a ListPlan, and describe shortens its entries to strings. planDrop then takes such a plan
 * together with the groups it was made from, so both have to describe the same list. The last test
 * works on a collection alone, filtering its tasks for the list and for the calendar.
 */
#include "ui/views/task_collection.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using kelvarin::test::local;

namespace {

// The task is open, undated and in project "p"; tests set a due date or completion on top where
// they need one. Its timestamps are fixed, so they do not vary with the time of the run.
Task task(const QString& id, const std::optional<QString>& parent = std::nullopt) {
    Task t;
    t.id = id;
    t.title = id;
    t.projectId = QStringLiteral("p");
    t.parentId = parent;
    t.createdAt = local(2026, 12, 1);
    t.updatedAt = t.createdAt;
    return t;
}

Section section(const QString& id, bool collapsed = false) {
    Section s;
    s.id = id;
    s.projectId = QStringLiteral("p");
    s.name = id;
    s.isCollapsed = collapsed;
    return s;
}

// Without an id the key names the group of tasks that lack a value, as in "No section", or the one
// group of an ungrouped list.
GroupKey key(Grouping g, const std::optional<QString>& id = std::nullopt) {
    return GroupKey{g, id};
}

// A dot in an id makes a sub-task of the part before the first dot: "a.1" gets the parent "a". The
// parent is not added by itself, so listing "b.1" without "b" gives a sub-task whose parent is not
// in the group.
TaskGroup<Task> group(const GroupKey& k, const QString& title, const QStringList& ids) {
    TaskGroup<Task> g{k, title, {}};
    for (const QString& id : ids)
        g.tasks.append(id.contains(QLatin1Char('.')) ? task(id, id.section(QLatin1Char('.'), 0, 0))
                                                     : task(id));
    return g;
}

// Each entry as a short text: "H:label>first", "T:id@depth", "S", "W:key"; "*" marks a drop key.
QStringList describe(const QList<ListEntry>& entries) {
    QStringList out;
    for (const ListEntry& e : entries) {
        if (const auto* h = std::get_if<HeaderEntry>(&e))
            out << QStringLiteral("H:") + h->label +
                       (h->firstId ? QStringLiteral(">") + *h->firstId : QString()) +
                       (h->dropKey ? QStringLiteral("*") : QString());
        else if (const auto* t = std::get_if<TaskEntry>(&e))
            out << QStringLiteral("T:%1@%2").arg(t->row.task->id).arg(t->row.depth) +
                       (t->dropKey ? QStringLiteral("*") : QString());
        else if (std::holds_alternative<SlotEntry>(e))
            out << QStringLiteral("S");
        else
            out << QStringLiteral("W:") + std::get<WidgetEntry>(e).key;
    }
    return out;
}

// The tasks stay empty because listEntries is handed the groups separately. Passing no grouping
// leaves the choice to defaultGrouping, which is section here, and passing no project makes the
// collection a filter across projects.
TaskCollection collection(std::optional<Grouping> g, std::optional<QString> projectId,
                          SortBy sort = SortBy::manual, bool subtasks = true) {
    TaskCollection c;
    c.options.group = g;
    c.defaultGrouping = Grouping::section; // a project's default
    c.options.sort = sort;
    c.options.showSubtasks = subtasks;
    c.projectId = projectId;
    return c;
}

// Handed to listEntries as the error colour; the header test expects this exact value back on the
// overdue group.
const QColor kError(200, 0, 0);

} // namespace

TEST(ListLayouts, EntriesOfEachKindOfView) {
    const QString p = QStringLiteral("p");
    struct Case {
        const char* name;
        TaskCollection collection;
        QList<TaskGroup<Task>> groups;
        QList<Section> sections;
        QStringList expected;
    };
    // In the sectioned case s1 holds a, a.1 and b: a header naming a as its first task, rows at
    // depths 0, 1 and 0, then the end slot. Collapsed s2 loses its row and slot, but its header
    // keeps the first id and the drop key. Empty s3 has no first id and still gets a slot. The
    // add-section widget is expected only for the project grouped by section, not for the filter.
    const Case cases[] = {
        {"no grouping: rows and one end slot",
         collection(Grouping::none, p),
         {group(key(Grouping::none), QString(), {"a", "b"})},
         {},
         {"T:a@0*", "T:b@0*", "S"}},
        {"sectioned project: No section keeps only its slot, a collapsed section only its header",
         collection(std::nullopt, p),
         {group(key(Grouping::section), QStringLiteral("No section"), {}),
          group(key(Grouping::section, QStringLiteral("s1")), QStringLiteral("s1"), {"a", "a.1", "b"}),
          group(key(Grouping::section, QStringLiteral("s2")), QStringLiteral("s2"), {"c"}),
          group(key(Grouping::section, QStringLiteral("s3")), QStringLiteral("s3"), {})},
         {section(QStringLiteral("s1")), section(QStringLiteral("s2"), true), section(QStringLiteral("s3"))},
         {"S", "H:s1>a*", "T:a@0*", "T:a.1@1*", "T:b@0*", "S", "H:s2>c*", "H:s3*", "S", "W:add-section"}},
        {"a filter grouped by section: No section has its header",
         collection(Grouping::section, std::nullopt),
         {group(key(Grouping::section), QStringLiteral("No section"), {"a"}),
          group(key(Grouping::section, QStringLiteral("s1")), QStringLiteral("s1"), {"b"})},
         {section(QStringLiteral("s1"))},
         {"H:No section>a*", "T:a@0*", "S", "H:s1>b*", "T:b@0*", "S"}},
        {"the overdue group takes no drops",
         collection(Grouping::date, p, SortBy::date),
         {group(key(Grouping::date, QStringLiteral("overdue")), QStringLiteral("Overdue"), {"a"}),
          group(key(Grouping::date, QStringLiteral("2026-12-20")), QStringLiteral("20 Dec"), {"b"})},
         {},
         {"H:Overdue>a", "T:a@0", "H:20 Dec>b*", "T:b@0*", "S"}},
        {"automatic sort without sub-tasks: flat rows, a sub-task is its own row",
         collection(Grouping::priority, p, SortBy::name, false),
         {group(key(Grouping::priority, QStringLiteral("1")), QStringLiteral("Priority 1"), {"a", "b.1"})},
         {},
         {"H:Priority 1>a*", "T:a@0*", "T:b.1@0*", "S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListPlan plan = listEntries(c.collection, c.groups, c.sections, kError);
        // Comparing the full list also catches an extra, missing or misplaced entry, and the "*"
        // shows exactly which entries accept a drop.
        EXPECT_EQ(describe(plan.entries), c.expected);
    }
}

// The project is shown on a row only if neither the page nor the grouping already tells it, so the
// same groups are laid out under three collections.
TEST(ListLayouts, HeadersCountAndColourAndRowsShowTheProjectOnlyOnFilters) {
    const QList<TaskGroup<Task>> groups{
        group(key(Grouping::date, QStringLiteral("overdue")), QStringLiteral("Overdue"), {"a", "a.1"})};
    const ListPlan onFilter = listEntries(collection(Grouping::date, std::nullopt), groups, {}, kError);
    // std::get throws on any other kind of entry, so this line also requires the header to come
    // first. The reference points into onFilter, which has to stay alive while it is used.
    const auto& header = std::get<HeaderEntry>(onFilter.entries[0]);
    // The count includes the sub-task, a and a.1 making 2, whereas topIds below holds a alone.
    EXPECT_EQ(header.count, std::optional<int>(2));
    EXPECT_EQ(header.color, std::optional<QColor>(kError));
    EXPECT_TRUE(std::get<TaskEntry>(onFilter.entries[1]).showProject);
    EXPECT_EQ(onFilter.topIds.value(groups[0].key), QStringList({"a"}));

    // The groups still carry date keys here. What hides the project is the grouping set in the
    // collection, not the kind of key on the groups.
    const ListPlan byProject = listEntries(collection(Grouping::project, std::nullopt), groups, {}, kError);
    EXPECT_FALSE(std::get<TaskEntry>(byProject.entries[1]).showProject);
    const ListPlan onProject =
        listEntries(collection(Grouping::date, QStringLiteral("p")), groups, {}, kError);
    EXPECT_FALSE(std::get<TaskEntry>(onProject.entries[1]).showProject);
}

// An order lists the top-level tasks of the target group after the drop, so a.1 does not appear in
// any of them. The dragged task is taken out first and then put before the named one: a dropped on
// c turns a, b, c into b, c and then b, a, c.
TEST(ListLayouts, DropOrders) {
    const GroupKey s1 = key(Grouping::section, QStringLiteral("s1"));
    const GroupKey s2 = key(Grouping::section, QStringLiteral("s2"));
    const QList<TaskGroup<Task>> groups{group(s1, QStringLiteral("s1"), {"a", "a.1", "b", "c"}),
                                        group(s2, QStringLiteral("s2"), {"x", "y"})};
    const ListPlan plan = listEntries(collection(std::nullopt, QStringLiteral("p")), groups,
                                      {section(QStringLiteral("s1")), section(QStringLiteral("s2"))}, kError);
    struct Case {
        const char* name;
        bool manual;
        QString taskId;
        GroupKey key;
        // No value stands for the end slot. An id that the target group does not hold, like "zz",
        // has the same effect and puts the task last.
        std::optional<QString> before;
        // True in the cases where a task is dropped into its own group while the sort is
        // automatic; a move to another group leaves it false.
        bool autoSorted;
        // No value means that there is no manual order to store, which is what each case with an
        // automatic sort expects.
        std::optional<QStringList> order;
    };
    const Case cases[] = {
        {"own header leaves the first task first", true, "a", s1, QStringLiteral("a"), false,
         QStringList({"a", "b", "c"})},
        {"on a row: directly before it", true, "c", s1, QStringLiteral("a"), false,
         QStringList({"c", "a", "b"})},
        {"down onto a row", true, "a", s1, QStringLiteral("c"), false, QStringList({"b", "a", "c"})},
        {"the end slot", true, "a", s1, std::nullopt, false, QStringList({"b", "c", "a"})},
        {"across groups", true, "b", s2, QStringLiteral("y"), false, QStringList({"x", "b", "y"})},
        {"before a task not in the group: the end", true, "b", s2, QStringLiteral("zz"), false,
         QStringList({"x", "y", "b"})},
        {"a sub-task counts as in its group", false, "a.1", s1, std::nullopt, true, std::nullopt},
        {"automatic sort within the group writes nothing", false, "a", s1, QStringLiteral("c"), true,
         std::nullopt},
        {"automatic sort across groups: no order", false, "a", s2, QStringLiteral("x"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DropPlan d = planDrop(plan, groups, c.manual, c.taskId, c.key, c.before);
        EXPECT_EQ(d.autoSorted, c.autoSorted);
        EXPECT_EQ(d.order, c.order);
    }
}

TEST(ListLayouts, VisibleTasksAndTheCalendarsTasks) {
    TaskCollection c;
    Task a = task(QStringLiteral("a"));
    a.dueDate = QStringLiteral("2026-12-20");
    Task sub = task(QStringLiteral("a.1"), QStringLiteral("a"));
    sub.dueDate = QStringLiteral("2026-12-21");
    // Has the same due date as a, so its completion is the one thing that can keep it off the
    // calendar.
    Task done = task(QStringLiteral("d"));
    done.dueDate = QStringLiteral("2026-12-20");
    done.completedAt = local(2026, 12, 2);
    const Task undated = task(QStringLiteral("u"));
    c.tasks = {a, sub, done, undated};
    // The list's tasks include completed and undated ones; the calendar below drops both and keeps
    // a and a.1.
    EXPECT_EQ(c.visible().size(), 4);
    QStringList ids;
    for (const Task& t : calendarTasks(c))
        ids << t.id;
    EXPECT_EQ(ids, QStringList({"a", "a.1"}));
    // Hiding sub-tasks removes a.1 from both results: the list goes from 4 to 3, the calendar from
    // 2 to 1.
    c.options.showSubtasks = false;
    EXPECT_EQ(c.visible().size(), 3);
    EXPECT_EQ(calendarTasks(c).size(), 1);
}
