/*
 * Checks the plain functions under the date screens: splitting tasks into overdue and today,
 * grouping upcoming tasks by day, finding the first day of the week strip and wording the
 * reschedule message. They work on values without a window or a repository. `now` is passed in,
 * fixed at 10 March 2026, 14:00, so results do not depend on the clock. Task lists and day blocks
 * are compared through their ids.
 */
#include "ui/screens/date_lists.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// The id doubles as the title; a missing time means the task is due on the whole day.
Task dated(const QString& id, const std::optional<QString>& date, const std::optional<QString>& time = {}) {
    Task t{};
    t.id = id;
    t.title = id;
    t.projectId = QStringLiteral("inbox");
    t.dueDate = date;
    t.dueTime = time;
    return t;
}

QStringList idsOf(const TaskList& tasks) {
    QStringList out;
    for (const Task& t : tasks)
        out.append(t.id);
    return out;
}

// Writes the blocks in their own order, as in "2026-03-10=t1 2026-03-12=m1,m2", so one comparison
// covers the days, their order and the tasks in each.
QString daysOf(const UpcomingBlocks& b) {
    QStringList parts;
    for (const UpcomingDay& d : b.days)
        parts.append(d.date + QLatin1Char('=') + idsOf(d.tasks).join(QLatin1Char(',')));
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(DateLists, TodaySplitsOverdueFromToday) {
    const QDateTime now = local(2026, 3, 10, 14, 0);
    struct Case {
        const char* name;
        TaskList tasks;
        QStringList overdue;
        QStringList today;
    };
    // The edge lies at `now`: 13:59 is overdue and 14:01 is not, while a task dated today without
    // a time stays in today. 30 February is no real date, so that task lands in neither block,
    // like an undated one. Both blocks keep the order of the input and do not sort.
    const Case cases[] = {
        {"only overdue", {dated("a", "2026-03-09")}, {"a"}, {}},
        {"a time already past today is overdue",
         {dated("a", "2026-03-10", "13:59"), dated("b", "2026-03-10", "14:01"), dated("c", "2026-03-10")},
         {"a"},
         {"b", "c"}},
        {"order of the result kept",
         {dated("x", "2026-03-10"), dated("y", "2026-02-01"), dated("z", "2026-03-10"),
          dated("w", "2025-12-31")},
         {"y", "w"},
         {"x", "z"}},
        {"later and undated tasks are neither", {dated("a", "2026-03-11"), dated("b", std::nullopt)}, {}, {}},
        {"unreadable date is neither", {dated("a", "2026-02-30")}, {}, {}},
        {"a run of one due moment, then another",
         {dated("a", "2026-03-10", "14:01"), dated("b", "2026-03-10", "14:01"),
          dated("c", "2026-03-10", "13:59")},
         {"c"},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TodayBlocks b = splitToday(c.tasks, now);
        EXPECT_EQ(idsOf(b.overdue), c.overdue);
        EXPECT_EQ(idsOf(b.today), c.today);
        // anyOverdue() gives its answer without the split, so it has to agree with splitToday() in
        // each case.
        EXPECT_EQ(anyOverdue(c.tasks, now), !c.overdue.isEmpty());
    }
}

TEST(DateLists, UpcomingGroupsByDayFromTheFocus) {
    const QDateTime now = local(2026, 3, 10, 14, 0);
    // The order is mixed on purpose. "w1" stands between "m1" and "m2", yet both of these must end
    // in one block for 12 March.
    const TaskList tasks{dated("old", "2026-03-01"),         dated("past", "2026-03-10", "09:00"),
                         dated("t1", "2026-03-10", "18:00"), dated("m1", "2026-03-12"),
                         dated("w1", "2026-03-11"),          dated("m2", "2026-03-12", "08:00"),
                         dated("f1", "2026-04-02")};
    struct Case {
        const char* name;
        QDate focus;
        QStringList overdue;
        QString days;
    };
    // Days come in the order in which their first task appears, so the 12th stands before the
    // 11th. "past" is due today at 09:00 and counts as overdue. With a later focus the overdue
    // block is empty, not just hidden.
    const Case cases[] = {
        {"focus today",
         QDate(2026, 3, 10),
         {"old", "past"},
         "2026-03-10=t1 2026-03-12=m1,m2 2026-03-11=w1 2026-04-02=f1"},
        {"later focus drops overdue and earlier days",
         QDate(2026, 3, 12),
         {},
         "2026-03-12=m1,m2 2026-04-02=f1"},
        {"focus after every task", QDate(2026, 5, 1), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpcomingBlocks b = splitUpcoming(tasks, now, c.focus);
        EXPECT_EQ(idsOf(b.overdue), c.overdue);
        EXPECT_EQ(daysOf(b), c.days);
        // The strip counts every day that has tasks which are not overdue, whatever the focus.
        const QHash<QString, int> counts{
            {"2026-03-10", 1}, {"2026-03-11", 1}, {"2026-03-12", 2}, {"2026-04-02", 1}};
        // "past" is overdue and adds nothing, so 10 March counts "t1" alone. The whole hash is
        // compared, so a key for "old" on 1 March would fail too.
        EXPECT_EQ(b.counts, counts);
    }
}

TEST(DateLists, StripStartsOnTheWeekStart) {
    struct Case {
        QDate selected;
        // Numbered as Qt numbers weekdays, from 1 for Monday to 7 for Sunday.
        int weekStart;
        QDate first;
    };
    // 2026-03-11 is a Wednesday.
    const Case cases[] = {
        {QDate(2026, 3, 11), 1, QDate(2026, 3, 9)},  // Monday
        {QDate(2026, 3, 11), 7, QDate(2026, 3, 8)},  // the Sunday before
        {QDate(2026, 3, 11), 6, QDate(2026, 3, 7)},  // the Saturday before
        {QDate(2026, 3, 9), 1, QDate(2026, 3, 9)},   // selected on the week start
        {QDate(2026, 3, 14), 6, QDate(2026, 3, 14)}, // Saturday with weekStart 6
        {QDate(2026, 3, 8), 1, QDate(2026, 3, 2)},   // Sunday with weekStart 1
        {QDate(2026, 1, 1), 1, QDate(2025, 12, 29)}, // across the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.toString(Qt::ISODate).toStdString() + " ws " + std::to_string(c.weekStart));
        // The strip begins (weekday - weekStart + 7) % 7 days before the selected one. Wednesday
        // with weekStart 6 gives (3 - 6 + 7) % 7 = 4 days, from the 11th to the 7th. When the
        // selected day is the week start itself the result is 0 days, not a full week.
        EXPECT_EQ(weekStripStart(c.selected, c.weekStart), c.first);
    }
}

// The singular is for exactly 1; zero takes the plural.
TEST(DateLists, PluralTexts) {
    EXPECT_EQ(rescheduledTasksText(1), "Rescheduled 1 task");
    EXPECT_EQ(rescheduledTasksText(2), "Rescheduled 2 tasks");
    EXPECT_EQ(rescheduledTasksText(0), "Rescheduled 0 tasks");
}
