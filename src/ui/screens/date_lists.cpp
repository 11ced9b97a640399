#include "ui/screens/date_lists.h"

#include "core/date_parser.h"
#include "core/reminder.h"

#include <algorithm>

namespace kelvarin {

namespace {

// `isOverdue` parses the date and converts a local time; the watched lists come in due order,
// so a run of tasks with the same due date and time asks once.
class OverdueAt {
public:
    explicit OverdueAt(const QDateTime& now)
        : m_now(now) {}

    bool operator()(const Task& t) {
        if (!m_asked || t.dueDate != m_date || t.dueTime != m_time) {
            m_asked = true;
            m_date = t.dueDate;
            m_time = t.dueTime;
            m_overdue = isOverdue(m_date, m_time, m_now);
        }
        return m_overdue;
    }

private:
    QDateTime m_now;
    bool m_asked = false;
    std::optional<QString> m_date;
    std::optional<QString> m_time;
    bool m_overdue = false;
};

} // namespace

TodayBlocks splitToday(const TaskList& tasks, const QDateTime& now) {
    TodayBlocks out;
    const QString today = formatDate(now.date());
    OverdueAt overdue(now);
    // The rows are handed on, not copied: the entries keep telling them apart by identity.
    for (const Shared<Task>& row : tasks.rows()) {
        const Task& t = *row;
        if (overdue(t))
            out.overdue.append(row);
        else if (t.dueDate == today)
            out.today.append(row);
    }
    return out;
}

bool anyOverdue(const TaskList& tasks, const QDateTime& now) {
    OverdueAt overdue(now);
    return std::any_of(tasks.begin(), tasks.end(), [&](const Task& t) { return overdue(t); });
}

UpcomingBlocks splitUpcoming(const TaskList& tasks, const QDateTime& now, const QDate& focus) {
    UpcomingBlocks out;
    const bool focusIsToday = focus == now.date();
    const QString from = formatDate(focus);
    QHash<QString, qsizetype> dayIndex;
    OverdueAt overdue(now);
    for (const Shared<Task>& row : tasks.rows()) {
        const Task& t = *row;
        if (overdue(t)) {
            if (focusIsToday)
                out.overdue.append(row);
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
        out.days[*it].tasks.append(row);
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
