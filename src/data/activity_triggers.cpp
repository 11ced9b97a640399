/*
 * Builds the SQL text of the triggers that add rows to `activity` when tasks, projects and
 * completions change; nothing is executed here. Small helpers assemble each statement from shared
 * conditions and value expressions, and every trigger body comes from `detail::activityInsert`,
 * which fixes the order of the columns. The two column lists feed both the names and the
 * statements, so a column added there appears in both. A trigger written out by hand has to be
 * added to both functions, at the same place.
 */
#include "data/activity_triggers.h"

namespace kelvarin {

namespace {

// A missing `log` row makes the comparison NULL, which a WHEN clause treats as not true, so
// nothing is logged then.
const QString kLogOn = QStringLiteral("(SELECT value FROM sync_meta WHERE key = 'log') = '1'");
// Milliseconds since 1970: whole seconds times 1000, plus the digits after the point of the
// seconds. For '07.042', substr from position 4 gives '042', so 42 is added. SQLite keeps 'now'
// fixed within one step, so the two parts cannot fall into different seconds.
const QString kNowMs = QStringLiteral(
    "(CAST(strftime('%s', 'now') AS INTEGER) * 1000 + CAST(substr(strftime('%f', 'now'), 4) AS INTEGER))");
// Looked up each time a trigger fires, not when it is created; without a `device` row the column
// gets NULL.
const QString kDevice = QStringLiteral("(SELECT value FROM sync_meta WHERE key = 'device')");
// A due date or time written together with a completion record is a repeating task
// moving to its next occurrence, which the completion already logs.
const QString kCompletionGuard = QStringLiteral(
    " AND NOT EXISTS (SELECT 1 FROM completions c WHERE c.task_id = NEW.id AND abs(c.completed_at - "
    "NEW.updated_at) <= 2)");

// The order here is the order of the edit triggers in both public functions. Each entry is pasted
// into SQL unquoted and also becomes part of a trigger name, so it must be a plain column name of
// `tasks`.
const QStringList kEditedColumns = {
    QStringLiteral("title"),    QStringLiteral("description"), QStringLiteral("priority"),
    QStringLiteral("due_date"), QStringLiteral("due_time"),    QStringLiteral("recurrence"),
    QStringLiteral("deadline"),
};
const QStringList kMovedColumns = {QStringLiteral("project_id"), QStringLiteral("section_id"),
                                   QStringLiteral("parent_id")};

// Limits a logged value to its first 500 characters. NULL passes through both the cast and substr,
// so a cleared field is still logged as NULL and not as empty text.
QString cut(const QString& expr) {
    return QStringLiteral("substr(CAST(") + expr + QStringLiteral(" AS TEXT), 1, 500)");
}

// Head, WHEN clause and body on three lines.
QString threeLines(const QString& head, const QString& condition, const QString& insert) {
    // `condition` follows the log switch directly, so it must be empty or begin with " AND ".
    return QStringLiteral("CREATE TRIGGER ") + head + u'\n' + QStringLiteral("WHEN ") + kLogOn + condition +
           u'\n' + QStringLiteral("BEGIN ") + insert + QStringLiteral(" END");
}

// Reads the NEW row of `tasks`, so it fits insert and update triggers on that table only. Deleting
// works too, because it is logged from an update of `deleted_at`.
QString taskInsert(const char* event) {
    return detail::activityInsert(QString::fromLatin1(event), QStringLiteral("task"),
                                  QStringLiteral("NEW.id"), QStringLiteral("NEW.project_id"),
                                  QStringLiteral("NEW.title"));
}

// A project is its own project, so its id fills both id columns. `field`, `oldV` and `newV` are
// SQL expressions: a literal field name must come with its own quotes, as in 'name'.
QString projectInsert(const char* event, const QString& field = QStringLiteral("NULL"),
                      const QString& oldV = QStringLiteral("NULL"),
                      const QString& newV = QStringLiteral("NULL")) {
    return detail::activityInsert(QString::fromLatin1(event), QStringLiteral("project"),
                                  QStringLiteral("NEW.id"), QStringLiteral("NEW.id"),
                                  QStringLiteral("NEW.name"), field, oldV, newV);
}

// One trigger for one column of `tasks`; `kind` is both part of the name and the logged event.
// "edit" with "title" gives act_task_edit_title, which logs event 'edit' and field 'title' with
// both values.
QString generated(const QString& kind, const QString& column, bool cutValues, bool guard) {
    const QString oldV = cutValues ? cut(QStringLiteral("OLD.") + column) : QStringLiteral("OLD.") + column;
    const QString newV = cutValues ? cut(QStringLiteral("NEW.") + column) : QStringLiteral("NEW.") + column;
    // UPDATE OF fires whenever the column is named in SET, even if its value stays the same, hence
    // the comparison. IS NOT also treats NULL as a value: with <>, setting a first due date or
    // clearing one would go unlogged.
    return QStringLiteral("CREATE TRIGGER act_task_") + kind + u'_' + column +
           QStringLiteral(" AFTER UPDATE OF ") + column + QStringLiteral(" ON tasks") + u'\n' +
           QStringLiteral("WHEN ") + kLogOn + QStringLiteral(" AND NEW.") + column +
           QStringLiteral(" IS NOT OLD.") + column + (guard ? kCompletionGuard : QString()) + u'\n' +
           QStringLiteral("BEGIN ") +
           detail::activityInsert(kind, QStringLiteral("task"), QStringLiteral("NEW.id"),
                                  QStringLiteral("NEW.project_id"), QStringLiteral("NEW.title"),
                                  u'\'' + column + u'\'', oldV, newV) +
           QStringLiteral(" END");
}

} // namespace

// Event and entity type are wrapped in quotes without escaping, so they must be plain words
// holding no quote.
QString detail::activityInsert(const QString& event, const QString& entityType, const QString& entityId,
                               const QString& projectId, const QString& title, const QString& field,
                               const QString& oldV, const QString& newV) {
    // These eleven values must stand in the order of the column list below, since they are matched
    // by position alone. The id is 16 random bytes written as 32 lowercase hex digits.
    const QStringList values = {
        QStringLiteral("lower(hex(randomblob(16)))"),
        u'\'' + event + u'\'',
        u'\'' + entityType + u'\'',
        entityId,
        projectId,
        title,
        field,
        oldV,
        newV,
        kNowMs,
        kDevice,
    };
    return QStringLiteral("INSERT INTO activity(id, event, entity_type, entity_id, project_id, title, field, "
                          "old_value, new_value, at_ms, device) VALUES (") +
           values.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// Six fixed task triggers, seven edits, three moves and five project triggers make the 21.
QStringList activityTriggerNames() {
    QStringList names = {
        QStringLiteral("act_task_add"),        QStringLiteral("act_task_complete"),
        QStringLiteral("act_task_uncomplete"), QStringLiteral("act_completion_add"),
        QStringLiteral("act_task_delete"),     QStringLiteral("act_task_restore"),
    };
    for (const QString& c : kEditedColumns)
        names << QStringLiteral("act_task_edit_") + c;
    for (const QString& c : kMovedColumns)
        names << QStringLiteral("act_task_move_") + c;
    names << QStringLiteral("act_project_add") << QStringLiteral("act_project_name")
          << QStringLiteral("act_project_archived") << QStringLiteral("act_project_delete")
          << QStringLiteral("act_project_restore");
    return names;
}

QStringList activityTriggerStatements() {
    QStringList s;
    s << QStringLiteral("CREATE TRIGGER act_task_add AFTER INSERT ON tasks WHEN ") + kLogOn +
             QStringLiteral(" BEGIN ") + taskInsert("add") + QStringLiteral(" END");
    // Logs only the step from open to completed. A completion record within 2 of the new
    // `completed_at` silences it, since act_completion_add logs that completion: times 100 and 102
    // count as one, 100 and 103 do not. The record must already be there when the task is updated,
    // or both triggers log.
    s << threeLines(
        QStringLiteral("act_task_complete AFTER UPDATE OF completed_at ON tasks"),
        QStringLiteral(" AND OLD.completed_at IS NULL AND NEW.completed_at IS NOT NULL AND NOT EXISTS "
                       "(SELECT 1 FROM completions c WHERE c.task_id = NEW.id AND "
                       "abs(c.completed_at - NEW.completed_at) <= 2)"),
        taskInsert("complete"));
    s << threeLines(QStringLiteral("act_task_uncomplete AFTER UPDATE OF completed_at ON tasks"),
                    QStringLiteral(" AND OLD.completed_at IS NOT NULL AND NEW.completed_at IS NULL"),
                    taskInsert("uncomplete"));
    // The NEW row here is a completion, so title and project are fetched from its task. If the
    // task is not there, the title becomes empty text and the project NULL.
    s << QStringLiteral("CREATE TRIGGER act_completion_add AFTER INSERT ON completions WHEN ") + kLogOn +
             u'\n' + QStringLiteral("BEGIN ") +
             detail::activityInsert(
                 QStringLiteral("complete"), QStringLiteral("task"), QStringLiteral("NEW.task_id"),
                 QStringLiteral("(SELECT project_id FROM tasks WHERE id = NEW.task_id)"),
                 QStringLiteral("COALESCE((SELECT title FROM tasks WHERE id = NEW.task_id), '')")) +
             QStringLiteral(" END");
    // Only the step from NULL to a time counts, so changing the time of an already deleted task
    // logs nothing.
    s << threeLines(QStringLiteral("act_task_delete AFTER UPDATE OF deleted_at ON tasks"),
                    QStringLiteral(" AND OLD.deleted_at IS NULL AND NEW.deleted_at IS NOT NULL"),
                    taskInsert("delete"));
    s << threeLines(QStringLiteral("act_task_restore AFTER UPDATE OF deleted_at ON tasks"),
                    QStringLiteral(" AND OLD.deleted_at IS NOT NULL AND NEW.deleted_at IS NULL"),
                    taskInsert("restore"));
    for (const QString& c : kEditedColumns) {
        // Only these two columns change when a repeating task moves on, so only they carry the
        // completion guard.
        const bool guard = c == QStringLiteral("due_date") || c == QStringLiteral("due_time");
        s << generated(QStringLiteral("edit"), c, true, guard);
    }
    // Moves log the raw old and new ids, without the cast and length limit of the edits.
    for (const QString& c : kMovedColumns)
        s << generated(QStringLiteral("move"), c, false, false);
    // The project with id 'inbox' is left out, so creating it adds no entry to the log.
    s << QStringLiteral("CREATE TRIGGER act_project_add AFTER INSERT ON projects WHEN ") + kLogOn +
             QStringLiteral(" AND NEW.id <> 'inbox' BEGIN ") + projectInsert("add") + QStringLiteral(" END");
    s << threeLines(QStringLiteral("act_project_name AFTER UPDATE OF name ON projects"),
                    QStringLiteral(" AND NEW.name IS NOT OLD.name"),
                    projectInsert("edit", QStringLiteral("'name'"), QStringLiteral("OLD.name"),
                                  QStringLiteral("NEW.name")));
    // Here `cut` serves for its cast: the flag is logged as text, like the other values.
    s << threeLines(QStringLiteral("act_project_archived AFTER UPDATE OF is_archived ON projects"),
                    QStringLiteral(" AND NEW.is_archived IS NOT OLD.is_archived"),
                    projectInsert("edit", QStringLiteral("'is_archived'"),
                                  cut(QStringLiteral("OLD.is_archived")),
                                  cut(QStringLiteral("NEW.is_archived"))));
    s << threeLines(QStringLiteral("act_project_delete AFTER UPDATE OF deleted_at ON projects"),
                    QStringLiteral(" AND OLD.deleted_at IS NULL AND NEW.deleted_at IS NOT NULL"),
                    projectInsert("delete"));
    s << threeLines(QStringLiteral("act_project_restore AFTER UPDATE OF deleted_at ON projects"),
                    QStringLiteral(" AND OLD.deleted_at IS NOT NULL AND NEW.deleted_at IS NULL"),
                    projectInsert("restore"));
    return s;
}

} // namespace kelvarin
