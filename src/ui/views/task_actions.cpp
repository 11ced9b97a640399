/*
 * Completes, reopens, deletes and opens tasks on behalf of a widget, with the questions asked
 * before a write and the undo offered after it. The bulk actions share one walk that clears the
 * selection and offers undo for a full or a partial run; a single task goes through a coroutine
 * that may also offer to complete the parent. Both run under `guarded`. The context is held
 * through QPointer and checked before a message or question appears, as it can close while a write
 * runs. The repository is captured as a plain pointer, so it must outlive the work.
 */
#include "ui/views/task_actions.h"

#include "core/clock.h"
#include "data/repository/bulk_refusal.h"
#include "data/repository/repo.h"
#include "platform/coro_future.h"
#include "ui/kit/date_text.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/state/app_scope.h"
#include "ui/views/task_tile.h"
#include "ui/views/task_tree.h"

#include <QCoro/QCoroFuture>
#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

// Just 1 is singular, so 0 reads "0 tasks deleted".
QString tasksDoneText(int n, const QString& verb) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" task ") : QStringLiteral(" tasks ")) + verb;
}

QFuture<void> askToDeleteTasks(QWidget* context, const QStringList& ids, Selection* selection) {
    if (ids.isEmpty() || !isShown(context))
        return QtFuture::makeReadyFuture();
    const int n = int(ids.size());
    const QString title = n == 1 ? QStringLiteral("Delete task?") : QStringLiteral("Delete %1 tasks?").arg(n);
    const QString message = n == 1 ? QStringLiteral("The task goes to the trash for 30 days.")
                                   : QStringLiteral("The tasks go to the trash for 30 days.");
    QPointer<QWidget> ctx = context;
    QPointer<Selection> sel = selection;
    // `ids` is copied here, so the deletion covers the tasks the question was about even if the
    // selection changes while the dialog is open. Using qApp as the context runs the answer on the
    // main thread, where widgets may be touched.
    return confirm(context, title, message).then(qApp, [ctx, sel, ids](bool yes) {
        if (yes && isShown(ctx))
            (void)deleteTasks(ctx, ids, sel);
    });
}

namespace {

// The walk through `guarded`: on success `done` gets its result; a refusal after some
// tasks were done shows its message with `undo` of what they did.
template <class Done, class Start, class Success, class Undo>
QFuture<void> walkTasks(QWidget* context, QPointer<Selection> sel, Start start, Success success, Undo undo) {
    QPointer<QWidget> ctx = context;
    // Everything is captured by value because the chain finishes after this function has returned.
    return guarded(context, [=] {
        // A failed start skips the success step and reaches onFailed, which takes just
        // BulkRefusal<Done>. A failure of another type matches nothing here and passes on to
        // `guarded`. `Done` must therefore be the very type the repository call reports, and
        // callers name it explicitly.
        return start()
            .then(qApp,
                  [=](const Done& done) {
                      // Cleared before the shown check: the tasks are done whether or not the page
                      // is still there to say so.
                      if (sel)
                          sel->clear();
                      if (isShown(ctx))
                          success(done);
                  })
            .onFailed(qApp, [=](const BulkRefusal<Done>& refusal) {
                if (sel)
                    sel->clear();
                // The undo gets only what the refusal lists as done, so tasks the walk never
                // reached are left alone.
                if (isShown(ctx))
                    showUndo(ctx, refusal.message(), [undo, d = refusal.done()] { return undo(d); });
            });
    });
}

} // namespace

QFuture<void> completeTasks(QWidget* context, const QStringList& ids, Selection* selection) {
    if (ids.isEmpty() || !AppScope::find(context))
        return QtFuture::makeReadyFuture();
    Repo* repo = &AppScope::repoOf(context);
    QPointer<QWidget> ctx = context;
    const int n = int(ids.size());
    // Used twice below: with all outcomes after a full run, and with the partial ones after a
    // refusal.
    const auto undo = [repo](const QList<CompletionOutcome>& outcomes) {
        return repo->bulkUndoComplete(outcomes);
    };
    return walkTasks<QList<CompletionOutcome>>(
        context, selection, [repo, ids] { return repo->bulkComplete(ids); },
        [ctx, n, undo](const QList<CompletionOutcome>& outcomes) {
            showUndo(ctx, tasksDoneText(n, QStringLiteral("completed")),
                     [undo, outcomes] { return undo(outcomes); });
        },
        undo);
}

QFuture<void> deleteTasks(QWidget* context, const QStringList& ids, Selection* selection) {
    if (ids.isEmpty() || !AppScope::find(context))
        return QtFuture::makeReadyFuture();
    Repo* repo = &AppScope::repoOf(context);
    QPointer<QWidget> ctx = context;
    const int n = int(ids.size());
    // Restores the ids that bulkDelete reports back, not the `ids` that were asked for.
    const auto undo = [repo](const QList<QString>& trashed) { return repo->restoreTasks(trashed); };
    return walkTasks<QList<QString>>(
        context, selection, [repo, ids] { return repo->bulkDelete(ids); },
        [ctx, n, undo](const QList<QString>& trashed) {
            showUndo(ctx, tasksDoneText(n, QStringLiteral("deleted")),
                     [undo, trashed] { return undo(trashed); });
        },
        undo);
}

QFuture<int> askCompleteSubtasks(QWidget* context, const QString& title, int openCount) {
    // With no host to show the question the answer is 0, the same as Cancel, so a caller writes
    // nothing.
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return QtFuture::makeReadyFuture(0);
    // Joined, not filled in with arg(): a title may hold place markers such as %1 of its own.
    const QString message = QLatin1Char('"') + title + QStringLiteral("\" has ") +
                            QString::number(openCount) + QStringLiteral(" open sub-task") +
                            (openCount == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    const QString heading = QStringLiteral("Complete sub-tasks too?");
    const QStringList labels{QStringLiteral("Cancel"), QStringLiteral("Only this task"),
                             QStringLiteral("Complete all")};
    auto answer = makeAnswer<int>();
    auto* card = new DialogCard(heading);
    auto* text = new QLabel(message, card);
    // The message holds the task's title, which must not be read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    card->body()->addWidget(text);
    QList<QPushButton*> buttons;
    // The position in `labels` is also the answer, so the order of the three labels must not
    // change. The last one is added as the emphasised button.
    for (int i = 0; i < 3; ++i)
        buttons.append(card->addButton(labels[i], i == 2));
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(buttons[2]);
    buttons[2]->setFocus(Qt::PopupFocusReason);
    // Describes the same question as data. Its options are in the order of the buttons, so a
    // picked index means the same either way.
    PromptRequest request;
    request.kind = PromptRequest::Kind::pick;
    request.title = heading;
    request.message = message;
    request.options = labels;
    // 0 cancels, 1 completes only the task, 2 its sub-tasks too.
    answerByButtons(overlay, request, buttons, 2, [answer](int i) { answer->give(i < 0 ? 0 : i); });
    return answer->future();
}

namespace {

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
QCoro::Task<void> toggleFlow(QPointer<QWidget> ctx, Repo* repo, Task task, bool use24h) {
    // The parameters are taken by value because the coroutine goes on after its caller has
    // returned; references to the caller's objects could dangle after the first co_await.
    const QString id = task.id;
    if (task.completedAt) {
        QFuture<void> reopened = repo->reopenTask(id);
        co_await reopened;
        if (isShown(ctx))
            showUndo(ctx, QStringLiteral("Task reopened"), [repo, id]() -> QFuture<void> {
                // Undoing a reopen completes the task again with `false`, leaving its sub-tasks as
                // they are. The empty continuation drops the outcome, since an undo returns
                // QFuture<void>.
                return repo->completeTask(id, false).then([](const CompletionOutcome&) {});
            });
        co_return;
    }

    // A repeating task with a due date moves on instead of completing: its sub-tasks stay.
    const bool advances = task.recurrence && !task.recurrence->isEmpty() && task.dueDate;
    // Stays empty for a task that advances, which also skips the question below.
    QList<Task> open;
    if (!advances) {
        QFuture<QList<Task>> pending = repo->openDescendants(id);
        open = co_await pending;
    }
    bool withSubtasks = false;
    // If the page has closed by now nobody can be asked: the flow goes on and completes the task
    // alone.
    if (!open.isEmpty() && isShown(ctx)) {
        QFuture<int> asked = askCompleteSubtasks(ctx, task.title, int(open.size()));
        const int choice = co_await asked;
        // Cancel leaves before anything has been written.
        if (choice == 0)
            co_return;
        withSubtasks = choice == 2;
    }

    QFuture<CompletionOutcome> completing = repo->completeTask(id, withSubtasks);
    const CompletionOutcome outcome = co_await completing;
    // Closing the page drops the messages and the parent offer, but the completion above stands.
    if (!isShown(ctx))
        co_return;
    UndoAction undo = [repo, outcome] { return repo->undoCompletion(outcome); };
    if (outcome.advancedTaskId) {
        // Read again because `task` is the copy from before the completion. If it is gone by now,
        // the text does without a time.
        QFuture<std::optional<Task>> reread = repo->getTask(id);
        const std::optional<Task> again = co_await reread;
        if (!isShown(ctx))
            co_return;
        const std::optional<QString> time = again ? again->dueTime : std::nullopt;
        const QString next =
            outcome.nextDueDate ? dueText(*outcome.nextDueDate, time, Clock::now(), use24h) : QString();
        showUndo(ctx, QStringLiteral("Done. Next: ") + next, undo);
        // An advanced task is still open, so its parent is not offered for completion.
        co_return;
    }
    showUndo(ctx, QStringLiteral("Task completed"), undo);

    if (!task.parentId)
        co_return;
    const QString parentId = *task.parentId;
    QFuture<std::optional<Task>> readParent = repo->getTask(parentId);
    const std::optional<Task> parent = co_await readParent;
    // A parent that is gone, already completed or in the trash needs no offer.
    if (!parent || parent->completedAt || parent->deletedAt)
        co_return;
    // Asked after this task's completion has finished, so the task itself no longer counts as
    // open.
    QFuture<QList<Task>> siblings = repo->openDescendants(parentId);
    const QList<Task> stillOpen = co_await siblings;
    if (!stillOpen.isEmpty() || !isShown(ctx))
        co_return;
    QFuture<bool> asked =
        confirm(ctx, QStringLiteral("All sub-tasks are done"),
                QStringLiteral("Complete \"%1\" too?").arg(parent->title), QStringLiteral("Complete"));
    const bool yes = co_await asked;
    if (!yes)
        co_return;
    // Nothing below the parent was open when checked, hence `false`. The chain ends here: no undo
    // message follows, and the parent's own parent is not looked at.
    QFuture<CompletionOutcome> done = repo->completeTask(parentId, false);
    co_await done;
}

} // namespace

QFuture<void> toggleTask(QWidget* context, const Task& task) {
    if (!AppScope::find(context))
        return QtFuture::makeReadyFuture();
    Repo* repo = &AppScope::repoOf(context);
    // Read now, while the context surely exists; the flow uses it after waits during which the
    // widget may have gone.
    const bool use24h = tileInputsFor(context).use24h;
    QPointer<QWidget> ctx = context;
    return guarded(context,
                   [ctx, repo, task, use24h] { return toFuture(toggleFlow(ctx, repo, task, use24h)); });
}

// Does nothing when the widget sits in no navigation stack or no detail page has been registered.
void openTask(QWidget* context, const QString& taskId) {
    NavStack* stack = NavStack::nearest(context);
    if (!stack)
        return;
    const Destinations::IdPage page = Destinations::of(context).taskDetail;
    if (!page)
        return;
    // A task's page already on a stack comes forward: a second page of the task would write
    // its older text over the first one's edits when it closes.
    stack->pushOnce(taskPageKey(taskId), [page, taskId](QWidget* parent) { return page(parent, taskId); });
}

} // namespace kelvarin
