/*
 * Turns the split task blocks into the flat entry lists of the Today and Upcoming screens. Both
 * builders put the overdue block first through one helper, then add a header and rows for each
 * day. The split itself happens before, in splitToday() or by the caller, so the order of tasks
 * within a block is kept as given. overdueEntry() makes the header that a caller can hand in
 * through DateListWidgets.
 */
#include "ui/screens/date_entries.h"

#include "ui/kit/date_text.h"
#include "ui/screens/overdue.h"
#include "ui/theme.h"

#include <QPointer>
#include <QPushButton>

namespace kelvarin {

TaskEntry dateListRow(const Shared<Task>& task, bool dragHandle) {
    TaskEntry e;
    e.row = TreeRow{task, 0, false, false};
    e.dragHandle = dragHandle;
    e.showProject = true;
    e.showDetails = true;
    return e;
}

namespace {

void addOverdue(QList<ListEntry>& out, const TaskList& overdue, const DateListWidgets& widgets,
                bool dragHandle) {
    if (overdue.isEmpty())
        return;
    // Without a header from the caller, a plain one with the same label and count stands in.
    out.append(widgets.overdueHeader ? widgets.overdueHeader(overdue)
                                     : HeaderEntry{QStringLiteral("Overdue"), int(overdue.size())});
    for (const Shared<Task>& t : overdue.rows())
        out.append(dateListRow(t, dragHandle));
}

} // namespace

QList<ListEntry> buildTodayEntries(const TaskList& tasks, const QDateTime& now,
                                   const TodayListOptions& options, const DateListWidgets& widgets) {
    return buildTodayEntries(splitToday(tasks, now), options, widgets);
}

QList<ListEntry> buildTodayEntries(const TodayBlocks& blocks, const TodayListOptions& options,
                                   const DateListWidgets& widgets) {
    QList<ListEntry> out;
    // Three more than the rows: the goal card, the overdue header and the "Today" header.
    out.reserve(blocks.overdue.size() + blocks.today.size() + 3);
    // The goal must be above 0 here, as GoalCard divides by it.
    if (options.karmaEnabled && options.dailyGoal > 0 && widgets.goalCard)
        out.append(WidgetEntry{widgets.goalCard(options.dailyGoal), QStringLiteral("goal")});
    addOverdue(out, blocks.overdue, widgets, options.wide);
    if (!blocks.overdue.isEmpty() || !blocks.today.isEmpty())
        out.append(HeaderEntry{QStringLiteral("Today"), int(blocks.today.size())});
    for (const Shared<Task>& t : blocks.today.rows())
        out.append(dateListRow(t, options.wide));
    return out;
}

QList<ListEntry> buildUpcomingEntries(const UpcomingBlocks& blocks, const QDateTime& now,
                                      const DateListWidgets& widgets) {
    QList<ListEntry> out;
    // No drag handles in this list. The block is empty unless the focus is today, and then adds no
    // header either.
    addOverdue(out, blocks.overdue, widgets, false);
    for (const UpcomingDay& day : blocks.days) {
        out.append(HeaderEntry{dayHeading(day.date, now), int(day.tasks.size())});
        for (const Shared<Task>& t : day.tasks.rows())
            out.append(dateListRow(t, false));
    }
    return out;
}

HeaderEntry overdueEntry(QWidget* context, const TaskList& tasks) {
    // Made without a parent: whoever puts the header on screen has to take the button over.
    auto* button = new QPushButton(QStringLiteral("Reschedule"));
    button->setProperty("kind", QStringLiteral("text"));
    button->setAccessibleName(QStringLiteral("Reschedule"));
    QPointer<QWidget> ctx = context;
    // The button is the connection's context, so the connection ends with it. `tasks` is a copy: a
    // click moves the tasks this header was built for, not those of a later list.
    QObject::connect(button, &QPushButton::clicked, button, [ctx, tasks] {
        if (ctx)
            rescheduleOverdue(ctx, tasks);
    });
    HeaderEntry h;
    h.label = QStringLiteral("Overdue");
    h.count = int(tasks.size());
    h.trailing = button;
    h.color = currentScheme().error;
    return h;
}

} // namespace kelvarin
