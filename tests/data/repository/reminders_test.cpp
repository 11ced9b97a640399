/*
 * Covers reminders from the stored row to the schedule: adding and removing them, listing the
 * tasks that can still fire, narrowing that list to a window or to given rows, and the signal that
 * tells which rows changed. The narrowed window is held against upcomingFires over the full list,
 * so leaving out a task that matters shows up as a missing fire. Watches are read through a
 * Recorder, one delivery per next(), so the order of writes and next() calls is part of each test.
 */
#include "core/clock.h"
#include "data/repository/schedule_reads.h"

#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Keeps the order of the rows, so comparing the result checks the order of a delivery as well.
QStringList specs(const QList<Reminder>& rows) {
    QStringList out;
    for (const Reminder& r : rows)
        out.append(r.spec);
    return out;
}

} // namespace

class Reminders : public RepoTest {
protected:
    // Writes the row directly, past addReminder and its checks. That allows trashed rows,
    // unreadable specs and reminders in a project the user may only view.
    void reminder(const QString& id, const QString& taskId, const QString& spec,
                  std::optional<qint64> deletedAt = {}, qint64 createdAt = 1) {
        exec(s("INSERT INTO reminders (created_at, updated_at, deleted_at, id, task_id, spec) VALUES (?, ?, "
               "?, ?, "
               "?, ?)"),
             {createdAt, createdAt, sqlValue(deletedAt), id, taskId, spec});
    }
};

TEST_F(Reminders, AddSkipsALiveDuplicateOnly) {
    insert({.id = s("t")});
    reminder(s("old"), s("t"), s("09:00"), 5);
    Recorder<QList<Reminder>> rows(m_repo->watchReminders(s("t")));
    // Takes the first delivery, made before anything is added, so that the next one read belongs
    // to the add below.
    EXPECT_TRUE(rows.next().isEmpty());

    await(m_repo->addReminder(s("t"), ReminderSpec::before(30)));
    EXPECT_EQ(specs(rows.next()), QStringList{s("30m")});
    // No next() follows this duplicate: had it caused a delivery of its own, the next() below
    // could return 30m alone and fail.
    await(m_repo->addReminder(s("t"), ReminderSpec::before(30)));
    // 540 minutes after midnight is 09:00.
    await(m_repo->addReminder(s("t"), ReminderSpec::at(540))); // equals the trashed row only
    EXPECT_EQ(specs(rows.next()), (QStringList{s("30m"), s("09:00")}));
    // The trashed 09:00, the 30m and the new 09:00; the second 30m wrote no row.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM reminders WHERE task_id = 't'")), 3);

    const QString id = *text(s("SELECT id FROM reminders WHERE spec = '30m'"));
    await(m_repo->removeReminder(id));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM reminders WHERE id = ?"), {id}), 0); // gone, not trashed
    EXPECT_EQ(specs(rows.next()), QStringList{s("09:00")});
}

TEST_F(Reminders, ViewersCannotChangeReminders) {
    share(s("viewed"), s("viewer"));
    insert({.id = s("t"), .projectId = s("viewed")});
    reminder(s("r"), s("t"), s("30m"));
    const QString readOnly =
        QStringLiteral("You can only look at this shared project: your role is \"Read only\".");
    EXPECT_EQ(failure(m_repo->addReminder(s("t"), ReminderSpec::before(5))), readOnly);
    EXPECT_EQ(failure(m_repo->removeReminder(s("r"))), readOnly);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM reminders")), 1);
    // An id without a row isn't a refusal: there is no project whose role could forbid it, and the
    // call simply ends.
    EXPECT_EQ(failure(m_repo->removeReminder(s("no-such-row"))), std::nullopt);
}

TEST_F(Reminders, ReminderTasksAreTheOpenTasksThatCanFire) {
    insert({.id = s("due"), .dueDate = s("2026-12-16"), .dueTime = s("10:00")});
    insert({.id = s("plain-due"), .dueDate = s("2026-12-17")});
    insert({.id = s("snoozed")});
    // Set with its own UPDATE because insert() doesn't write snoozed_until. The value lies in
    // 2033, ahead of the test clock.
    exec(s("UPDATE tasks SET snoozed_until = 2000000000 WHERE id = 'snoozed'"));
    // With neither a date nor a snooze nothing can fire, so this task has to be absent from the
    // list.
    insert({.id = s("undated")});
    insert({.id = s("done"), .dueDate = s("2026-12-16"), .completedAt = 5});
    insert({.id = s("binned"), .dueDate = s("2026-12-16"), .deletedAt = 5});
    reminder(s("r1"), s("due"), s("30m"));
    reminder(s("r2"), s("due"), s("not a spec"));
    reminder(s("r3"), s("due"), s("08:15"));
    reminder(s("r4"), s("due"), s("5m"), 9); // trashed
    reminder(s("r5"), s("done"), s("30m"));

    QList<ReminderTask> got = await(m_repo->reminderTasks());
    // Sorted by id so that the checks by index don't depend on the order in which the tasks are
    // read.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(got.size(), 3);
    // Of the four reminders of "due", the unreadable r2 and the trashed r4 are dropped without
    // dropping the task.
    EXPECT_EQ(got[0], (ReminderTask{s("due"),
                                    s("Task due"),
                                    s("2026-12-16"),
                                    s("10:00"),
                                    {ReminderSpec::before(30), ReminderSpec::at(8 * 60 + 15)},
                                    std::nullopt}));
    // A due date is enough to be listed, even without a time or a reminder row.
    EXPECT_EQ(got[1].id, s("plain-due"));
    EXPECT_TRUE(got[1].specs.isEmpty());
    EXPECT_EQ(got[2].id, s("snoozed"));
    EXPECT_EQ(got[2].snoozedUntil, fromEpochSeconds(2000000000));

    // The unreadable text is still listed for the task's page.
    Recorder<QList<Reminder>> rows(m_repo->watchReminders(s("due")));
    // r1, r2 and r3: the watch leaves out the trashed row only.
    EXPECT_EQ(specs(rows.next()).size(), 3);
}

TEST_F(Reminders, TheWindowHoldsEveryTaskThatFiresBeforeTheHorizonOrAtAll) {
    // Around now (Tuesday 2026-12-15 09:00): past, today's and later dates, with and without a
    // time, specs and snoozes, many of which can no longer fire or fire only after the horizon.
    const char* dates[] = {"2026-11-01", "2026-12-13", "2026-12-14", "2026-12-15", "2026-12-16",
                           "2026-12-17", "2026-12-18", "2026-12-29", "2027-02-01"};
    const char* times[] = {nullptr, "08:30", "09:30", "23:50"};
    // The long offsets make tasks with distant dates fire soon: 20160m is 14 days, so a task due
    // 2026-12-29 at 09:30 fires on the 15th at 09:30, inside even the one-hour horizon. nullptr
    // leaves the task without a reminder.
    const char* specTexts[] = {nullptr, "0m", "90m", "1440m", "2880m", "20160m", "07:00", "21:00"};
    // Numbers the 9 × 4 × 8 = 288 tasks. It is raised while the id is made, so the modulo tests
    // below see the next number: t16 is the first completed task (n is 17), and t12 the first with
    // a trashed reminder (n is 13).
    int n = 0;
    for (const char* date : dates) {
        for (const char* time : times) {
            for (const char* spec : specTexts) {
                const QString id = QStringLiteral("t%1").arg(n++);
                insert({.id = id,
                        .dueDate = s(date),
                        .dueTime = time ? std::optional<QString>(s(time)) : std::nullopt,
                        .completedAt = n % 17 == 0 ? std::optional<qint64>(5) : std::nullopt});
                if (spec)
                    reminder(id + s("-r"), id, s(spec),
                             n % 13 == 0 ? std::optional<qint64>(9) : std::nullopt);
            }
        }
    }
    const QDateTime now = Clock::now();
    const auto snoozed = [&](const char* id, qint64 seconds) {
        // The due date is two weeks back, so the snooze is all that these tasks have left to fire.
        insert({.id = s(id), .dueDate = s("2026-12-01")});
        exec(s("UPDATE tasks SET snoozed_until = ? WHERE id = ?"), {now.toSecsSinceEpoch() + seconds, s(id)});
    };
    snoozed("snoozed-ahead", 60);
    snoozed("snoozed-past", -60);
    // Three days on is 2026-12-18 09:00: past the horizon of the 17th, but before that of the
    // 20th.
    snoozed("snoozed-beyond", 3 * 86400);

    const QList<ReminderTask> all = await(m_repo->reminderTasks());
    for (const std::optional<QDateTime>& horizon :
         {std::optional(now.addSecs(3600)), std::optional(QDateTime(QDate(2026, 12, 17), QTime(0, 0))),
          std::optional(QDateTime(QDate(2026, 12, 20), QTime(0, 0))), std::optional<QDateTime>()}) {
        // The offsets run from negative to large, so the due date of a task that fires can lie on
        // either side of the window.
        for (const std::optional<int> automatic :
             {std::optional<int>(), std::optional<int>(30), std::optional<int>(0), std::optional<int>(-1500),
              std::optional<int>(4000)}) {
            SCOPED_TRACE((horizon ? horizon->toString(Qt::ISODate).toStdString() : "no horizon") + " " +
                         std::to_string(automatic.value_or(9999)));
            QList<ReminderTask> some;
            for (const ScheduleTask& t : await(scheduleTasksInWindow(*m_repo, now, horizon, automatic))) {
                EXPECT_TRUE(all.contains(t.task)) << t.task.id.toStdString();
                some.append(t.task);
            }
            // The window has to leave something out, even without a horizon: tasks that can no
            // longer fire don't belong in it.
            EXPECT_LT(some.size(), all.size());
            // upcomingFires knows no horizon, so its result is cut here. A fire exactly at the
            // horizon is already outside; without a horizon the list stays whole.
            const auto before = [&](QList<Fire> fires) {
                fires.removeIf([&](const Fire& f) { return horizon && f.at >= *horizon; });
                return fires;
            };
            // Task by task, as the schedule holds them: the 48 earliest of all would hide a
            // task missing further ahead.
            for (const ReminderTask& task : all) {
                // Checked in one direction only: a task that fires in time must be there, while
                // the window may hold more tasks than needed.
                if (!before(upcomingFires({task}, now, automatic)).isEmpty()) {
                    EXPECT_TRUE(some.contains(task)) << task.id.toStdString();
                }
            }
            const QList<Fire> fires = before(upcomingFires(all, now, automatic));
            // Keeps the comparison below from passing on two empty lists.
            EXPECT_FALSE(fires.isEmpty());
            EXPECT_EQ(before(upcomingFires(some, now, automatic)), fires);
        }
    }
}

TEST_F(Reminders, TheTasksOfRowsAreTheOpenOnesAsTheyAreNow) {
    insert({.id = s("a"), .dueDate = s("2026-12-16"), .dueTime = s("10:00")});
    insert({.id = s("b"), .dueDate = s("2026-12-16")});
    insert({.id = s("done"), .dueDate = s("2026-12-16"), .completedAt = 5});
    reminder(s("rb"), s("b"), s("09:00"));
    reminder(s("rb-old"), s("b"), s("08:00"), 9);
    reminder(s("rdone"), s("done"), s("30m"));
    // count() returns the first column of the first row, so it serves to read a rowid too. The
    // table name is put into the text because SQL can't bind one.
    const auto rowid = [&](const char* table, const char* id) {
        return qint64(count(QStringLiteral("SELECT rowid FROM %1 WHERE id = ?").arg(s(table)), {s(id)}));
    };
    struct Case {
        const char* name;
        QSet<qint64> tasks;
        QSet<qint64> reminders;
        QStringList expected;
    };
    // In the second case two reminder rows lead to the same task, which has to be returned once.
    for (const Case& c : {
             Case{"a task row", {rowid("tasks", "a")}, {}, {s("a")}},
             Case{"a reminder row names its task, a trashed one too",
                  {},
                  {rowid("reminders", "rb"), rowid("reminders", "rb-old")},
                  {s("b")}},
             Case{"done, gone and unknown rows give nothing",
                  {rowid("tasks", "done"), 99999},
                  {rowid("reminders", "rdone"), 88888},
                  {}},
         }) {
        SCOPED_TRACE(c.name);
        QStringList got;
        for (const ScheduleTask& t : await(scheduleTasksOfRows(*m_repo, c.tasks, c.reminders))) {
            got.append(t.task.id);
            // The rowid is the task's own, also when the task was found through a reminder.
            EXPECT_EQ(t.rowid, rowid("tasks", t.task.id.toUtf8().constData()));
        }
        EXPECT_EQ(got, c.expected);
    }
    const QList<ScheduleTask> b = await(scheduleTasksOfRows(*m_repo, {rowid("tasks", "b")}, {}));
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0].task.specs, QList<ReminderSpec>{ReminderSpec::at(9 * 60)});
    // Rows carry the ids of live reminders only, so the trashed rb-old is missing here just as its
    // 08:00 is from the specs.
    EXPECT_EQ(b[0].reminders, QList<qint64>{rowid("reminders", "rb")});
}

TEST_F(Reminders, ChangeSignalNamesTheRowsWritten) {
    Recorder<ScheduleChanges> changes(m_repo->watchReminderChanges());
    EXPECT_TRUE(changes.next().everything) << "the first delivery cannot tell";
    const QString id = await(m_repo->addTask(s("T")));
    const qint64 taskRow = count(s("SELECT rowid FROM tasks WHERE id = ?"), {id});
    ScheduleChanges added = changes.next();
    EXPECT_FALSE(added.everything);
    EXPECT_EQ(added.tasks, QSet<qint64>{taskRow});
    await(m_repo->addReminder(id, ReminderSpec::before(10)));
    ScheduleChanges reminded = changes.next();
    EXPECT_FALSE(reminded.everything);
    EXPECT_EQ(reminded.reminders,
              QSet<qint64>{count(s("SELECT rowid FROM reminders WHERE task_id = ?"), {id})});
    await(m_repo->setSetting(s("weekStart"), s("1")));
    // A setting has no part in the schedule, so writing one mustn't wake the watcher.
    EXPECT_FALSE(changes.hasPending());

    // Another connection's commit is not reported row by row.
    {
        // The inner scope closes the second connection before the change is announced.
        AppDatabase other(m_db->path());
        Repo otherRepo(other);
        (void)await(otherRepo.addTask(s("Elsewhere")));
    }
    // The announcement names a table but no rows, so the watcher can only report that everything
    // may have changed.
    m_db->announce({s("tasks")});
    EXPECT_TRUE(changes.next().everything);

    ScheduleChanges merged;
    // Merging joins the row sets, {1, 2} with {2, 4} giving {1, 2, 4}, and "everything" on either
    // side wins.
    merged.merge(ScheduleChanges{false, {1, 2}, {3}});
    merged.merge(ScheduleChanges{false, {2, 4}, {}});
    EXPECT_EQ(merged.tasks, (QSet<qint64>{1, 2, 4}));
    EXPECT_EQ(merged.reminders, QSet<qint64>{3});
    merged.merge(ScheduleChanges{true, {}, {}});
    EXPECT_TRUE(merged.everything);
}
