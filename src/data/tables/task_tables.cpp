/*
 * Binds the four task row types to their SQL tables and builds their insert records. Only the Task
 * spec is given a value check, titleLength, which answers with an error message, or with nothing
 * when the value may stand. Task links are keyed by the pair of ids, the other three tables by id.
 */
#include "data/tables/task_tables.h"

namespace kelvarin {

namespace {
// The title's length, in UTF-16 units, binds typed writes only: SQL and triggers may write any.
std::optional<QString> titleLength(const ColumnDefinition& c, const SqlValue& v) {
    // Other columns, and a title that is not text, pass: a null title is a matter for the NOT NULL
    // rule, not for the length.
    if (c.name != QLatin1String("title") || v.type() != SqlValue::Type::Text)
        return std::nullopt;
    // A character outside the basic plane takes two units: 250 such emoji make 500 and pass, 251
    // make 502 and do not.
    const qsizetype n = v.toText().size();
    if (n < 1)
        return QStringLiteral("Must at least be 1 characters long.");
    if (n > 500)
        return QStringLiteral("Must at most be 500 characters long.");
    return std::nullopt;
}
} // namespace

KELVARIN_DEFINE_TABLE_SPEC(Task, "tasks", "TasksCompanion", KELVARIN_TASKS_COLUMNS, {"id"}, titleLength)
KELVARIN_DEFINE_TABLE_SPEC(TaskLabel, "task_labels", "TaskLabelsCompanion", KELVARIN_TASK_LABELS_COLUMNS,
                           {"task_id", "label_id"})
KELVARIN_DEFINE_TABLE_SPEC(Reminder, "reminders", "RemindersCompanion", KELVARIN_REMINDERS_COLUMNS, {"id"})
KELVARIN_DEFINE_TABLE_SPEC(Completion, "completions", "CompletionsCompanion", KELVARIN_COMPLETIONS_COLUMNS,
                           {"id"})

TasksCompanion TasksCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id, QString title,
                                      QString projectId) {
    // priority is not asked for and falls to its column default of 4, as description falls to an
    // empty text.
    TasksCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.title = std::move(title);
    c.projectId = std::move(projectId);
    return c;
}

TaskLabelsCompanion TaskLabelsCompanion::insert(QString taskId, QString labelId) {
    TaskLabelsCompanion c;
    c.taskId = std::move(taskId);
    c.labelId = std::move(labelId);
    return c;
}

RemindersCompanion RemindersCompanion::insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                              QString taskId, QString spec) {
    RemindersCompanion c;
    c.createdAt = std::move(createdAt);
    c.updatedAt = std::move(updatedAt);
    c.id = std::move(id);
    c.taskId = std::move(taskId);
    c.spec = std::move(spec);
    return c;
}

// The due date and time are not parameters, as a task may have none; they are set on the result
// where there are any.
CompletionsCompanion CompletionsCompanion::insert(QString id, QString taskId, QDateTime completedAt) {
    CompletionsCompanion c;
    c.id = std::move(id);
    c.taskId = std::move(taskId);
    c.completedAt = std::move(completedAt);
    return c;
}

} // namespace kelvarin
