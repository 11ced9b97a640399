// The reads the notification schedule makes after every burst of writes, kept to what the
// schedule needs: the tasks that can still fire, and the count of today's tasks.
#pragma once

#include "core/reminder.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace kelvarin {

class Repo;

// Those of Repo::reminderTasks that can still fire after `now` with that automatic reminder
// (minutes before the due time, or none): upcomingFires makes the same fires of them as of all.
[[nodiscard]] QFuture<QList<ReminderTask>> reminderTasksThatCanFire(Repo& repo, const QDateTime& now,
                                                                    std::optional<int> defaultMinutes);
// How many tasks Repo::watchToday lists for the date now, without reading them.
[[nodiscard]] QFuture<int> countToday(Repo& repo, const QString& date);

} // namespace kelvarin
