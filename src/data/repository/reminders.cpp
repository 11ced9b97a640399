#include "data/repository/internal.h"
#include "data/repository/schedule_reads.h"

#include "core/clock.h"

#include <QHash>
#include <QSet>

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

namespace {

std::optional<QString> optionalText(const Query& q, int column) {
    return q.isNull(column) ? std::nullopt : std::optional<QString>(q.text(column));
}

// The columns a schedule reads, of the open tasks the condition lets through, with their
// readable specs in row order.
QList<ReminderTask> readReminderTasks(Connection& c, const QString& where, const QList<SqlValue>& args) {
    QList<ReminderTask> out;
    QHash<QString, qsizetype> byId;
    {
        auto q = c.prepare(QStringLiteral("SELECT id, title, due_date, due_time, snoozed_until FROM tasks "
                                          "WHERE deleted_at IS NULL AND completed_at IS NULL AND ") +
                           where);
        q.bindList(args);
        while (q.step()) {
            byId.insert(q.text(0), out.size());
            out.append(
                ReminderTask{q.text(0),
                             q.text(1),
                             optionalText(q, 2),
                             optionalText(q, 3),
                             {},
                             q.isNull(4) ? std::nullopt : std::optional(fromEpochSeconds(q.int64(4)))});
        }
    }
    if (out.isEmpty())
        return out;
    auto q = c.select(
        QStringLiteral("SELECT task_id, spec FROM reminders WHERE deleted_at IS NULL ORDER BY rowid"));
    while (q.step()) {
        const auto at = byId.constFind(q.text(0));
        if (at == byId.constEnd())
            continue;
        if (const auto spec = ReminderSpec::decode(q.text(1)))
            out[*at].specs.append(*spec);
    }
    return out;
}

} // namespace

QFuture<QList<ReminderTask>> Repo::reminderTasks() {
    return db.run([](Connection& c) {
        return readReminderTasks(c, QStringLiteral("(due_date IS NOT NULL OR snoozed_until IS NOT NULL)"),
                                 {});
    });
}

QFuture<QList<ReminderTask>> reminderTasksThatCanFire(Repo& repo, const QDateTime& now,
                                                      std::optional<int> defaultMinutes) {
    // Every fire falls on the due date or before it, but for a default reminder set after the
    // due time; a day more covers a local time moved by a change of clocks.
    qint64 lateDays = 1;
    if (defaultMinutes && *defaultMinutes < 0)
        lateDays += (qint64(-*defaultMinutes) + 1439) / 1440;
    const QString first = now.date().addDays(-lateDays).toString(Qt::ISODate);
    return repo.db.run([first, after = now.toSecsSinceEpoch()](Connection& c) {
        // A minutes-before and the default reminder need a due time; a time of day needs a spec.
        return readReminderTasks(
            c,
            QStringLiteral("(snoozed_until > ? OR (due_date >= ? AND (due_time IS NOT NULL "
                           "OR EXISTS (SELECT 1 FROM reminders r WHERE r.task_id = "
                           "tasks.id AND r.deleted_at IS NULL))))"),
            {after, first});
    });
}

Stream<qint64> Repo::watchReminderChanges() {
    // Only the emission counts, and the watch re-runs after every write to either table: what
    // it reads should cost nothing (a count, or the maximum of a column without an index,
    // reads every row).
    return db.watch(
        [](Connection& c) -> qint64 {
            auto q = c.select(QStringLiteral("SELECT (SELECT IFNULL(MAX(rowid), 0) FROM tasks), (SELECT "
                                             "IFNULL(MAX(rowid), 0) FROM reminders)"));
            if (!q.step())
                return 0;
            return qint64(qHashMulti(0, q.int64(0), q.int64(1)));
        },
        QSet<QString>{QStringLiteral("tasks"), QStringLiteral("reminders")});
}

} // namespace kelvarin
