// The entries of the Today and Upcoming lists, built from the watched tasks at one moment.
// The widgets they carry (the goal card, the overdue header with its "Reschedule" button)
// come from the caller, so the builders stay free of the screen and easy to test.
#pragma once

#include "ui/screens/date_lists.h"
#include "ui/views/entry_list.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

namespace kelvarin {

struct DateListWidgets {
    // The daily-goal card for a goal above 0.
    std::function<QWidget*(int goal)> goalCard;
    // The "Overdue" header over these tasks.
    std::function<HeaderEntry(const TaskList& overdue)> overdueHeader;
};

struct TodayListOptions {
    bool karmaEnabled = true;
    int dailyGoal = 0;
    bool wide = false; // rows get a drag handle, to be dropped on the sidebar
};

// A task's row in the Today and Upcoming lists.
[[nodiscard]] TaskEntry dateListRow(const Shared<Task>& task, bool dragHandle);

// The goal card (karma on and a goal above 0), the overdue block, a "Today" header when
// anything is due (its count the tasks of today, 0 with only overdue ones), today's rows.
[[nodiscard]] QList<ListEntry> buildTodayEntries(const TaskList& tasks, const QDateTime& now,
                                                 const TodayListOptions& options,
                                                 const DateListWidgets& widgets);
// The same from the blocks split at one moment.
[[nodiscard]] QList<ListEntry> buildTodayEntries(const TodayBlocks& blocks, const TodayListOptions& options,
                                                 const DateListWidgets& widgets);

// The overdue block (when the focus is today), then one `dayHeading` header per day with
// its rows.
[[nodiscard]] QList<ListEntry> buildUpcomingEntries(const UpcomingBlocks& blocks, const QDateTime& now,
                                                    const DateListWidgets& widgets);

// The "Overdue" header over `tasks` in the error colour, with the "Reschedule" button that
// runs `rescheduleOverdue` with `context` (the screen, which outlives list rebuilds).
[[nodiscard]] HeaderEntry overdueEntry(QWidget* context, const TaskList& tasks);

} // namespace kelvarin
