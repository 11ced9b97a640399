#include "data/repository/internal.h"
#include "data/repository/schedule_reads.h"

#include "core/clock.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <set>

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

namespace {

// Rowids as one JSON array, for `IN (SELECT value FROM json_each(?))`.
template <class Rowids> QString jsonArrayOf(const Rowids& rowids) {
    QString json;
    json.reserve(qsizetype(rowids.size()) * 8 + 2);
    json += u'[';
    for (const qint64 rowid : rowids) {
        json += QString::number(rowid);
        json += u',';
    }
    if (json.size() > 1)
        json.back() = u']';
    else
        json += u']';
    return json;
}

// The schedule's columns of each open task among the rows, with its live reminders.
// Two statements whatever the number of tasks, the rowids handed over as one JSON array:
// a statement per task and another for its reminders took most of the pass at start-up.
QList<ScheduleTask> readScheduleTasks(Connection& c, const std::set<qint64>& rowids) {
    QList<ScheduleTask> out;
    if (rowids.empty())
        return out;
    const QString json = jsonArrayOf(rowids);
    auto q = c.select(QStringLiteral("SELECT rowid, id, title, due_date, due_time, snoozed_until FROM tasks "
                                     "WHERE rowid IN (SELECT value FROM json_each(?)) AND deleted_at IS NULL "
                                     "AND completed_at IS NULL ORDER BY rowid"),
                      json);
    QHash<QString, qsizetype> byId;
    byId.reserve(qsizetype(rowids.size()));
    while (q.step()) {
        out.append(ScheduleTask{
            q.int64(0),
            ReminderTask{q.text(1),
                         q.text(2),
                         optionalText(q, 3),
                         optionalText(q, 4),
                         {},
                         q.isNull(5) ? std::nullopt : std::optional(fromEpochSeconds(q.int64(5)))},
            {}});
        byId.insert(out.back().task.id, out.size() - 1);
    }
    if (out.isEmpty())
        return out;
    auto r = c.select(QStringLiteral("SELECT r.rowid, r.task_id, r.spec FROM reminders r JOIN tasks t ON "
                                     "t.id = r.task_id WHERE t.rowid IN (SELECT value FROM json_each(?)) AND "
                                     "r.deleted_at IS NULL ORDER BY r.rowid"),
                      json);
    while (r.step()) {
        const auto it = byId.constFind(r.text(1));
        if (it == byId.constEnd())
            continue;
        ScheduleTask& t = out[*it];
        t.reminders.append(r.int64(0));
        if (const auto spec = ReminderSpec::decode(r.text(2)))
            t.task.specs.append(*spec);
    }
    return out;
}

void collectRowids(Connection& c, const QString& sql, const QList<SqlValue>& args, std::set<qint64>& out) {
    auto q = c.prepare(sql);
    q.bindList(args);
    while (q.step())
        out.insert(q.int64(0));
}

} // namespace

QFuture<QList<ScheduleTask>> scheduleTasksInWindow(Repo& repo, const QDateTime& now,
                                                   const std::optional<QDateTime>& horizon,
                                                   std::optional<int> defaultMinutes) {
    // Every fire falls on the due date or before it, but for a default reminder set after the
    // due time. Before the due date by at most a day, or by the default reminder: such due
    // dates lie within a range of the due-date index; a day more on each side covers a local
    // time moved by a change of clocks. Reminders further ahead are few and found by their own.
    constexpr int kNearMinutes = 1440;
    const auto days = [](qint64 minutes) { return (minutes + 1439) / 1440; };
    const int automatic = defaultMinutes.value_or(0);
    const QString first = now.date().addDays(-1 - days(std::max(0, -automatic))).toString(Qt::ISODate);
    const qint64 after = now.toSecsSinceEpoch();
    if (!horizon) {
        // A due date fires only through a reminder row or, with the automatic reminder, a due
        // time. Whole scans: when much lies ahead, the due-date index costs a lookup a row.
        return repo.db.run([first, after, timed = defaultMinutes.has_value()](Connection& c) {
            std::set<qint64> rowids;
            collectRowids(
                c,
                QStringLiteral("SELECT rowid FROM tasks WHERE deleted_at IS NULL AND completed_at IS "
                               "NULL AND (snoozed_until > ? OR (? AND due_time IS NOT NULL AND "
                               "+due_date >= ?))"),
                {after, qint64(timed), first}, rowids);
            collectRowids(
                c,
                QStringLiteral("SELECT t.rowid FROM reminders r CROSS JOIN tasks t ON t.id = r.task_id "
                               "WHERE r.deleted_at IS NULL AND t.due_date >= ?"),
                {first}, rowids);
            return readScheduleTasks(c, rowids);
        });
    }
    const QString last = horizon->date()
                             .addDays(1 + std::max<qint64>(1, days(std::max(kNearMinutes, automatic))))
                             .toString(Qt::ISODate);
    return repo.db.run([first, last, after, before = horizon->toSecsSinceEpoch()](Connection& c) {
        std::set<qint64> rowids;
        collectRowids(c, QStringLiteral("SELECT rowid FROM tasks WHERE due_date >= ? AND due_date <= ?"),
                      {first, last}, rowids);
        collectRowids(c,
                      QStringLiteral("SELECT rowid FROM tasks WHERE snoozed_until > ? AND snoozed_until < ?"),
                      {after, before}, rowids);
        collectRowids(
            c,
            QStringLiteral("SELECT t.rowid FROM reminders r JOIN tasks t ON t.id = r.task_id WHERE "
                           "r.deleted_at IS NULL AND r.spec GLOB '[0-9]*m' AND CAST(substr(r.spec, 1, "
                           "length(r.spec) - 1) AS INTEGER) > ? AND t.due_date > ?"),
            {qint64(kNearMinutes), last}, rowids);
        return readScheduleTasks(c, rowids);
    });
}

QFuture<QList<ScheduleTask>> scheduleTasksOfRows(Repo& repo, const QSet<qint64>& taskRows,
                                                 const QSet<qint64>& reminderRows) {
    return repo.db.run([taskRows, reminderRows](Connection& c) {
        std::set<qint64> rowids(taskRows.begin(), taskRows.end());
        if (!reminderRows.isEmpty()) {
            auto q =
                c.select(QStringLiteral("SELECT t.rowid FROM reminders r JOIN tasks t ON t.id = r.task_id "
                                        "WHERE r.rowid IN (SELECT value FROM json_each(?))"),
                         jsonArrayOf(reminderRows));
            while (q.step())
                rowids.insert(q.int64(0));
        }
        return readScheduleTasks(c, rowids);
    });
}

void ScheduleChanges::merge(const ScheduleChanges& other) {
    if (everything)
        return;
    if (other.everything || tasks.size() + other.tasks.size() > kMaxRows ||
        reminders.size() + other.reminders.size() > kMaxRows) {
        *this = ScheduleChanges{true, {}, {}};
        return;
    }
    tasks.unite(other.tasks);
    reminders.unite(other.reminders);
}

Stream<ScheduleChanges> Repo::watchReminderChanges() {
    // What another connection committed is not reported row by row: its commit moves the
    // data version, and then everything counts as changed.
    auto seen = std::make_shared<std::optional<rows_detail::Versions>>();
    return db.worker().watchWrites(
        [seen](Connection& c, const RowChanges& written) {
            const rows_detail::Versions now = rows_detail::versions(c);
            ScheduleChanges out;
            out.everything = written.everything || !*seen || !(**seen == now);
            *seen = now;
            if (out.everything)
                return out;
            for (const auto& [table, rows] : written.tables) {
                QSet<qint64>& into = table == "tasks" ? out.tasks : out.reminders;
                into.unite(QSet<qint64>(rows.rowids.begin(), rows.rowids.end()));
            }
            return out;
        },
        QSet<QString>{QStringLiteral("tasks"), QStringLiteral("reminders")});
}

} // namespace kelvarin
