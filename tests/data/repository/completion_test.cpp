/*
 * Checks how the repository completes, skips, undoes and reopens tasks, with and without a repeat
 * rule. A completion gives back a CompletionOutcome that lists the tasks it closed or, for a
 * repeating task, names the one moved to its next date along with the dates before and after. That
 * same outcome is handed to undoCompletion, which works back from it, so the tests keep it between
 * the two calls. Whole rows are compared before and after, and the completions table is counted,
 * to show that nothing else changed.
 */
#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}
// Lets the tables below write a missing date, time or rule as nullptr, which becomes nullopt
// rather than an empty text.
std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(s(text)) : std::nullopt;
}

const QString readOnly =
    QStringLiteral("You can only look at this shared project: your role is \"Read only\".");

} // namespace

// The fixture's clock stands at Tuesday 2026-12-15 09:00.
class Completions : public RepoTest {
protected:
    // Dereferences without a check, so the id must belong to a task that exists; the tests for
    // missing ids don't go through here.
    Task row(const QString& id) { return *await(m_repo->getTask(id)); }
    qint64 completions(const QString& taskId) {
        return count(s("SELECT COUNT(*) FROM completions WHERE task_id = ?"), {taskId});
    }
    qint64 activity(const char* event) {
        return count(s("SELECT COUNT(*) FROM activity WHERE event = ?"), {s(event)});
    }
    // The row as an undo must give it back: only the updated time may differ.
    static Task withUpdated(Task t, const QDateTime& at) {
        // Takes the task by value, so the caller's copy from before the change stays as it was.
        t.updatedAt = at;
        return t;
    }
};

TEST_F(Completions, EveryRepeatKindAdvancesAndUndoRestoresTheRow) {
    // "every" steps from the due date until it is past now: 3 days from 12-10 07:30 gives 12-13,
    // then 12-16. "after" and "every!" count from the completion instead: 3 days from 12-15 gives
    // 12-18, and 2 hours from 09:00 gives 11:00, whatever the old due time was.
    struct Row {
        // "every 3rd workday" means the third workday of a month, while "every 2 workdays" is an
        // interval. December's third is 12-03 and already past; January 2027 starts on a Friday,
        // so the 1st, 4th and 5th count and the result is 01-05.
        const char* rule;
        const char* due;
        const char* time;
        const char* nextDate;
        // Usually the old time carried over. A time in the rule wins over it, as with "at 9am",
        // which turns 08:00 into 09:00, and hourly rules compute a new one.
        const char* nextTime;
    } rows[] = {
        {"every day", "2026-12-15", nullptr, "2026-12-16", nullptr},
        {"every 3 days", "2026-12-10", "07:30", "2026-12-16", "07:30"},
        {"after 3 days", "2026-12-10", nullptr, "2026-12-18", nullptr},
        {"every 2 weeks", "2026-12-15", nullptr, "2026-12-29", nullptr},
        {"every 3 months", "2026-12-15", nullptr, "2027-03-15", nullptr},
        {"every 2 years", "2026-12-15", nullptr, "2028-12-15", nullptr},
        {"every 3 hours", "2026-12-15", "08:00", "2026-12-15", "11:00"},
        {"every! 2 hours", "2026-12-15", "08:00", "2026-12-15", "11:00"},
        {"every! week", "2026-12-01", nullptr, "2026-12-22", nullptr},
        {"every fri", "2026-12-15", nullptr, "2026-12-18", nullptr},
        {"every 15th", "2026-12-15", nullptr, "2027-01-15", nullptr},
        {"every 25th december", "2026-12-15", nullptr, "2026-12-25", nullptr},
        {"every 2nd tuesday march", "2026-12-15", nullptr, "2027-03-09", nullptr},
        {"every 2 workdays", "2026-12-15", nullptr, "2026-12-17", nullptr},
        {"every 3rd workday", "2026-12-15", nullptr, "2027-01-05", nullptr},
        {"every day at 9am", "2026-12-15", "08:00", "2026-12-16", "09:00"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        // A fresh id for each rule keeps its task and completion records apart from those of the
        // other rows.
        const QString id = QStringLiteral("r%1").arg(++n);
        insert({.id = id, .dueDate = opt(r.due), .dueTime = opt(r.time), .recurrence = s(r.rule)});
        // Sets a snooze behind the repository's back, before the row is read, so that the check
        // further down can show the advance clearing it.
        exec(s("UPDATE tasks SET snoozed_until = 77 WHERE id = ?"), {id});
        const Task before = row(id);
        // Empties the log so that the two activity counts below cover the completion alone.
        exec(s("DELETE FROM activity"));

        const CompletionOutcome out = await(m_repo->completeTask(id, true));
        // Advancing and completing exclude each other here: the task stays open with a new date,
        // so no id is listed as completed.
        EXPECT_TRUE(out.completedIds.isEmpty());
        EXPECT_EQ(out.advancedTaskId, id);
        EXPECT_EQ(out.previousDueDate, opt(r.due));
        EXPECT_EQ(out.previousDueTime, opt(r.time));
        EXPECT_EQ(out.nextDueDate, opt(r.nextDate));
        // An assert, because the id is dereferenced below.
        ASSERT_TRUE(out.completionId);
        const Task after = row(id);
        EXPECT_EQ(after.dueDate, opt(r.nextDate));
        EXPECT_EQ(after.dueTime, opt(r.nextTime));
        EXPECT_FALSE(after.completedAt || after.snoozedUntil);
        // The record keeps the occurrence that was done.
        EXPECT_EQ(text(s("SELECT COALESCE(due_date, '') || '/' || COALESCE(due_time, '') FROM completions "
                         "WHERE id = ?"),
                       {*out.completionId}),
                  s(r.due) + u'/' + (r.time ? s(r.time) : QString()));
        // The move to the next date is logged as one completion and not as an edit as well,
        // although the due date changed.
        EXPECT_EQ(activity("complete"), 1);
        EXPECT_EQ(activity("edit"), 0);

        await(m_repo->undoCompletion(out));
        Task expected = withUpdated(before, Clock::now());
        expected.snoozedUntil = std::nullopt; // the advance cleared it for good
        EXPECT_EQ(row(id), expected);
        // The undo also takes away the completion record, so the occurrence no longer counts as
        // done.
        EXPECT_EQ(completions(id), 0);
    }
}

TEST_F(Completions, TasksWithoutAUsableRuleCompleteForGood) {
    // Each row lacks something an advance needs: a rule, a date to step from, a rule that parses,
    // or a next date. In the last one any date after 2026-12-10 lies beyond the rule's own end.
    struct Row {
        const char* name;
        const char* rule;
        const char* due;
    } rows[] = {
        {"no rule", nullptr, "2026-12-15"},
        {"rule without a due date", "every day", nullptr},
        {"rule the parser refuses", "every blursday", "2026-12-15"},
        {"rule that has ended", "every day until 2026-12-10", "2026-12-10"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString id = QStringLiteral("t%1").arg(++n);
        insert({.id = id, .dueDate = opt(r.due), .recurrence = opt(r.rule)});
        const Task before = row(id);
        const CompletionOutcome out = await(m_repo->completeTask(id));
        EXPECT_EQ(out.completedIds, QList<QString>{id});
        // With no advance the outcome carries no dates, so an undo has to reopen the task by its
        // id in completedIds.
        EXPECT_FALSE(out.advancedTaskId || out.nextDueDate || out.previousDueDate);
        EXPECT_TRUE(out.completionId);
        EXPECT_EQ(row(id).completedAt, Clock::now());
        EXPECT_EQ(row(id).dueDate, opt(r.due));
        EXPECT_EQ(completions(id), 1);

        await(m_repo->undoCompletion(out));
        EXPECT_EQ(row(id), withUpdated(before, Clock::now()));
        EXPECT_EQ(completions(id), 0);
    }
}

TEST_F(Completions, SubtasksOfAPlainAndOfARepeatingTask) {
    // p: c1 (open) with g1 (open), c2 (trashed, open), c3 (completed earlier).
    insert({.id = s("p")});
    insert({.id = s("c1"), .parentId = s("p")});
    insert({.id = s("c2"), .parentId = s("p"), .deletedAt = 50});
    insert({.id = s("c3"), .parentId = s("p"), .completedAt = 60});
    insert({.id = s("g1"), .parentId = s("c1")});
    // Trashed and completed tasks are left out, but the walk goes deeper than the direct children:
    // g1 is found under c1.
    EXPECT_EQ(ids(await(m_repo->openDescendants(s("p")))), (QStringList{s("c1"), s("g1")}));

    const CompletionOutcome out = await(m_repo->completeTask(s("p"), true));
    // Unlike openDescendants, completing also closes the trashed c2. The order is part of the
    // check: the task itself, its children, then the grandchild.
    EXPECT_EQ(out.completedIds, (QList<QString>{s("p"), s("c1"), s("c2"), s("g1")}));
    // c3 was done before, so it keeps its own time and is missing from completedIds; the undo must
    // therefore not reopen it.
    EXPECT_EQ(count(s("SELECT completed_at FROM tasks WHERE id = 'c3'")), 60);
    // The task that was asked for gets a completion record; a child closed along with it gets
    // none.
    EXPECT_EQ(completions(s("p")), 1);
    EXPECT_EQ(completions(s("c1")), 0);
    await(m_repo->undoCompletion(out));
    // The four are p, c1, c2 and g1. c3 stays completed.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM tasks WHERE completed_at IS NULL")), 4);

    // r repeats: its completed live child reopens, the others stay as they are.
    insert({.id = s("r"), .dueDate = s("2026-12-15"), .recurrence = s("every day")});
    insert({.id = s("done"), .parentId = s("r"), .completedAt = 60});
    insert({.id = s("open"), .parentId = s("r")});
    insert({.id = s("binned"), .parentId = s("r"), .completedAt = 60, .deletedAt = 70});
    const CompletionOutcome adv = await(m_repo->completeTask(s("r"), true));
    // The child in the trash stays completed and the open one needs no change, so the list names
    // just the child that the undo has to complete again.
    EXPECT_EQ(adv.reopenedIds, QList<QString>{s("done")});
    EXPECT_FALSE(row(s("done")).completedAt || row(s("open")).completedAt);
    EXPECT_EQ(count(s("SELECT completed_at FROM tasks WHERE id = 'binned'")), 60);

    // Undone later: the reopened child counts as completed at the time of the undo.
    {
        // Moves the clock to 10:00 until the end of the block, which tells the time of the undo
        // apart from that of the completion at 09:00.
        ScopedClock later(test::local(2026, 12, 15, 10, 0, 0));
        await(m_repo->undoCompletion(adv));
        EXPECT_EQ(row(s("done")).completedAt, Clock::now());
        EXPECT_EQ(row(s("r")).dueDate, s("2026-12-15"));
    }
}

TEST_F(Completions, CompletingTwiceAndReopening) {
    insert({.id = s("t"), .completedAt = 40});
    // Completing a finished task is no error but gives an empty outcome, and undoing that leaves
    // the old time of 40 alone. A missing id gives the same.
    const CompletionOutcome empty = await(m_repo->completeTask(s("t")));
    EXPECT_EQ(empty, CompletionOutcome{});
    EXPECT_EQ(completions(s("t")), 0);
    await(m_repo->undoCompletion(empty));
    EXPECT_EQ(count(s("SELECT completed_at FROM tasks WHERE id = 't'")), 40);
    EXPECT_EQ(await(m_repo->completeTask(s("missing"))), CompletionOutcome{});

    // Two records with different times, so that reopening can be seen to drop the newest, 30, and
    // keep the one at 10.
    exec(s("INSERT INTO completions (id, task_id, completed_at) VALUES ('old', 't', 10), ('new', 't', 30)"));
    await(m_repo->reopenTask(s("t")));
    EXPECT_FALSE(row(s("t")).completedAt);
    EXPECT_EQ(text(s("SELECT group_concat(id) FROM completions")), s("old"));
    await(m_repo->reopenTask(s("t"))); // open already: the newest record still goes
    EXPECT_EQ(completions(s("t")), 0);
}

TEST_F(Completions, SkipStopAndSetCompleted) {
    insert({.id = s("plain"), .dueDate = s("2026-12-15")});
    insert({.id = s("rep"), .dueDate = s("2026-12-15"), .dueTime = s("08:00"), .recurrence = s("every day")});
    const Task plain = row(s("plain"));
    // Without a rule there is no occurrence to skip, so the result is nullopt and the row stays as
    // it was. A missing task gives the same answer.
    EXPECT_EQ(await(m_repo->skipOccurrence(s("plain"))), std::nullopt);
    EXPECT_EQ(row(s("plain")), plain);
    EXPECT_EQ(await(m_repo->skipOccurrence(s("missing"))), std::nullopt);

    const auto skipped = await(m_repo->skipOccurrence(s("rep")));
    ASSERT_TRUE(skipped);
    // A skip moves the date as a completion would but leaves no record. The outcome has no
    // completionId, and undoCompletion must accept it like that.
    EXPECT_FALSE(skipped->completionId);
    EXPECT_EQ(skipped->nextDueDate, s("2026-12-16"));
    EXPECT_EQ(completions(s("rep")), 0);
    await(m_repo->undoCompletion(*skipped));
    EXPECT_EQ(row(s("rep")).dueDate, s("2026-12-15"));

    await(m_repo->stopRecurrence(s("rep")));
    EXPECT_FALSE(row(s("rep")).recurrence);

    // Unlike completeTask, setCompleted writes no completion record. It returns the ids it
    // changed, so the second call on the same task gives an empty list.
    EXPECT_EQ(await(m_repo->setCompleted(s("rep"))), QList<QString>{s("rep")});
    EXPECT_EQ(row(s("rep")).completedAt, Clock::now());
    EXPECT_EQ(row(s("rep")).dueDate, s("2026-12-15"));
    EXPECT_EQ(completions(s("rep")), 0);
    EXPECT_TRUE(await(m_repo->setCompleted(s("rep"))).isEmpty());
    EXPECT_TRUE(await(m_repo->setCompleted(s("missing"))).isEmpty());
}

TEST_F(Completions, AViewerChangesNothing) {
    share(s("ro"), s("viewer"));
    // The fixture's insert is not held back by the viewer role, so the task can be put there after
    // the project is shared.
    insert({.id = s("t"), .projectId = s("ro"), .dueDate = s("2026-12-15"), .recurrence = s("every day")});
    const Task before = row(s("t"));
    // Filled in by hand, since a viewer gets no outcome from completeTask. It shows that
    // undoCompletion checks the role itself; had it written anything, the date of 2020-01-01 would
    // show in the row comparison below.
    CompletionOutcome forged;
    forged.advancedTaskId = s("t");
    forged.previousDueDate = s("2020-01-01");
    EXPECT_EQ(failure(m_repo->completeTask(s("t"))), readOnly);
    EXPECT_EQ(failure(m_repo->setCompleted(s("t"))), readOnly);
    EXPECT_EQ(failure(m_repo->skipOccurrence(s("t"))), readOnly);
    EXPECT_EQ(failure(m_repo->undoCompletion(forged)), readOnly);
    EXPECT_EQ(row(s("t")), before);
    EXPECT_EQ(completions(s("t")), 0);
}
