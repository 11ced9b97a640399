// What the Today and Upcoming lists hold, split from the watched tasks at one moment.
// Pure: the entry builders and the screens turn these into rows.
#pragma once

#include "data/tables/task_tables.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace kelvarin {

// Overdue tasks (due moment before `now`) and the rest due on now's date, each in the
// order given.
struct TodayBlocks {
    TaskList overdue;
    TaskList today;
};
[[nodiscard]] TodayBlocks splitToday(const TaskList& tasks, const QDateTime& now);

// Whether any of `tasks` is overdue at `now`.
[[nodiscard]] bool anyOverdue(const TaskList& tasks, const QDateTime& now);

struct UpcomingDay {
    QString date; // ISO
    TaskList tasks;
};
// `overdue` only while the focus is today. `days`: the dates on or after the focus that
// have tasks which are not overdue, in order of first appearance. `counts`: every date's
// tasks that are not overdue, before the focus too (the strip marks them).
struct UpcomingBlocks {
    TaskList overdue;
    QList<UpcomingDay> days;
    QHash<QString, int> counts;
};
[[nodiscard]] UpcomingBlocks splitUpcoming(const TaskList& tasks, const QDateTime& now, const QDate& focus);

// The first day of the strip's week that holds `selected`, counted in calendar days.
[[nodiscard]] QDate weekStripStart(const QDate& selected, int weekStart);

// "Rescheduled 3 tasks" ("1 task" for one).
[[nodiscard]] QString rescheduledTasksText(int n);

} // namespace kelvarin
