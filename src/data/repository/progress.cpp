/*
 * Feeds the progress display with live numbers: completions on one day, and a Progress built from
 * completions, open due dates and goals.
 */
#include "data/repository/internal.h"

#include "core/clock.h"

#include <algorithm>

namespace kelvarin {

Stream<int> Repo::watchCompletedOn(const QDateTime& day) {
    // The local calendar day, 23 or 25 hours long on a day the clock changes.
    const QDate date = day.toLocalTime().date();
    const qint64 start = toEpochSeconds(date.startOfDay());
    const qint64 end = toEpochSeconds(date.addDays(1).startOfDay());
    // The end is excluded, so a completion at exactly midnight counts only for the new day.
    return db.watch([start, end](Connection& c) {
        auto q = c.select(
            QStringLiteral("SELECT COUNT(*) FROM completions WHERE completed_at >= ? AND completed_at < ?"),
            start, end);
        return q.step() ? int(q.int64(0)) : 0;
    });
}

Stream<Progress> Repo::watchProgress(const Goals& goals) {
    auto completions = db.watch([](Connection& c) {
        QList<CompletionFact> facts;
        // The outer join keeps completions whose task row is gone; their priority is NULL and
        // counts as 4. A stored 0 becomes 1, and a 9 becomes 4.
        auto q = c.select(
            QStringLiteral("SELECT completions.completed_at, completions.due_date, tasks.priority "
                           "FROM completions LEFT OUTER JOIN tasks ON tasks.id = completions.task_id"));
        while (q.step()) {
            CompletionFact f;
            f.completedAt = fromEpochSeconds(q.int64(0));
            if (!q.isNull(1))
                f.dueDate = q.text(1);
            // A stray priority must not turn points negative.
            f.priority = q.isNull(2) ? 4 : int(std::clamp<qint64>(q.int64(2), 1, 4));
            facts.append(f);
        }
        return facts;
    });
    auto open = db.watch([](Connection& c) {
        QList<OpenFact> facts;
        auto q = c.select(QStringLiteral("SELECT due_date FROM tasks WHERE completed_at IS NULL AND "
                                         "deleted_at IS NULL AND due_date IS NOT NULL"));
        while (q.step())
            facts.append(OpenFact{q.text(0)});
        return facts;
    });
    // The time is read anew for each Progress, while goals is a copy: changed goals need a new
    // stream.
    return combineLatest2(std::move(completions), std::move(open),
                          [goals](const QList<CompletionFact>& done, const QList<OpenFact>& due) {
                              return Progress(done, goals, due, Clock::now());
                          });
}

} // namespace kelvarin
