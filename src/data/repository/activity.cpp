/*
 * Reads the activity log as a live list, tells whether an entry can still be undone, and undoes
 * it. canUndo compares the entry with the task or project as it stands now; undo repeats that
 * check and then picks the reverse change by entity type and event. The reversal goes mostly
 * through the ordinary repo_detail writes, and the log entry itself is left alone. The undo
 * helpers rely on canUndo having refused the events and fields they do not handle.
 */
#include "core/rule_exception.h"
#include "data/repository/internal.h"

#include "core/clock.h"
#include "core/recurrence.h"
#include "core/reminder.h"
#include "core/text.h"
#include "data/repository/settings.h"

#include <QUuid>

#include <algorithm>

namespace kelvarin {

namespace {

// The columns whose edits can be undone. Each needs a branch in both taskField and undoEdit:
// without the second, the undo would pass canUndo and set nothing.
const QStringList kEditFields = {
    QStringLiteral("title"),    QStringLiteral("description"), QStringLiteral("priority"),
    QStringLiteral("due_date"), QStringLiteral("due_time"),    QStringLiteral("recurrence"),
    QStringLiteral("deadline"),
};
// The same for moves. undoMove takes whatever is neither project_id nor section_id as parent_id,
// so a new column needs its own branch there.
const QStringList kMoveFields = {QStringLiteral("project_id"), QStringLiteral("section_id"),
                                 QStringLiteral("parent_id")};

// The current value of a task column as the log writes it.
std::optional<QString> taskField(const Task& t, const QString& field) {
    if (field == QStringLiteral("title"))
        return t.title;
    if (field == QStringLiteral("description"))
        return t.description;
    // The log holds values as text, so the number is turned into decimal text to compare equal.
    if (field == QStringLiteral("priority"))
        return QString::number(t.priority);
    if (field == QStringLiteral("due_date"))
        return t.dueDate;
    if (field == QStringLiteral("due_time"))
        return t.dueTime;
    if (field == QStringLiteral("recurrence"))
        return t.recurrence;
    if (field == QStringLiteral("deadline"))
        return t.deadline;
    if (field == QStringLiteral("project_id"))
        return t.projectId;
    if (field == QStringLiteral("section_id"))
        return t.sectionId;
    if (field == QStringLiteral("parent_id"))
        return t.parentId;
    // An unknown column looks the same as an empty one here, which is why canUndo checks the field
    // lists before it compares.
    return std::nullopt;
}

bool hasCompletion(Connection& c, const QString& taskId) {
    auto q = c.select(QStringLiteral("SELECT 1 FROM completions WHERE task_id = ? LIMIT 1"), taskId);
    return q.step();
}

// An entry can be undone only while the row still shows what the entry left. After a title goes
// from A to B and then to C, the first edit is refused, since the title no longer reads B; once
// the second is undone, it is allowed again.
bool canUndo(Connection& c, const ActivityEntry& e) {
    // Whatever is not a task is looked up as a project, and of its events only a delete and a
    // rename can be undone.
    if (e.entityType != QStringLiteral("task")) {
        const auto p = repo_detail::getProject(c, e.entityId);
        if (!p)
            return false;
        if (e.event == QStringLiteral("delete"))
            return p->deletedAt.has_value();
        if (e.event == QStringLiteral("edit") && e.field == QStringLiteral("name"))
            return e.newValue == p->name;
        return false;
    }
    const auto t = repo_detail::getTask(c, e.entityId);
    if (!t)
        return false;
    const bool trashed = t->deletedAt.has_value();
    const bool completed = t->completedAt.has_value();
    const QString& ev = e.event;
    // Both left the task out of the trash, and undoing either puts it there, so it must not be
    // there already.
    if (ev == QStringLiteral("add") || ev == QStringLiteral("restore"))
        return !trashed;
    if (ev == QStringLiteral("delete"))
        return trashed;
    // A repeating task moves to its next date instead of staying completed, so completedAt is
    // empty and a row in completions shows that there is a step to take back.
    if (ev == QStringLiteral("complete"))
        return completed || (!trashed && t->recurrence && hasCompletion(c, t->id));
    if (ev == QStringLiteral("uncomplete"))
        return !completed && !trashed;
    // An absent old or new value is a real one: a due date that was cleared matches while the
    // column is still null.
    if (ev == QStringLiteral("edit"))
        return e.field && kEditFields.contains(*e.field) && taskField(*t, *e.field) == e.newValue;
    // A move of a column the log never writes would be "undone" by doing nothing.
    if (ev == QStringLiteral("move"))
        return !trashed && e.field && kMoveFields.contains(*e.field) && taskField(*t, *e.field) == e.newValue;
    return false;
}

// A repeating task that advanced goes back to the occurrence its newest completion had.
void unadvance(Connection& c, const QString& id) {
    c.transaction([&] {
        // The newest completion is the last step the task took; its row keeps the due date and
        // time from before that step.
        auto q = c.select(
            QStringLiteral("SELECT * FROM completions WHERE task_id = ? ORDER BY completed_at DESC LIMIT 1"),
            id);
        const auto newest = readRow<Completion>(q);
        if (!newest)
            return;
        // A daily task due Monday that was ticked off now stands at Tuesday: this puts Monday and
        // its time back.
        c.execute(QStringLiteral("UPDATE tasks SET due_date = ?, due_time = ?, updated_at = ? WHERE id = ?"),
                  newest->dueDate, newest->dueTime, Clock::now(), id);
        // The row has to go as well, or the next undo would find it again and restore the same
        // date instead of the one before.
        c.execute(QStringLiteral("DELETE FROM completions WHERE id = ?"), newest->id);
    });
}

// Only a delete or a rename gets here past canUndo, so everything but a delete is handled as a
// rename.
void undoProject(Connection& c, const ActivityEntry& e) {
    if (e.event == QStringLiteral("delete")) {
        repo_detail::restoreProject(c, e.entityId);
        return;
    }
    ProjectEdit rename;
    rename.name = e.oldValue.value_or(QString());
    repo_detail::updateProject(c, e.entityId, rename);
}

// Sets just the one logged field, so later changes to the task's other fields stay. An absent
// title or description becomes empty text, while dates and the recurrence are handed on as they
// were logged.
void undoEdit(Connection& c, const QString& id, const QString& field, const std::optional<QString>& old) {
    TaskEdit edit;
    if (field == QStringLiteral("title"))
        edit.title = old.value_or(QString());
    else if (field == QStringLiteral("description"))
        edit.description = old.value_or(QString());
    else if (field == QStringLiteral("priority")) {
        // Keeps the priority within 1 to 4: "0" becomes 1, "9" becomes 4, and a missing or
        // unreadable value becomes 4.
        const auto p = settings::parseDecimal(old);
        edit.priority = p ? int(std::clamp<qint64>(*p, 1, 4)) : 4;
    } else if (field == QStringLiteral("due_date"))
        edit.dueDate = old;
    else if (field == QStringLiteral("due_time"))
        edit.dueTime = old;
    else if (field == QStringLiteral("recurrence"))
        edit.recurrence = old;
    else if (field == QStringLiteral("deadline"))
        edit.deadline = old;
    c.transaction([&] { repo_detail::updateTask(c, id, edit); });
}

void undoMove(Connection& c, const QString& id, const QString& field, const std::optional<QString>& old) {
    c.transaction([&] {
        // Read again inside the transaction, because a move of one column has to hand moveTask the
        // task's present values for the others.
        const auto task = repo_detail::getTask(c, id);
        if (!task)
            return;
        // Undoing a project move returns the task to the old project without a section or parent,
        // or to the inbox when no project was logged. Undoing a section move keeps project and
        // parent. Going back under an old parent passes no section, while going back to no parent
        // keeps the present one.
        if (field == QStringLiteral("project_id"))
            repo_detail::moveTask(c, id, old.value_or(QStringLiteral("inbox")), std::nullopt, std::nullopt);
        else if (field == QStringLiteral("section_id"))
            repo_detail::moveTask(c, id, task->projectId, old, task->parentId);
        else if (!old)
            repo_detail::moveTask(c, id, task->projectId, task->sectionId, std::nullopt);
        else
            repo_detail::moveTask(c, id, task->projectId, std::nullopt, old);
    });
}

// Checks again in the same job as the change, since an earlier answer from canUndo may be out of
// date by now.
void undo(Connection& c, const ActivityEntry& e) {
    if (!canUndo(c, e))
        throw RuleException(QStringLiteral("That can no longer be undone"));
    if (e.entityType != QStringLiteral("task")) {
        undoProject(c, e);
        return;
    }
    const QString& id = e.entityId;
    const QString& ev = e.event;
    if (ev == QStringLiteral("add") || ev == QStringLiteral("restore")) {
        c.transaction([&] { (void)repo_detail::deleteTask(c, id); });
    } else if (ev == QStringLiteral("delete")) {
        repo_detail::requireEditTask(c, id);
        repo_detail::restoreTasks(c, {id});
    } else if (ev == QStringLiteral("uncomplete")) {
        (void)repo_detail::completeTask(c, id, false);
    } else if (ev == QStringLiteral("complete")) {
        // canUndo has just found this task, so it is not tested for null. A completedAt means an
        // ordinary completion to reopen; without one the task repeats and steps back.
        if (repo_detail::getTask(c, id)->completedAt)
            repo_detail::reopenTask(c, id);
        else
            unadvance(c, id);
    } else if (ev == QStringLiteral("edit")) {
        // canUndo refuses an edit or a move without a field, so it can be dereferenced here and
        // below.
        undoEdit(c, id, *e.field, e.oldValue);
    } else if (ev == QStringLiteral("move")) {
        undoMove(c, id, *e.field, e.oldValue);
    }
}

} // namespace

// Builds the WHERE clause from the filters given; an absent or empty set of events means all
// events. The arguments are added in the order of their question marks: project, events, limit.
Stream<QList<ActivityEntry>> Repo::watchActivity(const std::optional<QSet<QString>>& events, int limit,
                                                 const std::optional<QString>& projectId) {
    QStringList where;
    QList<SqlValue> args;
    if (projectId) {
        where << QStringLiteral("project_id = ?");
        args << sqlValue(*projectId);
    }
    if (events && !events->isEmpty()) {
        QStringList marks;
        // A QSet has no fixed order; sorting gives the same arguments for the same set each time.
        QStringList sorted(events->begin(), events->end());
        sorted.sort();
        for (const QString& ev : sorted) {
            marks << QStringLiteral("?");
            args << sqlValue(ev);
        }
        where << QStringLiteral("event IN (") + marks.join(QStringLiteral(", ")) + u')';
    }
    // The limit's mark stands last in the statement. SQLite takes a negative limit as no limit.
    args << sqlValue(qint64(limit));
    // Entries of the same millisecond are ordered by rowid, so their order does not change between
    // reads.
    const QString sql =
        QStringLiteral("SELECT * FROM activity") +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
        QStringLiteral(" ORDER BY at_ms DESC, rowid DESC LIMIT ?");
    // Triggers fill the log, and a write announces only the tables it names: the log follows
    // the tables whose writes log rows as well.
    static const QSet<QString> logged = {QStringLiteral("activity"), QStringLiteral("tasks"),
                                         QStringLiteral("completions"), QStringLiteral("projects")};
    // The text and arguments are captured by value, because the read runs again after later
    // writes, when this call has long returned.
    return db.watch(
        [sql, args](Connection& c) {
            auto q = c.prepare(sql);
            q.bindList(args);
            return readRows<ActivityEntry>(q);
        },
        logged);
}

QFuture<bool> Repo::canUndo(const ActivityEntry& entry) {
    // The qualified name reaches the free function, which the member of the same name hides here.
    return db.run([entry](Connection& c) { return kelvarin::canUndo(c, entry); });
}

// Answers for a whole list in one job instead of one for each entry; the result at an index
// belongs to the entry at that index.
QFuture<QList<bool>> Repo::canUndo(const QList<ActivityEntry>& entries) {
    return db.run([entries](Connection& c) {
        QList<bool> out;
        out.reserve(entries.size());
        for (const ActivityEntry& e : entries)
            out.append(kelvarin::canUndo(c, e));
        return out;
    });
}

QFuture<void> Repo::undoActivity(const ActivityEntry& entry) {
    return db.run([entry](Connection& c) { undo(c, entry); });
}

} // namespace kelvarin
