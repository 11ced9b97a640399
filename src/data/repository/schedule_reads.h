// The reads the notification schedule makes, kept to what it needs: the tasks that can fire
// before the schedule's horizon (or at all), the tasks that a burst of writes touched, which
// rows those writes were, and the count of today's tasks.
#pragma once

#include "core/reminder.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kelvarin {

class Repo;

// The rows of tasks and reminders written since the last delivery of
// Repo::watchReminderChanges. With `everything`, what changed cannot be told (the first
// delivery, another connection's commit, a schema change, too many rows): read it all again.
struct ScheduleChanges {
    bool everything = false;
    QSet<qint64> tasks;     // task row ids
    QSet<qint64> reminders; // reminder row ids

    // Rows held at most before a merge gives up for `everything`.
    static constexpr qsizetype kMaxRows = 4096;
    void merge(const ScheduleChanges& other);
    [[nodiscard]] bool empty() const { return !everything && tasks.isEmpty() && reminders.isEmpty(); }
};

// A task as the schedule holds it: its row, what upcomingFires reads, and the rows of its
// live reminders (so that a deleted reminder still names its task).
struct ScheduleTask {
    qint64 rowid = 0;
    ReminderTask task;
    QList<qint64> reminders;

    friend bool operator==(const ScheduleTask&, const ScheduleTask&) = default;
};

// Of Repo::reminderTasks, in row order, at least those with a fire after `now` and before
// `horizon` with that automatic reminder (minutes before the due time, or none), read
// through the due-date index; with no horizon, at least those with any fire after `now`.
// upcomingFires gives the same fires before the horizon of them as of all.
[[nodiscard]] QFuture<QList<ScheduleTask>> scheduleTasksInWindow(Repo& repo, const QDateTime& now,
                                                                 const std::optional<QDateTime>& horizon,
                                                                 std::optional<int> defaultMinutes);
// The open tasks, in row order, among the task rows and the tasks the reminder rows belong
// to now; a row that is gone, or a task that is done or trashed, gives nothing.
[[nodiscard]] QFuture<QList<ScheduleTask>> scheduleTasksOfRows(Repo& repo, const QSet<qint64>& taskRows,
                                                               const QSet<qint64>& reminderRows);
// How many tasks Repo::watchToday lists for the date now, without reading them.
[[nodiscard]] QFuture<int> countToday(Repo& repo, const QString& date);

} // namespace kelvarin
