/*
 * Checks the repository's task writes: what they refuse and with which message, what they store,
 * and what a refused write leaves behind. Most tests set up rows directly, call a write, turn its
 * failure into an optional message with failure(), and read the rows back. Rows inserted directly
 * carry the update time 1000, so a different time shows that a write touched them. Rights come
 * from share(), which gives a project a role and a member list, while a project without it is
 * private and can be edited. The last tests cover the activity log, the outbox, every role against
 * every guarded write, and a second connection to the same file.
 */
#include "data/repository/internal.h"

#include "repo_fixture.h"

#include <functional>

#include <QUuid>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}
QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out.append(s(i));
    return out;
}
// Wraps the text as an optional so that it compares with the result of failure(), where nothing
// means success.
std::optional<QString> msg(const char* text) {
    return s(text);
}

const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
const QString notMember = QStringLiteral("That person is not in this project.");
// u-1 and u-2 are the members used throughout; other ids such as u-3 or u-9 serve as people
// outside the project.
const QString members =
    QStringLiteral(R"([{"id":"u-1","name":"Me","role":"member"},{"id":"u-2","name":"Bo","role":"viewer"}])");

// The message quotes the rule it was given, so it belongs to this one bad rule, whether passed in
// or already stored.
const QString blursday = QStringLiteral("I do not understand \"every blursday\". Try \"every other week\", "
                                        "\"every mon, fri\" or \"every 15th\".");
// A character outside the Basic Multilingual Plane: two UTF-16 units.
const QString clef = QStringLiteral("\U0001D11E");

} // namespace

class TaskWrites : public RepoTest {
protected:
    // A chain of tasks l1 <- l2 <- ... <- ln in project p, section sec.
    void chain(int n, const QString& prefix = QStringLiteral("l")) {
        // The first task has no parent and each later one points to the one before, so task n sits
        // at level n. chain(4) fills all the levels allowed.
        for (int i = 1; i <= n; ++i) {
            insert(
                {.id = prefix + QString::number(i),
                 .projectId = s("p"),
                 .parentId = i == 1 ? std::nullopt : std::optional<QString>(prefix + QString::number(i - 1)),
                 .sectionId = s("sec")});
        }
    }
    // Counts every row, trashed ones included.
    qint64 tasks() { return count(s("SELECT COUNT(*) FROM tasks")); }
    // Dereferences the result, so the task must exist; a trashed one still reads.
    Task row(const QString& id) { return *await(m_repo->getTask(id)); }
};

TEST_F(TaskWrites, AddTaskRefusals) {
    chain(4);
    // Two tasks that are each other's parent. They are inserted directly, since such a loop is
    // itself something the writes refuse.
    insert({.id = s("x"), .parentId = s("y")});
    insert({.id = s("y"), .parentId = s("x")});
    share(s("viewed"), s("viewer"));
    share(s("team"), s("member"), members);
    // Each row breaks one rule, except the first, which has both a bad date and a blank title to
    // show which check answers. The length limit counts UTF-16 units: 499 letters and one clef are
    // 500 characters but 499 + 2 = 501 units. The longest duration is 10 * 24 * 60 = 14400
    // minutes, so 14401 is refused.
    struct Row {
        const char* name;
        QString title;
        NewTask args;
        std::optional<QString> message;
    } rows[] = {
        {"date checks come before the title", s(" "), {.dueDate = s("2026-02-30")}, msg("Invalid due date")},
        {"bad deadline", s("T"), {.deadline = s("soon")}, msg("Invalid deadline")},
        {"bad time", s("T"), {.dueDate = s("2026-12-15"), .dueTime = s("9:00")}, msg("Invalid time")},
        {"time alone", s("T"), {.dueTime = s("09:00")}, msg("A time needs a date")},
        {"bad repeat rule", s("T"), {.recurrence = s("every blursday")}, blursday},
        {"zero duration", s("T"), {.durationMinutes = 0}, msg("A duration is between 1 minute and 10 days")},
        {"long duration",
         s("T"),
         {.durationMinutes = 14401},
         msg("A duration is between 1 minute and 10 days")},
        {"blank title", s(" \t "), {}, msg("A task needs a title")},
        {"title of 501 units", QString(501, u'x'), {}, msg("Titles are limited to 500 characters")},
        {"500 characters are 501 units",
         QString(499, u'x') + clef,
         {},
         msg("Titles are limited to 500 characters")},
        {"missing parent", s("T"), {.parentId = s("nobody")}, msg("Parent task not found")},
        {"fifth level", s("T"), {.parentId = s("l4")}, msg("Sub-tasks go at most 4 levels deep")},
        {"parents in a loop", s("T"), {.parentId = s("x")}, msg("Task parents form a loop")},
        {"viewer", s("T"), {.projectId = s("viewed")}, readOnly},
        {"assignee in a private project", s("T"), {.assigneeId = s("u-1")}, notMember},
        {"assignee not a member", s("T"), {.projectId = s("team"), .assigneeId = s("u-3")}, notMember},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(m_repo->addTask(row.title, row.args)), row.message);
    }
    // The six rows are the four of the chain plus x and y, so no refused call added a task.
    EXPECT_EQ(tasks(), 6);
    // A refusal must not leave labels or reminders without their task either.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels")) + count(s("SELECT COUNT(*) FROM reminders")), 0);
}

TEST_F(TaskWrites, AddTaskAccepted) {
    chain(3);
    // The next sort order is taken from the top-level tasks of the project: 6 is completed, 8 is
    // trashed and both count, while the sub-task at 20 does not. The new task therefore gets 9.
    insert({.id = s("old"), .projectId = s("work"), .sortOrder = 6, .completedAt = 5});
    insert({.id = s("gone"), .projectId = s("work"), .sortOrder = 8, .deletedAt = 5});
    insert({.id = s("child-elsewhere"), .projectId = s("work"), .parentId = s("old"), .sortOrder = 20});
    share(s("team"), s("member"), members);
    // Needed for the assigned task further down, whose assigner is the current user.
    await(m_repo->setMe(s("u-1")));

    // Several limits are met at once: priority 0 rises to 1, 14400 minutes is the longest duration
    // still accepted, and the label given twice is linked once.
    const QString id = await(m_repo->addTask(
        s("  Plan the week  "), {.projectId = s("work"),
                                 .priority = 0,
                                 .description = s("  as is "),
                                 .dueDate = s("2026-12-16"),
                                 .dueTime = s("08:30"),
                                 .deadline = s("2026-12-20"),
                                 .durationMinutes = 14400,
                                 .labelIds = {s("b"), s("a"), s("b")},
                                 .reminders = {ReminderSpec::before(30), ReminderSpec::at(540)}}));
    // The id is a random UUID made by the repository.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    const Task t = row(id);
    EXPECT_EQ(t.title, s("Plan the week"));
    // Only the title is trimmed; the description keeps its spaces.
    EXPECT_EQ(t.description, s("  as is "));
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.sortOrder, 9); // after the trashed and completed ones, sub-tasks apart
    EXPECT_EQ(t.durationMinutes, 14400);
    EXPECT_EQ(t.createdAt, Clock::now());
    EXPECT_EQ(t.updatedAt, Clock::now());
    EXPECT_EQ(t.assignedBy, std::nullopt);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = ?"), {id}), 2);
    // The inner query sorts by rowid so that the ids are joined in the order they were inserted.
    // The repeated b is dropped at its second place, which leaves "b,a".
    EXPECT_EQ(text(s("SELECT group_concat(label_id) FROM (SELECT label_id FROM task_labels WHERE task_id = ? "
                     "ORDER BY rowid)"),
                   {id}),
              s("b,a"));
    // A lead time of 30 minutes is stored as "30m", and a time of day as a clock time: 540 minutes
    // are 09:00.
    EXPECT_EQ(
        text(
            s("SELECT group_concat(spec) FROM (SELECT spec FROM reminders WHERE task_id = ? ORDER BY rowid)"),
            {id}),
        s("30m,09:00"));

    // A time with a repeat rule needs no date; priority over 4 is clamped.
    const QString repeating = await(
        m_repo->addTask(s("Stretch"), {.priority = 9, .dueTime = s("07:00"), .recurrence = s("every day")}));
    EXPECT_EQ(row(repeating).priority, 4);
    // The first top-level task of its project starts at 0.
    EXPECT_EQ(row(repeating).sortOrder, 0);

    // Under a level-3 task: the parent's project and section win over the ones passed.
    const QString sub = await(m_repo->addTask(s("Deep"), {.projectId = s("work"), .parentId = s("l3")}));
    EXPECT_EQ(row(sub).projectId, s("p"));
    EXPECT_EQ(row(sub).sectionId, s("sec"));
    EXPECT_EQ(row(sub).parentId, s("l3"));

    const QString assigned =
        await(m_repo->addTask(s("Shared"), {.projectId = s("team"), .assigneeId = s("u-2")}));
    // A member whose own role is viewer can still be given a task; being in the member list is
    // what counts.
    EXPECT_EQ(row(assigned).assigneeId, s("u-2"));
    EXPECT_EQ(row(assigned).assignedBy, s("u-1"));

    // The limit counts UTF-16 units of the trimmed title, the 500th included.
    for (const QString& title : {QString(500, u'x'), QString(QString(498, u'x') + clef)}) {
        // The spaces and the tab around the title are removed before counting, so 500 units still
        // fit: 498 letters and the two units of the clef.
        const QString full = await(m_repo->addTask(s("  ") + title + s(" \t"), {}));
        EXPECT_EQ(row(full).title, title);
    }
}

TEST_F(TaskWrites, UpdateTask) {
    insert({.id = s("t"), .projectId = s("p"), .dueDate = s("2026-12-15"), .dueTime = s("09:00")});
    insert({.id = s("r"), .dueTime = s("09:00"), .recurrence = s("every day")});
    // A rule that no longer parses, put in directly because addTask would refuse it.
    insert({.id = s("broken"), .recurrence = s("every blursday")});
    insert({.id = s("v"), .projectId = s("viewed")});
    share(s("viewed"), s("viewer"));
    // A field left out of an edit is not changed, while a field set to std::nullopt is cleared.
    // The checks look at the task as it would be after the edit, so a stored time or a stored rule
    // can make an edit of another field fail.
    struct Row {
        const char* name;
        const char* id;
        TaskEdit edit;
        std::optional<QString> message;
    } rows[] = {
        {"viewer", "v", {.title = s("New")}, readOnly},
        {"blank title", "t", {.title = s("  ")}, msg("A task needs a title")},
        {"zero duration", "t", {.durationMinutes = 0}, msg("A duration is between 1 minute and 10 days")},
        {"clearing the date keeps the stored time",
         "t",
         {.dueDate = std::nullopt},
         msg("A time needs a date")},
        {"bad stored rule fails a deadline edit", "broken", {.deadline = s("2026-12-20")}, blursday},
        {"bad date", "t", {.dueDate = s("2026-13-01")}, msg("Invalid due date")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(m_repo->updateTask(s(row.id), row.edit)), row.message);
    }
    EXPECT_EQ(row(s("t")).updatedAt, fromEpochSeconds(1000)); // nothing was written

    // Checked apart from the table because only part of the message is compared. Its wording
    // differs from the one addTask gives.
    const auto tooLong = failure(m_repo->updateTask(s("t"), {.title = QString(501, u'y')}));
    ASSERT_TRUE(tooLong);
    EXPECT_TRUE(tooLong->contains(s("Must at most be 500 characters long."))) << tooLong->toStdString();

    // The repeat rule carries the time: clearing the date is fine there.
    EXPECT_EQ(failure(m_repo->updateTask(s("r"), {.dueDate = std::nullopt})), std::nullopt);
    // An edit of an unknown task succeeds without effect, and the labels passed along must not be
    // linked to an id that has no row.
    EXPECT_EQ(
        failure(m_repo->updateTask(s("missing"), {.title = s("x"), .labelIds = QList<QString>{s("l")}})),
        std::nullopt);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM task_labels WHERE task_id = 'missing'")), 0);

    // Moves the clock on by an hour until the end of the test, so that the new update time can be
    // told from the old one.
    const ScopedClock later(test::local(2026, 12, 15, 10, 0, 0));
    // This link must be gone afterwards, since the labels of an edit replace the stored set.
    link(s("t"), s("old"));
    await(m_repo->updateTask(s("t"), {.title = s(" Renamed "),
                                      .priority = -3,
                                      .dueDate = s("2026-12-18"),
                                      .dueTime = std::nullopt,
                                      .durationMinutes = 45,
                                      .labelIds = QList<QString>{s("x"), s("y"), s("x")}}));
    const Task t = row(s("t"));
    EXPECT_EQ(t.title, s("Renamed"));
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.dueDate, s("2026-12-18"));
    EXPECT_EQ(t.dueTime, std::nullopt);
    EXPECT_EQ(t.durationMinutes, 45);
    EXPECT_EQ(t.description, QString()); // absent: unchanged
    EXPECT_EQ(t.updatedAt, test::local(2026, 12, 15, 10, 0, 0));
    EXPECT_EQ(text(s("SELECT group_concat(label_id) FROM task_labels WHERE task_id = 't'")), s("x,y"));
}

TEST_F(TaskWrites, MoveTaskNesting) {
    // a (level 1) with b below and c below b: a sub-tree of height 2.
    insert({.id = s("a"), .projectId = s("p")});
    insert({.id = s("b"), .projectId = s("p"), .parentId = s("a")});
    // Trashed, but still counted in the height of the sub-tree and still moved along with it.
    insert({.id = s("c"), .projectId = s("p"), .parentId = s("b"), .deletedAt = 10});
    insert({.id = s("top"), .projectId = s("q"), .sectionId = s("qs")});
    insert({.id = s("second"), .projectId = s("q"), .parentId = s("top"), .sectionId = s("qs")});
    insert({.id = s("sibling"), .projectId = s("q"), .parentId = s("top"), .sortOrder = 4});
    // Below "second", which is at level 2, a would be at 3, b at 4 and c at 5, one too many. Below
    // "top" the same tree ends at level 4 and fits. The refusals for a itself and for c prevent a
    // loop.
    struct Row {
        const char* name;
        const char* parent;
        std::optional<QString> message;
    } rows[] = {
        {"into itself", "a", msg("A task cannot go inside itself")},
        {"into a grandchild", "c", msg("A task cannot go inside itself")},
        {"missing parent", "nobody", msg("Parent task not found")},
        {"too deep under level 2", "second", msg("That would nest sub-tasks deeper than 4 levels")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(m_repo->moveTask(s("a"), s("p"), std::nullopt, s(row.parent))), row.message);
    }
    EXPECT_EQ(row(s("a")).parentId, std::nullopt);

    const ScopedClock later(test::local(2026, 12, 15, 11, 0, 0));
    // The parent decides: its project q and section qs replace the project and section passed in.
    await(m_repo->moveTask(s("a"), s("p"), s("ignored"), s("top")));
    // The whole sub-tree must follow, or sub-tasks would stay in a project their parent has left.
    for (const char* id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(row(s(id)).projectId, s("q"));
        EXPECT_EQ(row(s(id)).sectionId, s("qs"));
        EXPECT_EQ(row(s(id)).updatedAt, test::local(2026, 12, 15, 11, 0, 0));
    }
    EXPECT_EQ(row(s("a")).parentId, s("top"));
    // Placed after the last sub-task of the new parent: "sibling" has 4, so this gets 5.
    EXPECT_EQ(row(s("a")).sortOrder, 5);
    // Only the moved task gets a new parent; the tree below it keeps its shape.
    EXPECT_EQ(row(s("b")).parentId, s("a"));
    EXPECT_EQ(row(s("c")).deletedAt, fromEpochSeconds(10)); // moved, still in the trash

    // Without a parent the task becomes top-level at the end of the target project.
    await(m_repo->moveTask(s("a"), s("r")));
    EXPECT_EQ(row(s("a")).parentId, std::nullopt);
    EXPECT_EQ(row(s("a")).sectionId, std::nullopt);
    EXPECT_EQ(row(s("c")).projectId, s("r"));
    // A move of an unknown task succeeds and does nothing.
    EXPECT_EQ(failure(m_repo->moveTask(s("missing"), s("r"))), std::nullopt);
}

TEST_F(TaskWrites, AMoveOfAnyMemberMendsAParentLoopFromSync) {
    // Each case starts from x under y and y under x, with a sub-task below x.
    struct Row {
        const char* name;
        std::function<QFuture<void>(Repo&)> move;
        const char* root;
    } rows[] = {
        {"x to the top level", [](Repo& r) { return r.moveTask(s("x"), s("p")); }, "x"},
        {"y to the top level", [](Repo& r) { return r.promoteToTopLevel(s("y")); }, "y"},
        {"y under another task", [](Repo& r) { return r.moveTask(s("y"), s("p"), std::nullopt, s("other")); },
         "other"},
    };
    insert({.id = s("other"), .projectId = s("p")});
    insert({.id = s("x"), .projectId = s("p")});
    insert({.id = s("y"), .projectId = s("p"), .parentId = s("x")});
    insert({.id = s("kid"), .projectId = s("p"), .parentId = s("x")});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Restores the loop by direct SQL, because the previous case has broken it. "kid" needs no
        // reset, as it stays below x throughout.
        exec(s("UPDATE tasks SET parent_id = 'y' WHERE id = 'x'"));
        exec(s("UPDATE tasks SET parent_id = 'x' WHERE id = 'y'"));
        exec(s("UPDATE tasks SET parent_id = NULL WHERE id = 'other'"));
        EXPECT_EQ(failure(r.move(*m_repo)), std::nullopt);
        // Walking up from every task ends at the expected root.
        for (const char* id : {"x", "y", "kid"}) {
            std::optional<QString> at = s(id);
            QString top;
            // The limit on steps ends the walk even when a loop remains. The longest correct path
            // has four tasks: kid, x, y, other.
            for (int step = 0; at && step < 5; ++step) {
                top = *at;
                at = row(top).parentId;
            }
            // A parent still left after five steps means that the top was never reached.
            EXPECT_FALSE(at) << id << " still in a loop";
            EXPECT_EQ(top, s(r.root)) << id;
        }
    }
}

TEST_F(TaskWrites, MoveTaskRights) {
    insert({.id = s("mine"), .projectId = s("p")});
    insert({.id = s("theirs"), .projectId = s("viewed")});
    insert({.id = s("host"), .projectId = s("viewed")});
    share(s("viewed"), s("viewer"));
    // A move needs the right to edit on both sides: first the project the task leaves is
    // read-only, then the one it would enter.
    EXPECT_EQ(failure(m_repo->moveTask(s("theirs"), s("p"))), readOnly);
    EXPECT_EQ(failure(m_repo->moveTask(s("mine"), s("viewed"))), readOnly);
    // The project passed is private, but the parent's project is read-only.
    EXPECT_EQ(failure(m_repo->moveTask(s("mine"), s("p"), std::nullopt, s("host"))), readOnly);
    // A refused move must leave both the parent and the project untouched.
    EXPECT_EQ(row(s("mine")).parentId, std::nullopt);
    EXPECT_EQ(row(s("mine")).projectId, s("p"));
}

TEST_F(TaskWrites, PromoteToTopLevel) {
    insert({.id = s("parent"), .projectId = s("p"), .sectionId = s("sec"), .sortOrder = 3});
    insert({.id = s("child"), .projectId = s("p"), .parentId = s("parent"), .sectionId = s("sec")});
    // The task keeps its project and section and goes behind the last top-level task: the parent
    // has 3, so it gets 4.
    await(m_repo->promoteToTopLevel(s("child")));
    EXPECT_EQ(row(s("child")).parentId, std::nullopt);
    EXPECT_EQ(row(s("child")).sectionId, s("sec"));
    EXPECT_EQ(row(s("child")).sortOrder, 4);
    EXPECT_EQ(failure(m_repo->promoteToTopLevel(s("missing"))), std::nullopt);
}

TEST_F(TaskWrites, MoveToGroup) {
    insert({.id = s("t"),
            .projectId = s("p"),
            .dueDate = s("2026-12-15"),
            .dueTime = s("09:00"),
            .recurrence = s("every day"),
            .priority = 3,
            .sortOrder = 7});
    insert({.id = s("u"), .projectId = s("p"), .sortOrder = 3});
    // Linked in the order l2, l1, which the check on labels below relies on.
    link(s("t"), s("l2"));
    link(s("t"), s("l1"));
    // Positions in this list become sort orders, so t gets 0 and u gets 1.
    const QList<QString> order{s("t"), s("u")};

    // "overdue" names no single day to move to, so the due date stays.
    await(m_repo->moveToGroup(s("t"), {Grouping::date, s("overdue")}, order));
    EXPECT_EQ(row(s("t")).dueDate, s("2026-12-15"));
    EXPECT_EQ(row(s("t")).sortOrder, 0); // the order still applies
    EXPECT_EQ(row(s("u")).sortOrder, 1);

    // Another day keeps the time, whereas the group without a date below clears the date, the time
    // and the repeat rule together.
    await(m_repo->moveToGroup(s("t"), {Grouping::date, s("2026-12-20")}));
    EXPECT_EQ(row(s("t")).dueDate, s("2026-12-20"));
    EXPECT_EQ(row(s("t")).dueTime, s("09:00"));
    await(m_repo->moveToGroup(s("t"), {Grouping::date, std::nullopt}));
    EXPECT_EQ(row(s("t")).dueDate, std::nullopt);
    EXPECT_EQ(row(s("t")).dueTime, std::nullopt);
    EXPECT_EQ(row(s("t")).recurrence, std::nullopt);

    await(m_repo->moveToGroup(s("t"), {Grouping::priority, s("2")}));
    EXPECT_EQ(row(s("t")).priority, 2);
    // A group value that is no number falls back to priority 4.
    await(m_repo->moveToGroup(s("t"), {Grouping::priority, s("high")}));
    EXPECT_EQ(row(s("t")).priority, 4);

    // Moving to a label group adds that label and keeps the others. l1 is already linked and is
    // not added twice, and the group without a label removes nothing, so the result is l2, l1, l3.
    await(m_repo->moveToGroup(s("t"), {Grouping::label, s("l3")}));
    await(m_repo->moveToGroup(s("t"), {Grouping::label, s("l1")}));
    await(m_repo->moveToGroup(s("t"), {Grouping::label, std::nullopt}));
    EXPECT_EQ(
        text(s("SELECT group_concat(label_id) FROM (SELECT label_id FROM task_labels WHERE task_id = 't' "
               "ORDER BY rowid)")),
        s("l2,l1,l3"));

    await(m_repo->moveToGroup(s("t"), {Grouping::section, s("s2")}));
    EXPECT_EQ(row(s("t")).sectionId, s("s2"));
    // A section belongs to its project, so changing the project clears it.
    await(m_repo->moveToGroup(s("t"), {Grouping::project, s("q")}));
    EXPECT_EQ(row(s("t")).projectId, s("q"));
    EXPECT_EQ(row(s("t")).sectionId, std::nullopt);

    // A missing task changes nothing, not even the order.
    await(m_repo->moveToGroup(s("missing"), {Grouping::none, std::nullopt}, QList<QString>{s("u")}));
    EXPECT_EQ(row(s("u")).sortOrder, 1);
}

TEST_F(TaskWrites, MoveToGroupKeepsTheFieldChangeWhenTheOrderIsRefused) {
    insert({.id = s("t"), .projectId = s("p"), .priority = 3});
    insert({.id = s("v"), .projectId = s("viewed"), .sortOrder = 5});
    share(s("viewed"), s("viewer"));
    // The change of field and the new order are not one unit: the priority is already stored when
    // v, in a read-only project, makes the order fail. The call reports the failure all the same.
    EXPECT_EQ(
        failure(m_repo->moveToGroup(s("t"), {Grouping::priority, s("1")}, QList<QString>{s("t"), s("v")})),
        readOnly);
    EXPECT_EQ(row(s("t")).priority, 1);
    EXPECT_EQ(row(s("t")).sortOrder, 0);
    // The order itself is refused as a whole, so v keeps 5 instead of taking position 1.
    EXPECT_EQ(row(s("v")).sortOrder, 5);
}

TEST_F(TaskWrites, DeleteTask) {
    insert({.id = s("a")});
    insert({.id = s("b"), .parentId = s("a")});
    insert({.id = s("b1"), .parentId = s("b"), .completedAt = 7});
    // Already in the trash before the delete, with a time of its own.
    insert({.id = s("old"), .parentId = s("a"), .deletedAt = 77});
    insert({.id = s("orphan"), .parentId = s("ghost")});
    insert({.id = s("v"), .projectId = s("viewed")});
    share(s("viewed"), s("viewer"));
    EXPECT_EQ(failure(m_repo->deleteTask(s("v"))), readOnly);

    // Returns the tasks trashed by this very call, the task first and then those below it. "old"
    // is not listed and keeps its earlier deletion time, while the completed b1 is trashed with
    // the rest.
    EXPECT_EQ(await(m_repo->deleteTask(s("a"))), list({"a", "b", "b1"}));
    EXPECT_EQ(row(s("old")).deletedAt, fromEpochSeconds(77));
    EXPECT_EQ(row(s("b1")).deletedAt, Clock::now());
    EXPECT_EQ(row(s("b1")).updatedAt, Clock::now());
    // A second delete finds nothing left to trash and returns an empty list.
    EXPECT_EQ(await(m_repo->deleteTask(s("a"))), QStringList());
    // No row has the id "ghost", yet a task naming it as parent is still found and trashed.
    EXPECT_EQ(await(m_repo->deleteTask(s("ghost"))), list({"orphan"}));
}

TEST_F(TaskWrites, ReorderTasks) {
    insert({.id = s("a"), .sortOrder = 0});
    insert({.id = s("b"), .sortOrder = 1});
    insert({.id = s("c"), .sortOrder = 2});
    insert({.id = s("v"), .projectId = s("viewed"), .sortOrder = 3});
    share(s("viewed"), s("viewer"));

    // Every row already has its position, so nothing is written, and the read-only task v causes
    // no refusal.
    await(m_repo->reorderTasks({s("a"), s("b"), s("c"), s("v")}));
    EXPECT_EQ(row(s("a")).updatedAt, fromEpochSeconds(1000)); // already in place: not written
    EXPECT_EQ(row(s("v")).updatedAt, fromEpochSeconds(1000));

    // A refused row rolls back the renumbering done before it.
    EXPECT_EQ(failure(m_repo->reorderTasks({s("c"), s("v"), s("a")})), readOnly);
    EXPECT_EQ(row(s("c")).sortOrder, 2);

    // An unknown id still takes up its position: c gets 0, "missing" would be 1, and a gets 2. b
    // is not in the list and keeps its place and its update time.
    await(m_repo->reorderTasks({s("c"), s("missing"), s("a")}));
    EXPECT_EQ(row(s("c")).sortOrder, 0);
    EXPECT_EQ(row(s("a")).sortOrder, 2);
    EXPECT_EQ(row(s("b")).sortOrder, 1);
    EXPECT_EQ(row(s("b")).updatedAt, fromEpochSeconds(1000));
    EXPECT_EQ(row(s("a")).updatedAt, Clock::now());
}

TEST_F(TaskWrites, DueDateEditsOfSeveralTasks) {
    insert({.id = s("timed"), .dueDate = s("2026-12-15"), .dueTime = s("09:00")});
    insert({.id = s("repeating"),
            .dueDate = s("2026-12-15"),
            .dueTime = s("07:00"),
            .recurrence = s("every day")});
    insert({.id = s("v"), .projectId = s("viewed"), .dueDate = s("2026-12-15")});
    share(s("viewed"), s("viewer"));

    // The batch is all or nothing: the first task could be changed, but the refusal of the second
    // undoes it.
    EXPECT_EQ(failure(m_repo->setDueDates({{s("timed"), s("2026-12-17")}, {s("v"), std::nullopt}})),
              readOnly);
    EXPECT_EQ(row(s("timed")).dueDate, s("2026-12-15"));

    await(m_repo->setDueDates({{s("timed"), std::nullopt}, {s("repeating"), std::nullopt}}));
    EXPECT_EQ(row(s("timed")).dueDate, std::nullopt);
    EXPECT_EQ(row(s("timed")).dueTime, std::nullopt); // a time cannot stay without a date
    // The repeat rule carries the time, so this one keeps it after losing its date.
    EXPECT_EQ(row(s("repeating")).dueTime, s("07:00"));
    // The cleared task can still be edited afterwards.
    EXPECT_EQ(failure(m_repo->updateTask(s("timed"), {.deadline = s("2026-12-30")})), std::nullopt);

    // The day does not exist in the calendar, and the call is refused with a message of its own.
    EXPECT_EQ(failure(m_repo->rescheduleTasks({s("timed")}, s("2026-02-30"))), msg("Invalid date"));
    EXPECT_EQ(failure(m_repo->rescheduleTasks({s("timed"), s("v")}, s("2026-12-24"))), readOnly);
    EXPECT_EQ(row(s("timed")).dueDate, std::nullopt);
    // Unknown ids are skipped without failing the others. Only the date is set, so the repeating
    // task keeps its time.
    await(m_repo->rescheduleTasks({s("timed"), s("repeating"), s("missing")}, s("2026-12-24")));
    EXPECT_EQ(row(s("timed")).dueDate, s("2026-12-24"));
    EXPECT_EQ(row(s("repeating")).dueDate, s("2026-12-24"));
    EXPECT_EQ(row(s("repeating")).dueTime, s("07:00"));
}

TEST_F(TaskWrites, AssignSnoozeAndFold) {
    insert({.id = s("shared"), .projectId = s("team")});
    insert({.id = s("private")});
    insert({.id = s("v"), .projectId = s("viewed")});
    share(s("team"), s("member"), members);
    share(s("viewed"), s("viewer"), members);
    await(m_repo->setMe(s("u-1")));

    // A private project has no members, so not even a listed person can be assigned; clearing the
    // assignee, as in the next call, is always allowed there.
    EXPECT_EQ(failure(m_repo->assignTask(s("private"), s("u-1"))), notMember);
    EXPECT_EQ(failure(m_repo->assignTask(s("private"), std::nullopt)), std::nullopt);
    EXPECT_EQ(failure(m_repo->assignTask(s("shared"), s("u-9"))), notMember);
    // u-1 is a member of this project, so the refusal comes from the role and not from the member
    // list.
    EXPECT_EQ(failure(m_repo->assignTask(s("v"), s("u-1"))), readOnly);
    // An unknown task counts as success before the person is looked at: u-9 is no member either.
    EXPECT_EQ(failure(m_repo->assignTask(s("missing"), s("u-9"))), std::nullopt);

    await(m_repo->assignTask(s("shared"), s("u-2")));
    EXPECT_EQ(row(s("shared")).assigneeId, s("u-2"));
    EXPECT_EQ(row(s("shared")).assignedBy, s("u-1"));
    // Clearing the assignee clears who assigned it too, so that the two fields never disagree.
    await(m_repo->assignTask(s("shared"), std::nullopt));
    EXPECT_EQ(row(s("shared")).assigneeId, std::nullopt);
    EXPECT_EQ(row(s("shared")).assignedBy, std::nullopt);

    const QDateTime until = test::local(2026, 12, 15, 9, 10, 0);
    await(m_repo->snoozeTask(s("private"), until));
    EXPECT_EQ(row(s("private")).snoozedUntil, until);
    await(m_repo->snoozeTask(s("private"), std::nullopt));
    EXPECT_EQ(row(s("private")).snoozedUntil, std::nullopt);

    // Folding is a matter of display and leaves the update time alone: it must still read 09:00,
    // from the writes above, and not 12:00.
    const ScopedClock later(test::local(2026, 12, 15, 12, 0, 0));
    await(m_repo->setTaskCollapsed(s("private"), true));
    EXPECT_TRUE(row(s("private")).isCollapsed);
    EXPECT_EQ(row(s("private")).updatedAt, test::local(2026, 12, 15, 9, 0, 0));
}

TEST_F(TaskWrites, ActivityAndOutbox) {
    // The events and fields logged, sorted (triggers of one statement fire in no set order).
    auto activity = [this] {
        // Joining over no rows gives NULL in SQL, so an empty log is turned into an empty string
        // for comparison.
        return text(QStringLiteral(
                        "SELECT group_concat(e, ' ') FROM (SELECT event || COALESCE(':' || field, '') "
                        "AS e FROM activity ORDER BY e)"))
            .value_or(QString());
    };
    auto outbox = [this](const QString& where) {
        return count(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE ") + where);
    };

    // A refused add must leave neither an activity entry nor anything in the outbox.
    EXPECT_TRUE(failure(m_repo->addTask(s(" "), {.labelIds = {s("l")}})));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM activity")), 0);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM outbox")), 0);

    const QString id =
        await(m_repo->addTask(s("Write"), {.labelIds = {s("l")}, .reminders = {ReminderSpec::before(5)}}));
    // One entry for the whole add; the label and the reminder log none of their own.
    EXPECT_EQ(activity(), s("add"));
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'tasks' AND col = '_present' AND value = 'true' AND row_id = '%1'")
                         .arg(id)),
              1);
    // A link has no id of its own, so its outbox row id joins the task id and the label id with a
    // bar.
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'task_labels' AND row_id = '%1|l'").arg(id)), 1);
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'reminders' AND col = '_present'")), 1);
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'activity' AND col = '_present'")), 1);
    // No outbox row may be left without its hlc value.
    EXPECT_EQ(outbox(QStringLiteral("hlc = ''")), 0);

    // Both logs are emptied so that the next checks see the rows of one write only.
    exec(s("DELETE FROM activity"));
    exec(s("DELETE FROM outbox"));
    await(m_repo->updateTask(id, {.title = s("Write more"), .priority = 2}));
    // One entry for each field changed.
    EXPECT_EQ(activity(), s("edit:priority edit:title"));
    // Outbox values are JSON, so a text is stored with its quotation marks.
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'tasks' AND col = 'title' AND value = '\"Write more\"'")), 1);

    exec(s("DELETE FROM activity"));
    await(m_repo->moveTask(id, s("p2"), s("sec")));
    EXPECT_EQ(activity(), s("move:project_id move:section_id"));

    exec(s("DELETE FROM activity"));
    exec(s("DELETE FROM outbox"));
    // Folding logs no activity, and since the update time does not change, no update time goes to
    // the outbox.
    await(m_repo->setTaskCollapsed(id, true));
    EXPECT_EQ(activity(), QString());
    EXPECT_EQ(outbox(QStringLiteral("tbl = 'tasks' AND col = 'updated_at'")), 0);

    const QString child = await(m_repo->addTask(s("Child"), {.parentId = id}));
    exec(s("DELETE FROM activity"));
    // Each trashed task gets its own delete entry, hence two for the task and its child.
    EXPECT_EQ(await(m_repo->deleteTask(id)), (QList<QString>{id, child}));
    EXPECT_EQ(activity(), s("delete delete"));
}

// Every guarded task write against each role of the project the task lives in.
TEST_F(TaskWrites, RoleTable) {
    // A null name means that the project is not shared at all, which allows edits like the first
    // three roles.
    struct Role {
        const char* name; // nullptr: a private project
        bool canEdit;
    } roles[] = {{nullptr, true},  {"owner", true},   {"admin", true},
                 {"member", true}, {"viewer", false}, {"reader", false}};
    using Op = std::function<QFuture<void>(Repo&)>;
    // Results are dropped with then(), so that calls returning ids and calls returning nothing fit
    // one function type.
    const struct Named {
        const char* name;
        Op op;
    } ops[] = {
        {"addTask",
         [](Repo& r) { return r.addTask(s("New"), {.projectId = s("p")}).then([](const QString&) {}); }},
        {"add sub-task",
         [](Repo& r) { return r.addTask(s("New"), {.parentId = s("t")}).then([](const QString&) {}); }},
        {"updateTask", [](Repo& r) { return r.updateTask(s("t"), {.title = s("Edited")}); }},
        {"moveTask out", [](Repo& r) { return r.moveTask(s("t"), s("private")); }},
        {"moveTask in", [](Repo& r) { return r.moveTask(s("mine"), s("p")); }},
        {"moveTask under", [](Repo& r) { return r.moveTask(s("mine"), s("private"), std::nullopt, s("t")); }},
        {"promoteToTopLevel", [](Repo& r) { return r.promoteToTopLevel(s("child")); }},
        {"moveToGroup",
         [](Repo& r) {
             return r.moveToGroup(s("t"), {Grouping::priority, s("1")});
         }},
        {"reorderTasks",
         [](Repo& r) {
             // The order is swapped on purpose: rows already in place are not written, and then no
             // refusal would come.
             return r.reorderTasks({s("u"), s("t")});
         }},
        {"deleteTask", [](Repo& r) { return r.deleteTask(s("t")).then([](const QList<QString>&) {}); }},
        {"assignTask", [](Repo& r) { return r.assignTask(s("t"), s("u-1")); }},
        {"setDueDates",
         [](Repo& r) {
             return r.setDueDates({{s("t"), s("2026-12-20")}});
         }},
        {"rescheduleTasks", [](Repo& r) { return r.rescheduleTasks({s("t")}, s("2026-12-20")); }},
    };
    for (const Role& role : roles) {
        for (const Named& op : ops) {
            SCOPED_TRACE(std::string(role.name ? role.name : "private") + " " + op.name);
            // Every pair of role and operation starts from the same four tasks, because an allowed
            // operation changes or trashes them.
            exec(s("DELETE FROM tasks"));
            exec(s("DELETE FROM shared_projects"));
            insert({.id = s("t"), .projectId = s("p"), .sortOrder = 0});
            insert({.id = s("u"), .projectId = s("p"), .sortOrder = 1});
            insert({.id = s("child"), .projectId = s("p"), .parentId = s("t")});
            // Lives in a project that is never shared, so the moves into p and below t depend on
            // the role in p alone.
            insert({.id = s("mine"), .projectId = s("private")});
            if (role.name)
                share(s("p"), s(role.name), members);
            // Taken after the setup, so that the comparison below shows only what the operation
            // changed.
            const qint64 before = count(s("SELECT COUNT(*) FROM tasks WHERE updated_at != 1000"));
            const auto result = failure(op.op(*m_repo));
            if (role.canEdit) {
                // A private project has no members to assign to.
                const bool noMembers = !role.name && std::string(op.name) == "assignTask";
                EXPECT_EQ(result, noMembers ? std::optional<QString>(notMember) : std::nullopt);
            } else {
                // Checking the message is not enough: a refused write must also leave the four
                // tasks in place and no update time changed.
                EXPECT_EQ(result, readOnly);
                EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks")), 4);
                EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE updated_at != 1000")), before);
            }
        }
    }
}

// A second connection to the same file, as the background entry points open one.
TEST_F(TaskWrites, WritesOfAnotherConnectionShowAtTheNextOwnWrite) {
    insert({.id = s("t"), .dueDate = s("2026-12-15")});
    Recorder<TaskList> today(m_repo->watchToday(s("2026-12-15")));
    EXPECT_EQ(ids(today.next()), list({"t"}));

    // Opens the same file a second time, with its own database object and repository beside those
    // of the fixture.
    AppDatabase other(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
    Repo background(other);
    const QString added = await(background.addTask(s("From the tile"), {.dueDate = s("2026-12-15")}));
    // The watch belongs to the first connection and hears nothing of the other one's commit.
    EXPECT_FALSE(today.hasPending());
    // A direct read sees the new task at once; only the delivery to watchers waits.
    EXPECT_EQ(await(m_repo->getTask(added)).value().title, s("From the tile"));

    // Any write to tasks by this connection reads the list again, which then also picks up the row
    // added by the other.
    await(m_repo->setTaskCollapsed(s("t"), true));
    EXPECT_EQ(ids(today.latest()).size(), 2);
}
