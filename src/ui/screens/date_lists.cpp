#include "ui/screens/date_lists.h"

#include "core/date_parser.h"
#include "core/reminder.h"

namespace kelvarin {

TodayBlocks splitToday(const TaskList& tasks, const QDateTime& now) {
    TodayBlocks out;
    const QString today = formatDate(now.date());
    for (const Task& t : tasks) {
        if (isOverdue(t.dueDate, t.dueTime, now))
            out.overdue.append(t);
        else if (t.dueDate == today)
            out.today.append(t);
    }
    return out;
}

UpcomingBlocks splitUpcoming(const TaskList& tasks, const QDateTime& now, const QDate& focus) {
    UpcomingBlocks out;
    const bool focusIsToday = focus == now.date();
    const QString from = formatDate(focus);
    QHash<QString, qsizetype> dayIndex;
    for (const Task& t : tasks) {
        if (isOverdue(t.dueDate, t.dueTime, now)) {
            if (focusIsToday)
                out.overdue.append(t);
            continue;
        }
        if (!t.dueDate)
            continue;
        const QString& date = *t.dueDate;
        ++out.counts[date];
        // ISO texts compare as dates.
        if (date < from)
            continue;
        auto it = dayIndex.constFind(date);
        if (it == dayIndex.constEnd()) {
            it = dayIndex.insert(date, out.days.size());
            out.days.append({date, {}});
        }
        out.days[*it].tasks.append(t);
    }
    return out;
}

QDate weekStripStart(const QDate& selected, int weekStart) {
    return selected.addDays(-((selected.dayOfWeek() + 7 - weekStart) % 7));
}

QString rescheduledTasksText(int n) {
    return QStringLiteral("Rescheduled ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"));
}

} // namespace kelvarin
