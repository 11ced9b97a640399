#include "data/repository/internal.h"

#include "core/clock.h"

#include <QHash>

namespace kelvarin {

QFuture<void> Repo::addReminder(const QString& taskId, const ReminderSpec& spec) {
    return db.run([taskId, spec](Connection& c) {
        repo_detail::requireEditTask(c, taskId);
        auto q = c.select(
            QStringLiteral("SELECT 1 FROM reminders WHERE task_id = ? AND deleted_at IS NULL AND spec = ?"),
            taskId, spec.encode());
        if (q.step())
            return;
        repo_detail::insertReminder(c, taskId, spec, Clock::now());
    });
}

QFuture<void> Repo::removeReminder(const QString& id) {
    return db.run([id](Connection& c) {
        auto q = c.select(QStringLiteral("SELECT task_id FROM reminders WHERE id = ?"), id);
        if (!q.step())
            return;
        const QString taskId = q.text(0);
        repo_detail::requireEditTask(c, taskId);
        c.execute(QStringLiteral("DELETE FROM reminders WHERE id = ?"), id);
    });
}

Stream<QList<Reminder>> Repo::watchReminders(const QString& taskId) {
    return db.watch([taskId](Connection& c) {
        return selectRows<Reminder>(
            c,
            QStringLiteral(
                "SELECT * FROM reminders WHERE task_id = ? AND deleted_at IS NULL ORDER BY created_at"),
            taskId);
    });
}

QFuture<QList<ReminderTask>> Repo::reminderTasks() {
    return db.run([](Connection& c) {
        QHash<QString, QList<ReminderSpec>> specs;
        {
            auto q = c.select(QStringLiteral("SELECT task_id, spec FROM reminders WHERE deleted_at IS NULL"));
            while (q.step()) {
                if (const auto spec = ReminderSpec::decode(q.text(1)))
                    specs[q.text(0)].append(*spec);
            }
        }
        QList<ReminderTask> out;
        const QList<Task> tasks = selectRows<Task>(
            c, QStringLiteral("SELECT * FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL AND "
                              "(due_date IS NOT NULL OR snoozed_until IS NOT NULL)"));
        for (const Task& t : tasks)
            out.append(ReminderTask{t.id, t.title, t.dueDate, t.dueTime, specs.value(t.id), t.snoozedUntil});
        return out;
    });
}

Stream<qint64> Repo::watchReminderChanges() {
    return db.watch([](Connection& c) -> qint64 {
        auto q = c.select(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM tasks) AS a, (SELECT IFNULL(MAX(updated_at), 0) FROM tasks) AS b, "
            "(SELECT COUNT(*) FROM reminders) AS c, (SELECT IFNULL(MAX(updated_at), 0) FROM reminders) AS "
            "d"));
        if (!q.step())
            return 0;
        return qint64(qHashMulti(0, q.int64(0), q.int64(1), q.int64(2), q.int64(3)));
    });
}

} // namespace kelvarin
