/*
 * Checks what the task lists and counts of the repository contain, how they are ordered and when
 * they are delivered again. The tests write rows straight into the tables with the fixture's
 * insert and link, which announce nothing, and then read once through a future or listen through a
 * Recorder. A change made by insert after a watch has begun therefore shows up only when a later
 * repository write or an announcement makes the list read again. Several tests also depend on
 * whether the event loop has run, since answers from the worker reach this thread as posted
 * events.
 */
#include "data/repository/internal.h"

#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {
QString s(const char* text) {
    return QString::fromUtf8(text);
}
// Builds the expected ids, so that a comparison checks content and order at once.
QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out.append(s(i));
    return out;
}
} // namespace

// A fixture object is built for each test, so ids can repeat from one test to the next.
class TaskQueries : public RepoTest {};

// The rows are chosen so that each sort key decides somewhere: date first, then time with untimed
// tasks last, then priority, then sort order. "ten" has priority 1 yet follows "nine-p4", because
// the time outranks the priority.
TEST_F(TaskQueries, TodayFiltersAndOrders) {
    insert({.id = s("yesterday"), .dueDate = s("2026-12-14")});
    insert({.id = s("untimed"), .dueDate = s("2026-12-15"), .priority = 1});
    insert({.id = s("ten"), .dueDate = s("2026-12-15"), .dueTime = s("10:00"), .priority = 1});
    insert({.id = s("nine-p4"), .dueDate = s("2026-12-15"), .dueTime = s("09:00"), .priority = 4});
    insert({.id = s("nine-p2-late"),
            .dueDate = s("2026-12-15"),
            .dueTime = s("09:00"),
            .priority = 2,
            .sortOrder = 5});
    insert({.id = s("nine-p2"),
            .dueDate = s("2026-12-15"),
            .dueTime = s("09:00"),
            .priority = 2,
            .sortOrder = 1});
    insert({.id = s("tomorrow"), .dueDate = s("2026-12-16")});
    insert({.id = s("nodate")});
    insert({.id = s("done"), .dueDate = s("2026-12-15"), .completedAt = 5});
    insert({.id = s("trashed"), .dueDate = s("2026-12-15"), .deletedAt = 5});
    // No user is set yet, so a task assigned to anyone stays out, "mine" included. An empty
    // assignee, as in "blank", counts as nobody.
    insert({.id = s("other"), .dueDate = s("2026-12-15"), .assigneeId = s("u-2")});
    insert({.id = s("mine"), .dueDate = s("2026-12-15"), .assigneeId = s("u-1")});
    insert({.id = s("blank"), .dueDate = s("2026-12-15"), .assigneeId = s("")});

    Recorder<TaskList> today(m_repo->watchToday(s("2026-12-15")));
    EXPECT_EQ(ids(today.next()),
              list({"yesterday", "nine-p2", "nine-p2-late", "nine-p4", "ten", "untimed", "blank"}));
    // The scheduled list uses the same order without an upper date, so it adds "tomorrow"; the
    // task without a date stays out.
    Recorder<TaskList> scheduled(m_repo->watchScheduled());
    EXPECT_EQ(ids(scheduled.next()), list({"yesterday", "nine-p2", "nine-p2-late", "nine-p4", "ten",
                                           "untimed", "blank", "tomorrow"}));

    // After pairing, this user's tasks join with the next change of tasks.
    await(m_repo->setMe(s("u-1")));
    // This snooze is only a write to the tasks table that makes the list read again; the task it
    // names has no date and never appears in it.
    await(m_repo->snoozeTask(s("nodate"), std::nullopt));
    const TaskList last = today.latest();
    EXPECT_TRUE(ids(last).contains(s("mine")));
    EXPECT_FALSE(ids(last).contains(s("other")));
}

// What a range of days reads ahead of the whole scheduled list: in the scheduled order, the
// tasks due in the days and the repeating ones due before them, of this user or nobody.
TEST_F(TaskQueries, TheScheduledRowsOfSomeDaysAreThoseTheyShow) {
    insert({.id = s("before"), .dueDate = s("2026-12-13")});
    insert({.id = s("repeats-before"), .dueDate = s("2026-12-01"), .recurrence = s("every day")});
    // An empty rule does not count as repeating, so this row is left out like any other task due
    // before the range.
    insert({.id = s("blank-rule-before"), .dueDate = s("2026-12-01"), .recurrence = s("")});
    insert({.id = s("first-day"), .dueDate = s("2026-12-14"), .dueTime = s("09:00")});
    insert({.id = s("first-untimed"), .dueDate = s("2026-12-14"), .priority = 1});
    insert({.id = s("last-day"), .dueDate = s("2026-12-20")});
    insert({.id = s("repeats-in"), .dueDate = s("2026-12-16"), .recurrence = s("every week")});
    insert({.id = s("after"), .dueDate = s("2026-12-21")});
    insert({.id = s("repeats-after"), .dueDate = s("2026-12-21"), .recurrence = s("every day")});
    insert({.id = s("done"), .dueDate = s("2026-12-15"), .completedAt = 5});
    insert({.id = s("trashed"), .dueDate = s("2026-12-15"), .deletedAt = 5});
    insert({.id = s("repeats-done"),
            .dueDate = s("2026-12-01"),
            .recurrence = s("every day"),
            .completedAt = 5});
    insert({.id = s("theirs"), .dueDate = s("2026-12-15"), .assigneeId = s("u-2")});
    insert({.id = s("undated")});

    // Both end days are included. "repeats-before" is due on the 1st but has a rule, so it may
    // fall within these days; "first-day" precedes "first-untimed" because it has a time.
    EXPECT_EQ(ids(await(m_repo->readScheduledIn(s("2026-12-14"), s("2026-12-20"))).rows),
              list({"repeats-before", "first-day", "first-untimed", "repeats-in", "last-day"}));
    // For the 21st alone, "repeats-in" is now a repeating task from before the range, and
    // "last-day" drops out as a plain task due earlier.
    EXPECT_EQ(ids(await(m_repo->readScheduledIn(s("2026-12-21"), s("2026-12-21"))).rows),
              list({"repeats-before", "repeats-in", "after", "repeats-after"}));
    // A rule whose due date comes after the range is not read, since repeats run forward from the
    // due date.
    EXPECT_TRUE(await(m_repo->readScheduledIn(s("2026-11-01"), s("2026-11-30"))).rows.isEmpty());
    // Every row it reads is one of the whole list's, in the same order.
    const QStringList week = ids(await(m_repo->readScheduledIn(s("2026-12-14"), s("2026-12-20"))).rows);
    // Filtering the full list by the ids of the week keeps the full list's order, so equality
    // shows both that no row is extra and that the two orders agree.
    Recorder<TaskList> scheduled(m_repo->watchScheduled());
    QStringList inOrder;
    for (const QString& id : ids(scheduled.next()))
        if (week.contains(id))
            inOrder.append(id);
    EXPECT_EQ(inOrder, week);
}

TEST_F(TaskQueries, ListsByOrderAndState) {
    // "a" and "b" tie on sort order 1, and the earlier creation time puts "a" first although it
    // was inserted second.
    insert({.id = s("b"), .projectId = s("p"), .sortOrder = 1, .createdAt = 10});
    insert({.id = s("a"), .projectId = s("p"), .sortOrder = 1, .createdAt = 5});
    insert({.id = s("first"), .projectId = s("q"), .sortOrder = 0});
    insert({.id = s("done"), .projectId = s("p"), .sortOrder = 2, .completedAt = 50});
    insert({.id = s("gone"), .projectId = s("p"), .sortOrder = 3, .deletedAt = 50});
    insert({.id = s("theirs"), .projectId = s("q"), .sortOrder = 4, .assigneeId = s("u-9")});

    // These lists do not filter by assignee, so "theirs" is present. Completed tasks come in only
    // where asked for, and trashed ones in none of the four.
    Recorder<TaskList> open(m_repo->watchAllOpen());
    EXPECT_EQ(ids(open.next()), list({"first", "a", "b", "theirs"}));
    Recorder<TaskList> all(m_repo->watchAllTasks());
    EXPECT_EQ(ids(all.next()), list({"first", "a", "b", "done", "theirs"}));
    Recorder<TaskList> project(m_repo->watchProjectTasks(s("p")));
    EXPECT_EQ(ids(project.next()), list({"a", "b"}));
    Recorder<TaskList> withDone(m_repo->watchProjectTasks(s("p"), true));
    EXPECT_EQ(ids(withDone.next()), list({"a", "b", "done"}));
}

TEST_F(TaskQueries, ChildrenCompletedAndCounts) {
    insert({.id = s("parent")});
    insert({.id = s("c1"), .parentId = s("parent"), .sortOrder = 2});
    insert({.id = s("c2"), .parentId = s("parent"), .sortOrder = 1, .completedAt = 100});
    insert({.id = s("c3"), .parentId = s("parent"), .sortOrder = 0});
    insert({.id = s("c4"), .parentId = s("parent"), .sortOrder = 3, .deletedAt = 100});
    insert({.id = s("grandchild"), .parentId = s("c1")});
    insert({.id = s("lonely")});
    insert({.id = s("gone-child"), .parentId = s("lonely"), .deletedAt = 100});
    insert({.id = s("elsewhere"), .projectId = s("p2"), .completedAt = 300});
    // A corrupt row naming itself its parent is no sub-task of its own.
    insert({.id = s("own-parent"), .parentId = s("own-parent")});

    // Direct sub-tasks only, completed ones included and trashed ones not, by sort order: c3 has
    // 0, c2 has 1, c1 has 2.
    Recorder<TaskList> children(m_repo->watchChildren(s("parent")));
    EXPECT_EQ(ids(children.next()), list({"c3", "c2", "c1"}));
    Recorder<TaskList> ownChildren(m_repo->watchChildren(s("own-parent")));
    EXPECT_TRUE(ownChildren.next().isEmpty());

    Recorder<QHash<QString, SubtaskCount>> counts(m_repo->watchSubtaskCounts());
    const auto c = counts.next();
    EXPECT_EQ(c.size(), 2);
    // The pair is completed, then total: of c1, c2 and c3 one is done, and the trashed c4 is not
    // counted.
    EXPECT_EQ(c.value(s("parent")), (SubtaskCount{1, 3}));
    EXPECT_EQ(c.value(s("c1")), (SubtaskCount{0, 1}));
    // A parent whose sub-tasks are all trashed has no entry, rather than an entry of zeros.
    EXPECT_FALSE(c.contains(s("lonely")));
    EXPECT_FALSE(c.contains(s("own-parent")));

    // The most recently completed task comes first: 300 before 100. Passing a project narrows the
    // list to it.
    Recorder<TaskList> completed(m_repo->watchCompleted());
    EXPECT_EQ(ids(completed.next()), list({"elsewhere", "c2"}));
    Recorder<TaskList> completedHere(m_repo->watchCompleted(s("inbox")));
    EXPECT_EQ(ids(completedHere.next()), list({"c2"}));
}

// The counts follow each write from the rows it touched: after every write they must be what
// counting every sub-task again gives, and a write that changes no count leaves them shared.
TEST_F(TaskQueries, SubtaskCountsFollowEachWrite) {
    insert({.id = s("p1")});
    insert({.id = s("p2")});
    insert({.id = s("a"), .parentId = s("p1")});
    insert({.id = s("b"), .parentId = s("p1"), .completedAt = 100});
    insert({.id = s("c"), .parentId = s("p2")});
    // Counts from scratch in SQL, apart from the code under test. The columns are read in the
    // order 2, 1 because SubtaskCount takes the completed number before the total.
    const auto recount = [this] {
        return await(m_db->run([](Connection& c) {
            auto q = c.select(
                QStringLiteral("SELECT parent_id, COUNT(*), SUM(completed_at IS NOT NULL) FROM tasks "
                               "WHERE deleted_at IS NULL AND parent_id IS NOT NULL AND parent_id <> id "
                               "GROUP BY parent_id"));
            QHash<QString, SubtaskCount> out;
            while (q.step())
                out.insert(q.text(0), SubtaskCount{int(q.int64(2)), int(q.int64(1))});
            return out;
        }));
    };
    Recorder<QHash<QString, SubtaskCount>> counts(m_repo->watchSubtaskCounts());
    QHash<QString, SubtaskCount> last = counts.next();
    ASSERT_EQ(last, recount());

    // With an id already present, this replaces the whole row, so a completion time it does not
    // list is lost. The case that replaces "b" relies on that.
    const QString add =
        QStringLiteral("INSERT OR REPLACE INTO tasks (created_at, updated_at, id, title, project_id, "
                       "parent_id) VALUES (1, 1, ?, 'T', 'inbox', ?)");
    struct Case {
        const char* name;
        QString sql;
        QList<SqlValue> args;
        // False for a write that must leave every count as it was.
        bool changes = true;
    };
    // The cases run on one database, each starting from what the previous one left, so their order
    // matters. For example, p2 holds c alone at first, then c and d; once the completed b moves
    // there it stands at 1 of 3, and trashing c makes it 1 of 2.
    const QList<Case> cases{
        {"a sub-task added", add, {s("d"), s("p2")}},
        {"one completed", "UPDATE tasks SET completed_at = 5 WHERE id = 'a'", {}},
        {"one moved to another parent", "UPDATE tasks SET parent_id = 'p2' WHERE id = 'b'", {}},
        {"one trashed", "UPDATE tasks SET deleted_at = 5 WHERE id = 'c'", {}},
        {"a parent's last one made a task of its own",
         "UPDATE tasks SET parent_id = NULL WHERE id = 'a'",
         {}},
        {"one restored", "UPDATE tasks SET deleted_at = NULL WHERE id = 'c'", {}},
        {"a parent made a sub-task", "UPDATE tasks SET parent_id = 'p1' WHERE id = 'p2'", {}},
        {"one made its own parent", "UPDATE tasks SET parent_id = id WHERE id = 'c'", {}},
        {"and mended", "UPDATE tasks SET parent_id = 'p2' WHERE id = 'c'", {}},
        {"one deleted", "DELETE FROM tasks WHERE id = 'd'", {}},
        {"one replaced under another parent", add, {s("b"), s("p1")}},
        {"a title edited", "UPDATE tasks SET title = 'Edited' WHERE id = 'b'", {}, false},
        {"a task without a parent completed", "UPDATE tasks SET completed_at = 9 WHERE id = 'a'", {}, false},
        {"several at once",
         "UPDATE tasks SET completed_at = 7, parent_id = 'a' WHERE parent_id IS NOT NULL",
         {}},
    };
    for (const Case& c : cases) {
        // No announcement follows, so the watch has to learn of the write from the database
        // itself.
        await(m_db->run([&c](Connection& conn) {
            auto q = conn.prepare(c.sql);
            q.bindList(c.args);
            q.execute();
        }));
        // This waits for at least one delivery and throws when none comes, so even a write that
        // changes no count must be delivered.
        const QHash<QString, SubtaskCount> now = counts.latest();
        EXPECT_EQ(now, recount()) << c.name;
        // Tests shared storage, not equality: an equal table that had been built anew would fail
        // the two cases that change nothing. Keeping the previous value in last is what makes the
        // comparison possible.
        EXPECT_EQ(!now.isSharedWith(last), c.changes) << c.name;
        last = now;
    }

    // Another connection's commit is not reported row by row: the counts are read again.
    {
        // The inner scope closes this connection before the announcement. Afterwards p2 is under
        // p1 and c is gone, which leaves one completed sub-task each under "a" and p1.
        Connection other(m_db->path());
        other.execute(QStringLiteral("UPDATE tasks SET parent_id = 'p1' WHERE id = 'p2'"));
        other.execute(QStringLiteral("DELETE FROM tasks WHERE id = 'c'"));
    }
    m_db->worker().announce({QStringLiteral("tasks")});
    EXPECT_EQ(counts.latest(), recount());
}

TEST_F(TaskQueries, TrashedTasksStillRead) {
    insert({.id = s("t"), .deletedAt = 100});
    // Reading by id ignores the trash, so an empty result means that no row has the id.
    const auto task = await(m_repo->getTask(s("t")));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->deletedAt, fromEpochSeconds(100));
    Recorder<std::optional<Task>> watched(m_repo->watchTask(s("t")));
    EXPECT_TRUE(watched.next().has_value());
    EXPECT_EQ(await(m_repo->getTask(s("missing"))), std::nullopt);
}

TEST_F(TaskQueries, LabelTasksFollowLinks) {
    insert({.id = s("a"), .sortOrder = 2});
    insert({.id = s("b"), .sortOrder = 1});
    insert({.id = s("done"), .completedAt = 5});
    link(s("a"), s("l1"));
    link(s("b"), s("l1"));
    link(s("done"), s("l1"));
    link(s("a"), s("l2"));
    // Follows the links of one label: the completed task is left out, and sort order puts "b"
    // ahead of "a".
    Recorder<TaskList> labelled(m_repo->watchLabelTasks(s("l1")));
    EXPECT_EQ(ids(labelled.next()), list({"b", "a"}));
    // An empty list given explicitly removes all links, while leaving the field out of the edit
    // would keep them.
    await(m_repo->updateTask(s("b"), {.labelIds = QList<QString>{}}));
    EXPECT_EQ(ids(labelled.latest()), list({"a"}));
}

TEST_F(TaskQueries, DescendantWalk) {
    insert({.id = s("root")});
    insert({.id = s("a"), .parentId = s("root")});
    insert({.id = s("b"), .parentId = s("root")});
    insert({.id = s("a1"), .parentId = s("a"), .deletedAt = 4});
    insert({.id = s("b1"), .parentId = s("b"), .completedAt = 4});
    insert({.id = s("b11"), .parentId = s("b1")});
    // A cycle: x -> y -> x.
    insert({.id = s("x"), .parentId = s("y")});
    insert({.id = s("y"), .parentId = s("x")});

    // The id is copied into the closure because the walk runs on the worker.
    auto walk = [this](const char* id) {
        const QString start = s(id);
        return ids(await(m_db->run([start](Connection& c) { return repo_detail::descendants(c, start); })));
    };
    // Depth first from the most recently pushed child.
    EXPECT_EQ(walk("root"), list({"a", "b", "b1", "b11", "a1"}));
    EXPECT_EQ(walk("b11"), QStringList());
    // The walk from x finds y, whose child is x again; the starting task is never listed, and the
    // walk ends there.
    EXPECT_EQ(walk("x"), list({"y"}));
    EXPECT_EQ(walk("missing"), QStringList());
}

TEST_F(TaskQueries, WatchesReemitOnEveryTaskWrite) {
    insert({.id = s("t"), .dueDate = s("2026-12-15")});
    Recorder<TaskList> today(m_repo->watchToday(s("2026-12-15")));
    EXPECT_EQ(today.next().size(), 1);
    await(m_repo->setTaskCollapsed(s("t"), true));
    EXPECT_EQ(today.next().size(), 1); // unchanged rows are delivered again
}

// Held from the start, the list's first read reaches the first listener of its date within
// the listen, also when its answer has not been delivered to this thread yet; later writes
// follow as in a fresh list, and the next listener reads afresh.
TEST_F(TaskQueries, AHeldTodayListGoesToTheFirstListenerOfItsDate) {
    insert({.id = s("due"), .dueDate = s("2026-12-15")});
    // Starts the read before anyone listens.
    m_repo->holdToday(s("2026-12-15"));
    // The worker answers in order: by the end of this, the held read has been posted here.
    m_repo->getTask(s("due")).waitForFinished();
    // A listener for another date must not use up the held list.
    Recorder<TaskList> other(m_repo->watchToday(s("2026-12-16")));
    // Plain vectors are used instead of a Recorder, whose next() runs the event loop and would
    // hide whether the value came within the call to listen.
    std::vector<QStringList> seen;
    Subscription sub =
        m_repo->watchToday(s("2026-12-15")).listen([&](const TaskList& l) { seen.push_back(ids(l)); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], list({"due"}));
    EXPECT_EQ(ids(other.next()), list({"due"}));

    await(m_repo->setTaskCollapsed(s("due"), true));
    Recorder<TaskList> again(m_repo->watchToday(s("2026-12-15")));
    EXPECT_EQ(ids(again.next()), list({"due"}));
    // One delivery from the held list and one from the write; the second listener's own read adds
    // none here.
    EXPECT_EQ(seen.size(), 2u);

    // Released untaken, nothing is handed on.
    m_repo->holdToday(s("2026-12-15"));
    m_repo->releaseToday();
    std::vector<QStringList> fresh;
    Subscription freshSub =
        m_repo->watchToday(s("2026-12-15")).listen([&](const TaskList& l) { fresh.push_back(ids(l)); });
    // The event loop has not run since the listen, so an ordinary read cannot have answered yet; a
    // value here could only come from a held list.
    EXPECT_TRUE(fresh.empty());
}

// Read beside the worker, today's rows reach the held list first; the list's own first read
// then hands on nothing when it found the same, and later writes follow as usual.
TEST_F(TaskQueries, TodayReadAsideLeadsTheHeldList) {
    insert({.id = s("due"), .dueDate = s("2026-12-15")});
    // The future given is already finished, so this read has nothing to wait for.
    m_repo->readTodayAside(s("2026-12-15"), QtFuture::makeReadyFuture(), 0);
    m_repo->holdToday(s("2026-12-15"));
    std::vector<QStringList> seen;
    Subscription sub =
        m_repo->watchToday(s("2026-12-15")).listen([&](const TaskList& l) { seen.push_back(ids(l)); });
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    // The worker answers in order: by the end of this, the list's own first read was posted.
    await(m_repo->getTask(s("due")));
    settle();
    // Exactly one delivery: the list's own read found the same rows and was not passed on.
    EXPECT_EQ(seen, std::vector<QStringList>{list({"due"})});

    // Inserting announces nothing, so "later" appears only through the write that follows.
    insert({.id = s("later"), .dueDate = s("2026-12-15")});
    await(m_repo->setTaskCollapsed(s("due"), true));
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), list({"due", "later"}));
}

// The current user is read inside the statement, but only writes to tasks re-run the lists.
TEST_F(TaskQueries, TodayAndScheduledFollowTasksOnly) {
    insert({.id = s("mine"), .dueDate = s("2026-12-15"), .assigneeId = s("u-1")});
    insert({.id = s("open"), .dueDate = s("2026-12-15")});
    Recorder<TaskList> today(m_repo->watchToday(s("2026-12-15")));
    Recorder<TaskList> scheduled(m_repo->watchScheduled());
    EXPECT_EQ(ids(today.next()), list({"open"}));
    EXPECT_EQ(ids(scheduled.next()), list({"open"}));

    // Setting the user would already change the result of both lists, but neither this write nor
    // the next touches tasks, so nothing may be delivered.
    await(m_repo->setMe(s("u-1")));
    await(m_repo->setSetting(s("app.foreground.at"), s("123")));
    EXPECT_FALSE(today.hasPending());
    EXPECT_FALSE(scheduled.hasPending());

    // The next write to tasks reads the lists again, and only now does the user set earlier take
    // effect.
    await(m_repo->setTaskCollapsed(s("open"), true));
    EXPECT_EQ(ids(today.latest()), list({"mine", "open"}));
    EXPECT_EQ(ids(scheduled.latest()), list({"mine", "open"}));
}
