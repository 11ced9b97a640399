/*
 * Moves overdue tasks to a day the user picks and offers to undo it. rescheduleOverdue() chains
 * the dialogs as futures: first the choice of target, then for a free date the date picker, and
 * write() at the end. The context widget may vanish while a dialog is open, so each step checks it
 * again before going on.
 */
#include "ui/screens/overdue.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/date_picker.h"
#include "ui/kit/feedback.h"
#include "ui/screens/date_lists.h"
#include "ui/screens/success.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QPointer>

namespace kelvarin {

namespace {

enum class Target { today, tomorrow, pick };

QFuture<void> write(QPointer<QWidget> ctx, const TaskList& tasks, const QDate& day) {
    QStringList ids;
    // The due dates before the move, gathered now because the undo needs them after the write. A
    // task without a date keeps its empty value.
    QList<QPair<QString, std::optional<QString>>> old;
    for (const Task& t : tasks) {
        ids.append(t.id);
        old.append({t.id, t.dueDate});
    }
    Repo& repo = AppScope::repoOf(ctx);
    const QString iso = formatDate(day);
    return whenSucceeded(
        ctx, [&repo, ids, iso] { return repo.rescheduleTasks(ids, iso); },
        [ctx, &repo, old, n = int(ids.size())] {
            // Runs only after the write succeeded. If the screen is no longer shown, the tasks
            // stay moved and no undo is offered.
            if (isShown(ctx))
                showUndo(ctx, rescheduledTasksText(n), [&repo, old] { return repo.setDueDates(old); });
        });
}

} // namespace

QFuture<void> rescheduleOverdue(QWidget* context, const TaskList& tasks) {
    QPointer<QWidget> ctx = context;
    const QList<QPair<Target, QString>> options{{Target::today, QStringLiteral("To today")},
                                                {Target::tomorrow, QStringLiteral("To tomorrow")},
                                                {Target::pick, QStringLiteral("Pick a date…")}};
    return pickFromList<Target>(context, QStringLiteral("Reschedule overdue tasks"), options)
        .then(qApp,
              [ctx, tasks](const std::optional<Target>& target) -> QFuture<void> {
                  if (!target || !isShown(ctx))
                      return QtFuture::makeReadyFuture();
                  // Read after the choice, so a dialog left open past midnight still means the day
                  // of the answer.
                  const QDate today = Clock::now().date();
                  if (*target == Target::today)
                      return write(ctx, tasks, today);
                  if (*target == Target::tomorrow)
                      return write(ctx, tasks, today.addDays(1));
                  // The picker starts at today and allows no earlier day. In 2030 the last one
                  // would be 1 January 2040.
                  return pickDate(ctx, today, today, QDate(today.year() + 10, 1, 1),
                                  AppScope::of(ctx).weekStart())
                      .then(qApp,
                            [ctx, tasks](const std::optional<QDate>& day) -> QFuture<void> {
                                if (day && isShown(ctx))
                                    return write(ctx, tasks, *day);
                                return QtFuture::makeReadyFuture();
                            })
                      .unwrap();
              })
        .unwrap();
}

} // namespace kelvarin
