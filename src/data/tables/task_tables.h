// The task tables: tasks, their label links, reminders and completion records.
#pragma once

#include "core/shared_rows.h"
#include "data/schema.h"

namespace kelvarin {

// Entries run in the order C++ member, SQL column, type, nullability, default. The due date and
// due time are separate nullable texts, so a task can have a date without a time, while the snooze
// and completion moments are DateTime columns. A null completedAt is a task with no completion
// time. priority starts at 4 and description as an empty text, so a reader need not test either
// for null.
#define KELVARIN_TASKS_COLUMNS(C)                                                                            \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(title, title, Text, NotNull, NoDefault)                                                                \
    C(description, description, Text, NotNull, Default("''"))                                                \
    C(projectId, project_id, Text, NotNull, NoDefault)                                                       \
    C(sectionId, section_id, Text, Nullable, NoDefault)                                                      \
    C(parentId, parent_id, Text, Nullable, NoDefault)                                                        \
    C(priority, priority, Integer, NotNull, Default("4"))                                                    \
    C(dueDate, due_date, Text, Nullable, NoDefault)                                                          \
    C(dueTime, due_time, Text, Nullable, NoDefault)                                                          \
    C(recurrence, recurrence, Text, Nullable, NoDefault)                                                     \
    C(deadline, deadline, Text, Nullable, NoDefault)                                                         \
    C(snoozedUntil, snoozed_until, DateTime, Nullable, NoDefault)                                            \
    C(durationMinutes, duration_minutes, Integer, Nullable, NoDefault)                                       \
    C(completedAt, completed_at, DateTime, Nullable, NoDefault)                                              \
    C(sortOrder, sort_order, Integer, NotNull, Default("0"))                                                 \
    C(isCollapsed, is_collapsed, Boolean, NotNull, Default("0"))                                             \
    C(assigneeId, assignee_id, Text, Nullable, NoDefault)                                                    \
    C(assignedBy, assigned_by, Text, Nullable, NoDefault)

// Just the two ids, both part of the key, so a task cannot carry the same label twice. A link has
// no times and no deletion mark of its own.
#define KELVARIN_TASK_LABELS_COLUMNS(C)                                                                      \
    C(taskId, task_id, Text, NotNull, NoDefault)                                                             \
    C(labelId, label_id, Text, NotNull, NoDefault)

// spec is plain text to the database: the column list sets no form for it and gives no default. A
// task may have several reminders, since only id is the key.
#define KELVARIN_REMINDERS_COLUMNS(C)                                                                        \
    C(createdAt, created_at, DateTime, NotNull, NoDefault)                                                   \
    C(updatedAt, updated_at, DateTime, NotNull, NoDefault)                                                   \
    C(deletedAt, deleted_at, DateTime, Nullable, NoDefault)                                                  \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(taskId, task_id, Text, NotNull, NoDefault)                                                             \
    C(spec, spec, Text, NotNull, NoDefault)

// Unlike tasks and reminders, a completion has no updatedAt or deletedAt, only the moment it was
// done. The due date and time are stored in the row itself, so they stay as they were when the
// task's own due date later moves on, and both are null for a task that had none.
#define KELVARIN_COMPLETIONS_COLUMNS(C)                                                                      \
    C(id, id, Text, NotNull, NoDefault)                                                                      \
    C(taskId, task_id, Text, NotNull, NoDefault)                                                             \
    C(completedAt, completed_at, DateTime, NotNull, NoDefault)                                               \
    C(dueDate, due_date, Text, Nullable, NoDefault)                                                          \
    C(dueTime, due_time, Text, Nullable, NoDefault)

// Declared ahead because each row names its companion and each companion its row.
struct TasksCompanion;
struct TaskLabelsCompanion;
struct RemindersCompanion;
struct CompletionsCompanion;

// A task or sub-task. The title is 1 to 500 UTF-16 units in typed writes (not in SQL).
struct Task {
    // One field per column. The type information declared after this struct promises that every
    // one of them can be moved by memcpy, so a column of a new type must keep that promise: a type
    // that holds a pointer into itself would break when a list grows. That declaration has to
    // stand outside the namespace, which is why the namespace closes and opens again.
    KELVARIN_TASKS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Task, TasksCompanion, KELVARIN_TASKS_COLUMNS)
};

} // namespace kelvarin

// Its fields move by memcpy: a long list grows by moving its block, not by copying each task.
Q_DECLARE_TYPEINFO(kelvarin::Task, Q_RELOCATABLE_TYPE);

namespace kelvarin {

// Tasks as watched lists deliver them: each row shared with the lists it was not changed in.
using TaskList = RowList<Task>;

// The link of a task with a label; the pair is the key.
struct TaskLabel {
    // The field order follows the column list, with the task's id before the label's, as in the
    // key.
    KELVARIN_TASK_LABELS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(TaskLabel, TaskLabelsCompanion, KELVARIN_TASK_LABELS_COLUMNS)
};

// A reminder of a task: minutes before the due moment ("30m") or a clock time ("09:00").
struct Reminder {
    // The reminder refers to its task by taskId only and holds no due moment, so a relative spec
    // such as "30m" has to be worked out against the task's current due date and time.
    KELVARIN_REMINDERS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Reminder, RemindersCompanion, KELVARIN_REMINDERS_COLUMNS)
};

// One completion of a task, with the due date and time of the occurrence that was done.
struct Completion {
    // The task's id is not the key, so a recurring task can gather one row for each time it is
    // done.
    KELVARIN_COMPLETIONS_COLUMNS(KELVARIN_ROW_FIELD)
    KELVARIN_ROW_RECORD(Completion, CompletionsCompanion, KELVARIN_COMPLETIONS_COLUMNS)
};

// A partial write of a task. insert() takes the five columns that are NOT NULL without a default;
// section, parent, due date and the rest are assigned on the result. It does not check the title
// itself: the length check belongs to the table spec.
struct TasksCompanion {
    KELVARIN_TASKS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(TasksCompanion, Task, KELVARIN_TASKS_COLUMNS)
    [[nodiscard]] static TasksCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                               QString title, QString projectId);
};

// A partial write of a link. Both columns are key columns, so there is little to update: moving a
// link to another label means a different key.
struct TaskLabelsCompanion {
    KELVARIN_TASK_LABELS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(TaskLabelsCompanion, TaskLabel, KELVARIN_TASK_LABELS_COLUMNS)
    [[nodiscard]] static TaskLabelsCompanion insert(QString taskId, QString labelId);
};

// A partial write of a reminder. insert() has three QString arguments in a row, id, taskId and
// spec, so a swapped pair compiles without a warning.
struct RemindersCompanion {
    KELVARIN_REMINDERS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(RemindersCompanion, Reminder, KELVARIN_REMINDERS_COLUMNS)
    [[nodiscard]] static RemindersCompanion insert(QDateTime createdAt, QDateTime updatedAt, QString id,
                                                   QString taskId, QString spec);
};

// A partial write of a completion. It takes the completion's own id first and the task's second;
// the two have the same type.
struct CompletionsCompanion {
    KELVARIN_COMPLETIONS_COLUMNS(KELVARIN_COMPANION_FIELD)
    KELVARIN_COMPANION_RECORD(CompletionsCompanion, Completion, KELVARIN_COMPLETIONS_COLUMNS)
    [[nodiscard]] static CompletionsCompanion insert(QString id, QString taskId, QDateTime completedAt);
};

using TasksTable = Table<Task>;
using TaskLabelsTable = Table<TaskLabel>;
using RemindersTable = Table<Reminder>;
using CompletionsTable = Table<Completion>;

} // namespace kelvarin
