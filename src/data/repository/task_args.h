// The value types of the task calls of `Repo`: new tasks, edits, sub-task counts, what a
// completion changed and quick-add plans.
#pragma once

#include "core/quick_add.h"
#include "core/reminder.h"
#include "data/schema.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvarin {

// The named arguments of Repo::addTask.
struct NewTask {
    QString projectId = QStringLiteral("inbox");
    std::optional<QString> sectionId{};
    // A sub-task takes its parent's project and section; the ones given are ignored.
    std::optional<QString> parentId{};
    int priority = 4; // clamped to 1..4
    QString description{};
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};
    std::optional<QString> recurrence{};
    std::optional<QString> deadline{};
    std::optional<int> durationMinutes{};
    QList<QString> labelIds{}; // linked once each, in first-seen order
    QList<ReminderSpec> reminders{};
    std::optional<QString> assigneeId{};
};

// The named arguments of Repo::updateTask. Null title, description, priority and label
// list leave the column unchanged; the `Value` fields are absent (unchanged), present
// with a value, or present null (cleared).
struct TaskEdit {
    std::optional<QString> title{};
    std::optional<QString> description{};
    std::optional<int> priority{};
    Value<QString> dueDate{};
    Value<QString> dueTime{};
    Value<QString> recurrence{};
    Value<QString> deadline{};
    Value<qint64> durationMinutes{};
    std::optional<QList<QString>> labelIds{};
};

// Done and total direct, untrashed sub-tasks of one parent.
struct SubtaskCount {
    int done = 0;
    int total = 0;
    friend bool operator==(const SubtaskCount&, const SubtaskCount&) = default;
};

// What one completion or skip changed, so that it can be undone.
struct CompletionOutcome {
    // Tasks whose completed time the call set, in write order; empty after an advance.
    QList<QString> completedIds{};
    // The repeating task that moved to its next occurrence instead of completing.
    std::optional<QString> advancedTaskId{};
    std::optional<QString> previousDueDate{};
    std::optional<QString> previousDueTime{};
    // The completion record the call inserted; null for a skip or when nothing was done.
    std::optional<QString> completionId{};
    // Completed sub-tasks that the advance reopened.
    QList<QString> reopenedIds{};
    std::optional<QString> nextDueDate{};

    friend bool operator==(const CompletionOutcome&, const CompletionOutcome&) = default;
};

// The when-and-priority part of a new task, as the quick-add line or sheet gives it.
struct TaskFields {
    std::optional<QString> dueDate{};
    std::optional<QString> dueTime{};
    std::optional<QString> recurrence{};
    std::optional<QString> deadline{};
    QList<ReminderSpec> reminders{};
    int priority = 4;
};

// A quick-add line with the names it holds resolved against the database.
struct QuickAddPlan {
    QuickAddResult result{};
    // The member of the shared project the line names.
    std::optional<QString> assigneeId{};
    // The default project when the line names none, or one that matches nothing.
    QString projectId = QStringLiteral("inbox");
    std::optional<QString> sectionId{};
    // Labels that exist, in the line's order.
    QList<QString> labelIds{};
    // Names from the line that match no live project, section or label.
    std::optional<QString> newProjectName{};
    std::optional<QString> newSectionName{};
    QList<QString> unknownLabels{};

    [[nodiscard]] bool hasUnknown() const;
    [[nodiscard]] TaskFields fields() const;
};

} // namespace kelvarin
