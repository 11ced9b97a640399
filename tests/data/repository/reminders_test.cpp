#include "core/clock.h"
#include "data/repository/schedule_reads.h"

#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

QStringList specs(const QList<Reminder>& rows) {
    QStringList out;
    for (const Reminder& r : rows)
        out.append(r.spec);
    return out;
}

} // namespace

class Reminders : public RepoTest {
protected:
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
    EXPECT_TRUE(rows.next().isEmpty());

    await(m_repo->addReminder(s("t"), ReminderSpec::before(30)));
    EXPECT_EQ(specs(rows.next()), QStringList{s("30m")});
    await(m_repo->addReminder(s("t"), ReminderSpec::before(30)));
    await(m_repo->addReminder(s("t"), ReminderSpec::at(540))); // equals the trashed row only
    EXPECT_EQ(specs(rows.next()), (QStringList{s("30m"), s("09:00")}));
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
    EXPECT_EQ(failure(m_repo->removeReminder(s("no-such-row"))), std::nullopt);
}

TEST_F(Reminders, ReminderTasksAreTheOpenTasksThatCanFire) {
    insert({.id = s("due"), .dueDate = s("2026-12-16"), .dueTime = s("10:00")});
    insert({.id = s("plain-due"), .dueDate = s("2026-12-17")});
    insert({.id = s("snoozed")});
    exec(s("UPDATE tasks SET snoozed_until = 2000000000 WHERE id = 'snoozed'"));
    insert({.id = s("undated")});
    insert({.id = s("done"), .dueDate = s("2026-12-16"), .completedAt = 5});
    insert({.id = s("binned"), .dueDate = s("2026-12-16"), .deletedAt = 5});
    reminder(s("r1"), s("due"), s("30m"));
    reminder(s("r2"), s("due"), s("not a spec"));
    reminder(s("r3"), s("due"), s("08:15"));
    reminder(s("r4"), s("due"), s("5m"), 9); // trashed
    reminder(s("r5"), s("done"), s("30m"));

    QList<ReminderTask> got = await(m_repo->reminderTasks());
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], (ReminderTask{s("due"),
                                    s("Task due"),
                                    s("2026-12-16"),
                                    s("10:00"),
                                    {ReminderSpec::before(30), ReminderSpec::at(8 * 60 + 15)},
                                    std::nullopt}));
    EXPECT_EQ(got[1].id, s("plain-due"));
    EXPECT_TRUE(got[1].specs.isEmpty());
    EXPECT_EQ(got[2].id, s("snoozed"));
    EXPECT_EQ(got[2].snoozedUntil, fromEpochSeconds(2000000000));

    // The unreadable text is still listed for the task's page.
    Recorder<QList<Reminder>> rows(m_repo->watchReminders(s("due")));
    EXPECT_EQ(specs(rows.next()).size(), 3);
}

TEST_F(Reminders, TheTasksThatCanFireScheduleWhatAllOfThemWould) {
    // Around now (Tuesday 2026-12-15 09:00): past, today's and later dates, with and without a
    // time, specs and snoozes, many of which can no longer fire.
    const char* dates[] = {"2026-11-01", "2026-12-13", "2026-12-14",
                           "2026-12-15", "2026-12-16", "2027-02-01"};
    const char* times[] = {nullptr, "08:30", "09:30", "23:50"};
    const char* specTexts[] = {nullptr, "0m", "90m", "2880m", "07:00", "21:00"};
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
    insert({.id = s("snoozed-ahead")});
    insert({.id = s("snoozed-past"), .dueDate = s("2026-12-01")});
    const QDateTime now = Clock::now();
    exec(s("UPDATE tasks SET snoozed_until = ? WHERE id = 'snoozed-ahead'"), {now.toSecsSinceEpoch() + 60});
    exec(s("UPDATE tasks SET snoozed_until = ? WHERE id = 'snoozed-past'"), {now.toSecsSinceEpoch() - 60});

    const QList<ReminderTask> all = await(m_repo->reminderTasks());
    for (const std::optional<int> automatic :
         {std::optional<int>(), std::optional<int>(30), std::optional<int>(0), std::optional<int>(-1500)}) {
        SCOPED_TRACE(automatic.value_or(9999));
        const QList<ReminderTask> some = await(reminderTasksThatCanFire(*m_repo, now, automatic));
        EXPECT_LT(some.size(), all.size());
        for (const ReminderTask& t : some)
            EXPECT_TRUE(all.contains(t)) << t.id.toStdString();
        const QList<Fire> fires = upcomingFires(all, now, automatic);
        EXPECT_FALSE(fires.isEmpty());
        EXPECT_EQ(upcomingFires(some, now, automatic), fires);
    }
}

TEST_F(Reminders, ChangeSignalFollowsTasksAndReminders) {
    Recorder<qint64> changes(m_repo->watchReminderChanges());
    (void)changes.next();
    const QString id = await(m_repo->addTask(s("T")));
    (void)changes.next();
    await(m_repo->addReminder(id, ReminderSpec::before(10)));
    (void)changes.next();
    await(m_repo->setSetting(s("weekStart"), s("1")));
    EXPECT_FALSE(changes.hasPending());
}
