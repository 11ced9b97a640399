/*
 * Builds three buttons whose clicks turn the selected ids into bulk writes on the `Repo`. Complete
 * and delete hand the ids and the selection to `completeTasks` and `deleteTasks`; priority,
 * project and label first ask for a value in a list, then write through `runAndClear`. Reschedule
 * goes through `whenSucceeded` instead, because it has to read the old due dates before the write
 * to be able to offer an undo. Pickers, menus and writes finish later, so the widget and the
 * selection are held as `QPointer`s and tested again in the continuations that need them.
 */
#include "ui/screens/selection_actions.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/date_picker.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/screens/screen.h"
#include "ui/screens/success.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/views/task_tree.h"

#include <QCoreApplication>
#include <QPointer>
#include <QToolButton>

#include <memory>

namespace kelvarin {

namespace {

using DueDates = QList<QPair<QString, std::optional<QString>>>;

// Each task's current due date, in the order of `ids`; none for a task without one or
// one that no longer exists.
QFuture<DueDates> readDueDates(Repo& repo, const QStringList& ids) {
    QList<QFuture<std::optional<Task>>> reads;
    for (const QString& id : ids)
        reads.append(repo.getTask(id));
    // `whenAll` keeps the order of `reads`, so `done[i]` belongs to `ids[i]`, and `result()` does
    // not block because the reads have finished. If a read failed, `result()` throws here and the
    // returned future fails too, which stops a reschedule before it writes.
    return QtFuture::whenAll(reads.begin(), reads.end())
        .then(qApp, [ids](const QList<QFuture<std::optional<Task>>>& done) {
            DueDates dates;
            for (int i = 0; i < ids.size(); ++i) {
                const std::optional<Task> task = done[i].result();
                dates.append({ids[i], task ? task->dueDate : std::nullopt});
            }
            return dates;
        });
}

// `selection` must not be null on entry: it is dereferenced untested, so the callers in
// `selectionActions` check it first.
void complete(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    completeTasks(ctx, selection->ids(), selection);
}

// The ids are read after the picker closes, so a selection changed meanwhile is the one
// rescheduled, and `selection` may be gone by then.
void reschedule(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    const QDate today = Clock::now().date();
    // The picker runs from 1 January of last year to 1 January ten years ahead: in 2025, from
    // 2024-01-01 to 2035-01-01.
    pickDate(ctx, today, QDate(today.year() - 1, 1, 1), QDate(today.year() + 10, 1, 1),
             AppScope::of(ctx).weekStart())
        .then(ctx, [ctx, selection](const std::optional<QDate>& day) {
            if (!day || !isShown(ctx) || !selection)
                return;
            const QStringList ids = selection->ids();
            const QString iso = formatDate(*day);
            Repo& repo = AppScope::repoOf(ctx);
            // Shared because the start function fills it and the undo still reads it after both
            // callbacks have returned.
            auto old = std::make_shared<DueDates>();
            whenSucceeded(
                ctx,
                [&repo, ids, iso, old] {
                    // The old dates must be stored before the write starts, or the undo would put
                    // back the new date. `unwrap` flattens the future within a future, so
                    // `whenSucceeded` waits for the write itself and sees its failure.
                    return readDueDates(repo, ids)
                        .then(qApp,
                              [&repo, ids, iso, old](const DueDates& dates) {
                                  *old = dates;
                                  return repo.rescheduleTasks(ids, iso);
                              })
                        .unwrap();
                },
                [ctx, selection, &repo, old, n = int(ids.size())] {
                    // A write that ends when the screen is no longer shown still clears the
                    // selection, but offers no undo.
                    if (selection)
                        selection->clear();
                    if (isShown(ctx))
                        showUndo(ctx, QStringLiteral("Rescheduled ") + QString::number(n),
                                 [&repo, old] { return repo.setDueDates(*old); });
                });
        });
}

// Runs the write through `guarded`, then clears the selection (also after a failure,
// whose message `guarded` has shown).
template <class Write> void runAndClear(QPointer<QWidget> ctx, QPointer<Selection> selection, Write write) {
    // Continues on `qApp` because a continuation bound to `ctx` would be dropped with the widget;
    // this way a selection that still exists is cleared even then.
    guarded(ctx, std::move(write)).then(qApp, [selection] {
        if (selection)
            selection->clear();
    });
}

void changePriority(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    // Copied before the list opens, so the write covers the tasks selected at this point, whatever
    // is selected when the user chooses.
    const QStringList ids = selection->ids();
    // "No priority" is the value 4 and is written like the others; closing the list without a
    // choice gives an empty optional and writes nothing.
    const QList<QPair<int, QString>> options{{1, QStringLiteral("Priority 1")},
                                             {2, QStringLiteral("Priority 2")},
                                             {3, QStringLiteral("Priority 3")},
                                             {4, QStringLiteral("No priority")}};
    pickFromList<int>(ctx, QStringLiteral("Priority"), options)
        .then(ctx, [ctx, selection, ids](const std::optional<int>& priority) {
            if (!priority || !isShown(ctx))
                return;
            Repo& repo = AppScope::repoOf(ctx);
            runAndClear(ctx, selection, [&repo, ids, p = *priority] { return repo.bulkSetPriority(ids, p); });
        });
}

void moveToProject(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    const QStringList ids = selection->ids();
    const Catalog& catalog = AppScope::of(ctx);
    // The inbox is added by hand under the fixed id "inbox", which goes to `bulkMoveToProject`
    // just as a project's id does.
    QList<QPair<QString, QString>> options{{QStringLiteral("inbox"), QStringLiteral("Inbox")}};
    // Nesting is shown by four spaces per level: a project at depth 2 gets eight, one at depth 0
    // none.
    for (const auto& [project, depth] : catalog.projectTree())
        options.append({project.id, QString(4 * depth, QLatin1Char(' ')) + project.name});
    pickFromList<QString>(ctx, QStringLiteral("Move to project"), options)
        .then(ctx, [ctx, selection, ids](const std::optional<QString>& projectId) {
            if (!projectId || !isShown(ctx))
                return;
            Repo& repo = AppScope::repoOf(ctx);
            runAndClear(ctx, selection,
                        [&repo, ids, id = *projectId] { return repo.bulkMoveToProject(ids, id); });
        });
}

void addLabel(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    const QStringList ids = selection->ids();
    const Catalog& catalog = AppScope::of(ctx);
    // With no labels there is nothing to pick, so a hint is shown and the selection stays.
    if (catalog.labels().isEmpty()) {
        showMessage(ctx, QStringLiteral("Create a label first (Browse, Labels)."));
        return;
    }
    QList<QPair<QString, QString>> options;
    for (const Label& label : catalog.labels())
        options.append({label.id, label.name});
    pickFromList<QString>(ctx, QStringLiteral("Add label"), options)
        .then(ctx, [ctx, selection, ids](const std::optional<QString>& labelId) {
            if (!labelId || !isShown(ctx))
                return;
            Repo& repo = AppScope::repoOf(ctx);
            runAndClear(ctx, selection, [&repo, ids, id = *labelId] { return repo.bulkAddLabel(ids, id); });
        });
}

void remove(QPointer<QWidget> ctx, QPointer<Selection> selection) {
    deleteTasks(ctx, selection->ids(), selection);
}

} // namespace

QList<QWidget*> selectionActions(QWidget* context, Selection& selection) {
    QPointer<QWidget> ctx = context;
    QPointer<Selection> sel = &selection;

    QToolButton* done = new IconButton(Icon::completed, QStringLiteral("Complete"), context);
    QObject::connect(done, &QToolButton::clicked, context, [ctx, sel] {
        if (ctx && sel)
            complete(ctx, sel);
    });
    QToolButton* later = new IconButton(Icon::event, QStringLiteral("Reschedule"), context);
    QObject::connect(later, &QToolButton::clicked, context, [ctx, sel] {
        if (ctx && sel)
            reschedule(ctx, sel);
    });
    QToolButton* more = new IconButton(Icon::more, QStringLiteral("More"), context);
    QObject::connect(more, &QToolButton::clicked, context, [ctx, sel, more] {
        const QList<MenuItem> items{
            {QStringLiteral("priority"), QStringLiteral("Change priority")},
            {QStringLiteral("move"), QStringLiteral("Move to project")},
            {QStringLiteral("label"), QStringLiteral("Add label")},
            {QStringLiteral("delete"), QStringLiteral("Delete"), true, true, {}, QStringLiteral("Delete")}};
        // Bound to the button, so a choice is dropped if the button is destroyed while the menu is
        // open.
        showMenu(more, items).then(more, [ctx, sel](const std::optional<QString>& value) {
            // Tested again because the widget or the selection may have gone while the menu was
            // open, and the actions below rely on both.
            if (!value || !ctx || !sel || !isShown(ctx))
                return;
            if (*value == QLatin1String("priority"))
                changePriority(ctx, sel);
            else if (*value == QLatin1String("move"))
                moveToProject(ctx, sel);
            else if (*value == QLatin1String("label"))
                addLabel(ctx, sel);
            else if (*value == QLatin1String("delete"))
                remove(ctx, sel);
        });
    });
    return {done, later, more};
}

} // namespace kelvarin
