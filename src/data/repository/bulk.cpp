/*
 * Duplicates a task with its sub-tree and applies one action to a list of tasks. The list actions
 * come in two kinds. Completing and deleting go task by task, and a refusal part-way reports what
 * was already done through a BulkRefusal. Labelling, moving and setting the priority run in a
 * single transaction, so one refusal undoes the whole list. The rules for a single task stay in
 * repo_detail, which each of these calls.
 */
#include "core/rule_exception.h"
#include "data/repository/bulk_refusal.h"
#include "data/repository/internal.h"

#include <QSet>

namespace kelvarin {

namespace {

// Copies the task and its live sub-tree below `parent` (or beside the source when none is
// given); gives the copy's id. `seen` ends a loop of parent links brought in by sync.
QString copyTask(Connection& c, const Task& source, const std::optional<QString>& parent,
                 const std::optional<QString>& me, QSet<QString>& seen, repo_detail::SiblingOrders& orders) {
    // Marked before the children are read. If A lies under B and B under A, copying A copies B,
    // which then finds A in `seen` and stops.
    seen.insert(source.id);
    NewTask args;
    {
        auto q = c.select(QStringLiteral("SELECT label_id FROM task_labels WHERE task_id = ? ORDER BY rowid"),
                          source.id);
        while (q.step())
            args.labelIds.append(q.text(0));
    }
    {
        auto q = c.select(
            QStringLiteral("SELECT spec FROM reminders WHERE task_id = ? AND deleted_at IS NULL"), source.id);
        while (q.step()) {
            // A reminder whose spec does not decode is left out; the rest of the task is still
            // copied.
            if (const auto spec = ReminderSpec::decode(q.text(0)))
                args.reminders.append(*spec);
        }
    }
    args.projectId = source.projectId;
    args.sectionId = source.sectionId;
    // `parent` is empty only for the task the user picked, whose copy stays beside it. Deeper
    // calls pass the id of the new parent, or the copied children would hang under the original.
    args.parentId = parent ? parent : source.parentId;
    args.priority = int(source.priority);
    args.description = source.description;
    args.dueDate = source.dueDate;
    args.dueTime = source.dueTime;
    args.recurrence = source.recurrence;
    args.deadline = source.deadline;
    if (source.durationMinutes)
        args.durationMinutes = int(*source.durationMinutes);
    // Completion and comments are not handed over. The new id is needed at once, as the parent of
    // the copied children.
    const QString id = repo_detail::addTask(c, source.title, args, me, &orders);

    // The children are read into a list before any of them is copied, so the new rows cannot turn
    // up in this walk. They are added in the order of the originals.
    const QList<Task> children = selectRows<Task>(
        c,
        QStringLiteral("SELECT * FROM tasks WHERE parent_id = ? AND deleted_at IS NULL ORDER BY sort_order"),
        source.id);
    for (const Task& child : children) {
        if (!seen.contains(child.id))
            copyTask(c, child, id, me, seen, orders);
    }
    return id;
}

} // namespace

QFuture<QString> Repo::duplicateTask(const QString& id) {
    return db.run([id, me = me](Connection& c) {
        const auto source = repo_detail::getTask(c, id);
        if (!source)
            throw RuleException(QStringLiteral("Task not found"));
        // One transaction for the whole sub-tree, so a failure deep down leaves no half copy.
        // `seen` and `orders` are fresh for each duplication.
        return c.transaction([&] {
            QSet<QString> seen;
            repo_detail::SiblingOrders orders;
            return copyTask(c, *source, std::nullopt, me, seen, orders);
        });
    });
}

// Completing, undoing and trashing commit task by task, as the single-task operations do:
// a refusal part-way ends the walk and leaves the tasks before it done. The refusal then
// carries what they did, or the caller could not undo it.

QFuture<QList<CompletionOutcome>> Repo::bulkComplete(const QList<QString>& ids) {
    return db.run([ids](Connection& c) {
        QList<CompletionOutcome> outcomes;
        for (const QString& id : ids) {
            try {
                outcomes.append(repo_detail::completeTask(c, id, false));
            } catch (const RuleException& refusal) {
                // With nothing done there is nothing to undo, so the plain refusal goes on. If the
                // third of five tasks refuses, the caller gets the outcomes of two, and the last
                // two are never tried.
                if (outcomes.isEmpty())
                    throw;
                throw CompletionRefusal(refusal, outcomes);
            }
        }
        return outcomes;
    });
}

QFuture<void> Repo::bulkUndoComplete(const QList<CompletionOutcome>& outcomes) {
    return db.run([outcomes](Connection& c) {
        // Takes the outcomes in the order given; if one throws, those after it are not undone.
        for (const CompletionOutcome& o : outcomes)
            repo_detail::undoCompletion(c, o);
    });
}

QFuture<QList<QString>> Repo::bulkDelete(const QList<QString>& ids) {
    return db.run([ids](Connection& c) {
        QList<QString> trashed;
        for (const QString& id : ids) {
            try {
                // The transaction covers one task and lies inside the try: a refusing task is
                // rolled back alone, and those trashed earlier stay trashed.
                trashed.append(c.transaction([&] { return repo_detail::deleteTask(c, id); }));
            } catch (const RuleException& refusal) {
                if (trashed.isEmpty())
                    throw;
                throw DeletionRefusal(refusal, trashed);
            }
        }
        return trashed;
    });
}

QFuture<void> Repo::bulkAddLabel(const QList<QString>& ids, const QString& labelId) {
    return db.transaction([ids, labelId](Connection& c) {
        for (const QString& id : ids) {
            repo_detail::requireEditTask(c, id);
            // OR IGNORE lets a task that already has the label pass, instead of failing the whole
            // list.
            c.execute(QStringLiteral("INSERT OR IGNORE INTO task_labels (task_id, label_id) VALUES (?, ?)"),
                      id, labelId);
        }
    });
}

QFuture<void> Repo::bulkMoveToProject(const QList<QString>& ids, const QString& projectId) {
    return db.transaction([ids, projectId](Connection& c) {
        // One object is passed through all the moves, so it must live as long as the loop.
        repo_detail::SiblingOrders orders;
        for (const QString& id : ids)
            repo_detail::moveTask(c, id, projectId, std::nullopt, std::nullopt, &orders);
    });
}

QFuture<void> Repo::bulkSetPriority(const QList<QString>& ids, int priority) {
    return db.transaction([ids, priority](Connection& c) {
        // Only the priority is set on the edit, and the same edit is reused for each task.
        TaskEdit edit;
        edit.priority = priority;
        for (const QString& id : ids)
            repo_detail::updateTask(c, id, edit);
    });
}

} // namespace kelvarin
