// The two actions every task row offers: complete or reopen from the check circle (with its
// questions, its undo message and the offer to complete the parent) and open the detail page.
#pragma once

#include "data/tables/task_tables.h"

#include <QFuture>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelvarin {

// Completes an open task or reopens a completed one. Runs through `guarded`: a refusal shows
// its message. Questions and messages appear only while `context` is still shown; the
// repository calls already started run to their end.
QFuture<void> toggleTask(QWidget* context, const Task& task);

// Pushes the task's detail page on the nearest navigation stack, or brings forward the page
// of that task that a stack of the window already holds; returns at once.
void openTask(QWidget* context, const QString& taskId);

class Selection;

// Asks "Delete task?" (or "Delete <n> tasks?"); on yes moves the tasks to the trash through
// `guarded` and shows "<n> task(s) deleted" with Undo; `selection`, when alive, is cleared
// once they are gone. Nothing is written when the answer is no or `ids` is empty. The future
// finishes with the answer; the write goes on after it.
QFuture<void> askToDeleteTasks(QWidget* context, const QStringList& ids, Selection* selection = nullptr);

// Completes the tasks one by one through `guarded` and shows "<n> task(s) completed" with an
// Undo; `selection`, when alive, is cleared once they are done. A refusal part-way shows its
// message with an Undo of the tasks done before it (and clears the selection too); a refusal
// of the first task shows its message alone and keeps the selection.
QFuture<void> completeTasks(QWidget* context, const QStringList& ids, Selection* selection = nullptr);
// The same for moving the tasks to the trash: "<n> task(s) deleted", Undo restores them.
QFuture<void> deleteTasks(QWidget* context, const QStringList& ids, Selection* selection = nullptr);

// "<n> task completed" with an "s" unless n is 1, and the same for "deleted".
[[nodiscard]] QString tasksDoneText(int n, const QString& verb);

// "Complete sub-tasks too?": answers 0 (Cancel or dismissed), 1 ("Only this task") or 2
// ("Complete all"). Tests answer it as a pick of one of the three buttons.
QFuture<int> askCompleteSubtasks(QWidget* context, const QString& title, int openCount);

} // namespace kelvarin
