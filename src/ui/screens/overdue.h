// The "Overdue" block's "Reschedule" action, shared by the Today and Upcoming lists.
#pragma once

#include "data/tables/task_tables.h"

#include <QFuture>
#include <QList>
#include <QWidget>

namespace kelvarin {

// Asks "Reschedule overdue tasks" (to today, to tomorrow, or a picked day from today up
// to 1 January ten years on) and moves `tasks` there, keeping their times. The undo puts
// back each task's due date as `tasks` held it. A refused write shows its message and no
// undo. Completes when the action has ended.
QFuture<void> rescheduleOverdue(QWidget* context, const TaskList& tasks);

} // namespace kelvarin
