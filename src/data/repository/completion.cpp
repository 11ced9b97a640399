/*
 * Closes, advances, reopens and skips tasks, and reverses what a completion or a skip did.
 * Completing writes a completion record first, then either moves a repeating task to its next due
 * date through advance or marks a plain one done. The CompletionOutcome handed back carries what
 * undoCompletion works from: the ids closed or reopened, the former due date and time, and the
 * record's id. Most Repo methods here just run these functions in a closure on the database
 * worker.
 */
#include "core/recurrence_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/recurrence.h"

#include <QUuid>

namespace kelvarin {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Null for a task without a rule or due date; a rule the parser refuses counts as none.
std::optional<Recurrence> recurrenceOf(const Task& task, const QDateTime& now) {
    if (!task.recurrence || !task.dueDate)
        return std::nullopt;
    try {
        return parseRecurrence(*task.recurrence, now);
    } catch (const RecurrenceException&) {
        // completeTask then closes the task like a plain one and skipOccurrence changes nothing,
        // so an unreadable rule does not block completing.
        return std::nullopt;
    }
}

std::optional<NextDue> nextDue(const Task& task, const QDateTime& now) {
    const auto rule = recurrenceOf(task, now);
    if (!rule)
        return std::nullopt;
    return nextDueAfterCompletion(now, *task.dueDate, task.dueTime, *rule);
}

// Moves a repeating task on to `next` and keeps it open; its finished sub-tasks open again for the
// new round. Both callers run it inside their transaction, so the sub-tasks and the date change
// together. A skip passes no completionId, as no record belongs to it.
CompletionOutcome advance(Connection& c, const Task& task, const NextDue& next,
                          const std::optional<QString>& completionId = std::nullopt) {
    const QDateTime now = Clock::now();
    CompletionOutcome out;
    for (const Task& d : repo_detail::descendants(c, task.id)) {
        // descendants also returns trashed and still open tasks; neither is touched, and
        // reopenedIds lists just the ones changed here.
        if (!d.completedAt || d.deletedAt)
            continue;
        c.execute(QStringLiteral("UPDATE tasks SET completed_at = NULL, updated_at = ? WHERE id = ?"), now,
                  d.id);
        out.reopenedIds.append(d.id);
    }
    c.execute(
        QStringLiteral("UPDATE tasks SET due_date = ?, due_time = ?, snoozed_until = NULL, updated_at = ? "
                       "WHERE id = ?"),
        next.dueDate, next.dueTime, now, task.id);
    // A set advancedTaskId is what makes undoCompletion put back the due date and time instead of
    // clearing completed_at.
    out.advancedTaskId = task.id;
    out.previousDueDate = task.dueDate;
    out.previousDueTime = task.dueTime;
    out.completionId = completionId;
    out.nextDueDate = next.dueDate;
    return out;
}

} // namespace

namespace repo_detail {

CompletionOutcome completeTask(Connection& c, const QString& id, bool withSubtasks) {
    requireEditTask(c, id);
    return c.transaction([&] {
        const QDateTime now = Clock::now();
        const auto task = getTask(c, id);
        // A missing or already finished task gives an empty outcome and no second record; undoing
        // such an outcome changes nothing.
        if (!task || task->completedAt)
            return CompletionOutcome{};
        // The record goes first: the activity log tells a completion from an edit by it.
        const QString completionId = newId();
        CompletionsCompanion record = CompletionsCompanion::insert(completionId, id, now);
        record.dueDate = task->dueDate;
        record.dueTime = task->dueTime;
        insertRow(c, record);

        // A repeating task stops here: withSubtasks has no effect on it, and it stays open. One
        // due Monday whose next date is Tuesday gets a record with Monday and is then due Tuesday.
        if (const auto next = nextDue(*task, now))
            return advance(c, *task, *next, completionId);

        CompletionOutcome out;
        out.completionId = completionId;
        QList<Task> rows{*task};
        if (withSubtasks)
            rows.append(descendants(c, id));
        for (const Task& t : rows) {
            // A sub-task finished earlier keeps its own completion time and stays out of
            // completedIds, so undo leaves it done.
            if (t.completedAt)
                continue;
            c.execute(QStringLiteral("UPDATE tasks SET completed_at = ?, updated_at = ? WHERE id = ?"), now,
                      now, t.id);
            out.completedIds.append(t.id);
        }
        return out;
    });
}

void undoCompletion(Connection& c, const CompletionOutcome& o) {
    // Undo writes tasks like any edit: a viewer may not.
    for (const QString& id : o.completedIds)
        requireEditTask(c, id);
    if (o.advancedTaskId)
        requireEditTask(c, *o.advancedTaskId);
    c.transaction([&] {
        const QDateTime now = Clock::now();
        if (!o.advancedTaskId) {
            for (const QString& id : o.completedIds)
                c.execute(QStringLiteral("UPDATE tasks SET completed_at = NULL, updated_at = ? WHERE id = ?"),
                          now, id);
        } else {
            c.execute(
                QStringLiteral("UPDATE tasks SET due_date = ?, due_time = ?, updated_at = ? WHERE id = ?"),
                o.previousDueDate, o.previousDueTime, now, *o.advancedTaskId);
            for (const QString& id : o.reopenedIds)
                c.execute(QStringLiteral("UPDATE tasks SET completed_at = ?, updated_at = ? WHERE id = ?"),
                          now, now, id);
        }
        if (o.completionId)
            c.execute(QStringLiteral("DELETE FROM completions WHERE id = ?"), *o.completionId);
    });
}

void reopenTask(Connection& c, const QString& id) {
    c.transaction([&] {
        c.execute(QStringLiteral("UPDATE tasks SET completed_at = NULL, updated_at = ? WHERE id = ?"),
                  Clock::now(), id);
        std::optional<QString> newest;
        {
            // The inner block ends the query before the DELETE on the same table runs.
            auto q = c.select(
                QStringLiteral(
                    "SELECT id FROM completions WHERE task_id = ? ORDER BY completed_at DESC LIMIT 1"),
                id);
            if (q.step())
                newest = q.text(0);
        }
        // A task closed through setCompleted alone has no record. For a repeating task completed
        // several times, the older records stay.
        if (newest)
            c.execute(QStringLiteral("DELETE FROM completions WHERE id = ?"), *newest);
    });
}

void markCompleted(Connection& c, const QString& id) {
    const QDateTime now = Clock::now();
    c.execute(QStringLiteral("UPDATE tasks SET completed_at = ?, updated_at = ? WHERE id = ?"), now, now, id);
}

QList<QString> setCompleted(Connection& c, const QString& id) {
    requireEditTask(c, id);
    return c.transaction([&] {
        QList<QString> done;
        const auto task = getTask(c, id);
        // The repeat rule is not looked at: a repeating task is marked done here rather than moved
        // on.
        if (!task || task->completedAt)
            return done;
        markCompleted(c, id);
        done.append(id);
        return done;
    });
}

} // namespace repo_detail

QFuture<CompletionOutcome> Repo::completeTask(const QString& id, bool withSubtasks) {
    return db.run(
        [id, withSubtasks](Connection& c) { return repo_detail::completeTask(c, id, withSubtasks); });
}

QFuture<void> Repo::undoCompletion(const CompletionOutcome& outcome) {
    return db.run([outcome](Connection& c) { repo_detail::undoCompletion(c, outcome); });
}

QFuture<void> Repo::reopenTask(const QString& id) {
    return db.run([id](Connection& c) { repo_detail::reopenTask(c, id); });
}

QFuture<std::optional<CompletionOutcome>> Repo::skipOccurrence(const QString& id) {
    return db.run([id](Connection& c) {
        repo_detail::requireEditTask(c, id);
        return c.transaction([&]() -> std::optional<CompletionOutcome> {
            const auto task = repo_detail::getTask(c, id);
            if (!task)
                return std::nullopt;
            const auto next = nextDue(*task, Clock::now());
            // Without a next date nothing is written and the caller gets null; a skip that worked
            // returns an outcome for undoCompletion.
            if (!next)
                return std::nullopt;
            return advance(c, *task, *next);
        });
    });
}

QFuture<void> Repo::stopRecurrence(const QString& id) {
    TaskEdit edit;
    edit.recurrence = std::nullopt;
    return updateTask(id, edit);
}

QFuture<QList<QString>> Repo::setCompleted(const QString& id) {
    return db.run([id](Connection& c) { return repo_detail::setCompleted(c, id); });
}

QFuture<QList<Task>> Repo::openDescendants(const QString& id) {
    return db.run([id](Connection& c) {
        QList<Task> open;
        for (Task& t : repo_detail::descendants(c, id)) {
            // The filter comes after the walk, so an open task below a finished or trashed one is
            // still listed.
            if (!t.completedAt && !t.deletedAt)
                open.append(std::move(t));
        }
        return open;
    });
}

} // namespace kelvarin
