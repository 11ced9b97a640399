/*
 * Checks how completed and overdue tasks turn into points, levels, streaks and chart counts, and
 * how the text form of vacations is read and written. Small builders make completions and goals,
 * which go into a Progress together with the open tasks and a moment to treat as now. Because that
 * moment is passed in, expected dates and sums can be written out by hand. The cases sit mainly in
 * tables, and the loops add the row's name or input to a failure message.
 */
#include "core/progress.h"

#include "core/date_parser.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Wednesday.
QDateTime now() { return test::local(2026, 3, 4, 15, 45); }

CompletionFact done(int y, int mo, int d, std::optional<QString> due = std::nullopt, int priority = 4, int h = 12) {
    return {test::local(y, mo, d, h, 0), std::move(due), priority};
}

// `count` completions of priority 4 without due date on each given day.
QList<CompletionFact> daysWith(std::initializer_list<QDate> days, int count = 1) {
    QList<CompletionFact> out;
    for (const QDate& d : days) {
        // The hour runs from 9 to 20 and then starts over, so a large count still gives valid
        // times.
        for (int i = 0; i < count; ++i)
            out.append({QDateTime(d, QTime(9 + i % 12, 0)), std::nullopt, 4});
    }
    return out;
}

// Weekdays are numbered from 1 for Monday to 7 for Sunday, in daysOff and weekStart alike. A goal
// of 0 switches that goal off.
Goals goals(int daily, int weekly, QSet<int> daysOff = {}, QList<VacationRange> vacations = {}, int weekStart = 1) {
    Goals g;
    g.dailyGoal = daily;
    g.weeklyGoal = weekly;
    g.daysOff = std::move(daysOff);
    g.vacations = std::move(vacations);
    g.weekStart = weekStart;
    return g;
}

} // namespace

// The rows fit 15 points at priority 4 and 3 more per step up, so 24 at priority 1. Being late
// takes off 5, whether by a day (24 - 5 = 19) or by two months (18 - 5 = 13). Priorities outside 1
// to 4 score like 4.
TEST(Progress, PointsForACompletion) {
    struct Row {
        const char* name;
        CompletionFact fact;
        int points;
    };
    const Row rows[] = {
        {"p1 without due date", done(2026, 3, 4, std::nullopt, 1), 24},
        {"p1 a day late", done(2026, 3, 4, q("2026-03-03"), 1), 19},
        {"p4 on its due date", done(2026, 3, 4, q("2026-03-04"), 4), 15},
        {"p4 on its due date late at night", done(2026, 3, 4, q("2026-03-04"), 4, 23), 15},
        {"p2 early", done(2026, 3, 4, q("2026-03-10"), 2), 21},
        {"p3 late", done(2026, 3, 4, q("2026-01-01"), 3), 13},
        {"priority out of range", done(2026, 3, 4, std::nullopt, 0), 15},
        {"priority 7", done(2026, 3, 4, std::nullopt, 7), 15},
    };
    const Progress p({}, goals(0, 0), {}, now());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(p.pointsFor(r.fact), r.points);
    }
}

// A completion here brings 15 points, a day that meets the daily goal 20 more, and a week that
// meets the weekly goal 50 more. Three on Monday with a goal of 3 make 45 + 20 = 65.
TEST(Progress, DailyAndWeeklyBonuses) {
    const QDate mon(2026, 3, 2);
    const QDate tue(2026, 3, 3);
    struct Row {
        const char* name;
        QList<CompletionFact> facts;
        Goals goals;
        int points;
    };
    // Vacations include their last day: one ending on 2 March covers that Monday, one ending on 1
    // March does not. Frozen days lose the daily bonus but keep their points and still add to the
    // week. 1 March is a Sunday, so it shares a week with the 2nd only when weeks begin on day 7.
    const Row rows[] = {
        {"exactly the daily goal earns it", daysWith({mon}, 3), goals(3, 0), 45 + 20},
        {"one short of the daily goal", daysWith({mon}, 2), goals(3, 0), 30},
        {"the goal on two days", daysWith({mon, tue}, 3), goals(3, 0), 90 + 40},
        {"a day off earns no daily bonus", daysWith({mon}, 3), goals(3, 0, {1}), 45},
        {"a vacation day earns no daily bonus", daysWith({mon}, 3),
         goals(3, 0, {}, {{q("2026-03-01"), q("2026-03-02")}}), 45},
        {"an open vacation covers the day", daysWith({mon}, 3), goals(3, 0, {}, {{q("2026-02-20"), std::nullopt}}),
         45},
        {"a vacation that ended the day before", daysWith({mon}, 3),
         goals(3, 0, {}, {{q("2026-02-20"), q("2026-03-01")}}), 65},
        {"daily goal 0 earns nothing", daysWith({mon}, 3), goals(0, 0), 45},
        {"two dates in one week count the week once", daysWith({mon, tue}, 1), goals(0, 2), 30 + 50},
        {"weekly goal missed", daysWith({mon}, 1), goals(0, 2), 15},
        {"days off still count for the week", daysWith({mon, tue}, 1), goals(0, 2, {1, 2}), 30 + 50},
        {"weeks split by the week start", daysWith({QDate(2026, 3, 1), mon}, 1), goals(0, 2), 30},
        {"weeks joined under a Sunday start", daysWith({QDate(2026, 3, 1), mon}, 1), goals(0, 2, {}, {}, 7), 30 + 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Progress(r.facts, r.goals, {}, now()).karmaPoints(), r.points);
    }
}

// An open task costs nothing for 3 days overdue, then 1 point a day up to 14. Seen from 4 March,
// 28 February is 4 days back and costs 1, while 17 and 20 days back both cost 14. The cap holds
// per task, so two tasks can cost 1 + 14 = 15.
TEST(Progress, OverduePenaltyAndFloor) {
    struct Row {
        const char* name;
        QList<OpenFact> open;
        int penalty;
    };
    const Row rows[] = {
        {"due 3 days ago", {{q("2026-03-01")}}, 0},
        {"due 4 days ago", {{q("2026-02-28")}}, 1},
        {"due 17 days ago", {{q("2026-02-15")}}, 14},
        {"due 20 days ago", {{q("2026-02-12")}}, 14},
        {"due in the future", {{q("2026-04-01")}}, 0},
        {"no due date", {{std::nullopt}}, 0},
        {"unreadable due date", {{q("2026-02-30")}, {q("soon")}}, 0},
        {"penalties add up", {{q("2026-02-28")}, {q("2026-02-12")}}, 15},
    };
    const QList<CompletionFact> facts = daysWith({QDate(2026, 3, 2)}, 2); // 30 points
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Progress(facts, goals(0, 0), r.open, now()).karmaPoints(), 30 - r.penalty);
    }
    // Five tasks at the cap cost 70 against 30 points earned, but the total stops at 0.
    const QList<OpenFact> late(5, OpenFact{q("2025-01-01")});
    EXPECT_EQ(Progress(facts, goals(0, 0), late, now()).karmaPoints(), 0);
    EXPECT_EQ(Progress({}, goals(0, 0), late, now()).karma().points, 0);
}

// Lateness counts calendar days: four days across the spring change are 95 hours, still four days.
TEST(Progress, OverduePenaltyCountsCalendarDaysAcrossClockChanges) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    const QList<CompletionFact> facts = daysWith({QDate(2026, 3, 20)}, 2);
    EXPECT_EQ(Progress(facts, goals(0, 0), {{q("2026-03-26")}}, test::local(2026, 3, 30, 0, 30)).karmaPoints(), 29);
    EXPECT_EQ(Progress(facts, goals(0, 0), {{q("2026-03-27")}}, test::local(2026, 3, 30, 23, 0)).karmaPoints(), 30);
    // The autumn change adds an hour: from the start of the 21st to now is 120.5 hours, which
    // divided by 24 would make 5 days and cost 2. The dates are 4 apart and cost 1.
    EXPECT_EQ(Progress(facts, goals(0, 0), {{q("2026-10-21")}}, test::local(2026, 10, 25, 23, 30)).karmaPoints(), 29);
}

// A level begins exactly at its threshold: 510 - 10 = 500 points is Novice, 499 still Beginner.
// Progress is the share of the way to the next threshold, so 499 of 500 gives 0.998. The last
// level has no next one and reports 1.0.
TEST(Progress, KarmaLevels) {
    struct Row {
        int completions; // 15 points each
        int penaltyDays; // extra days overdue of one open task beyond 3
        const char* level;
        std::optional<const char*> next;
        double progress;
    };
    // 34 x 15 = 510 points; one task 14 days late costs 11 -> 499.
    const Row rows[] = {
        {0, 0, "Beginner", "Novice", 0.0},
        {34, 11, "Beginner", "Novice", 0.998},
        {34, 10, "Novice", "Intermediate", 0.0},
        {500, 0, "Expert", "Master", 0.0},
        {2000, 0, "Enlightened", std::nullopt, 1.0},
        {2001, 0, "Enlightened", std::nullopt, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.completions << " completions");
        QList<OpenFact> open;
        // Going back 3 further days uses up the free ones, so the penalty equals penaltyDays. This
        // holds only up to the cap of 14.
        if (r.penaltyDays > 0)
            open.append({formatDate(QDate(2026, 3, 4).addDays(-3 - r.penaltyDays))});
        QList<CompletionFact> facts;
        for (int i = 0; i < r.completions; ++i)
            facts.append(done(2026, 3, 4));
        const KarmaStatus k = Progress(facts, goals(0, 0), open, now()).karma();
        EXPECT_EQ(k.level.name, q(r.level));
        // Has to end the test on a mismatch, because k.next is dereferenced below after a look at
        // r.next alone.
        ASSERT_EQ(k.next.has_value(), r.next.has_value());
        if (r.next) {
            EXPECT_EQ(k.next->name, q(*r.next));
        }
        EXPECT_NEAR(k.progress, r.progress, 1e-9);
    }
    const QList<KarmaLevel>& levels = karmaLevels();
    ASSERT_EQ(levels.size(), 8);
    EXPECT_EQ(levels[3], (KarmaLevel{q("Professional"), 5000}));
    EXPECT_EQ(levels[6], (KarmaLevel{q("Grandmaster"), 20000}));
}

// A Streak holds the current run, then the best one. The current run may end yesterday, since
// today can still be met, but an earlier gap breaks it: Friday to Sunday and then Tuesday give a
// best of 3 and a current of 1.
TEST(Progress, DailyStreak) {
    // Today is Wednesday 2026-03-04.
    const QDate fri(2026, 2, 27), sat(2026, 2, 28), sun(2026, 3, 1), mon(2026, 3, 2), tue(2026, 3, 3),
        wed(2026, 3, 4);
    struct Row {
        const char* name;
        QList<CompletionFact> facts;
        Goals goals;
        Streak expected;
    };
    // Frozen days neither lengthen nor break a streak: with Sunday off, Friday, Saturday, Monday
    // and Tuesday make 4 in a row.
    const Row rows[] = {
        {"no completions", {}, goals(1, 0), {0, 0}},
        {"goal off", daysWith({mon, tue}), goals(0, 0), {0, 0}},
        {"every day up to today", daysWith({mon, tue, wed}), goals(1, 0), {3, 3}},
        {"today not yet met keeps the streak", daysWith({mon, tue}), goals(1, 0), {2, 2}},
        {"a missed earlier day resets current", daysWith({fri, sat, sun, tue}), goals(1, 0), {1, 3}},
        {"a day off is passed over", daysWith({fri, sat, mon, tue}), goals(1, 0, {7}), {4, 4}},
        {"a vacation is passed over", daysWith({fri, tue}), goals(1, 0, {}, {{q("2026-02-28"), q("2026-03-02")}}),
         {2, 2}},
        {"short of the goal counts as missed", daysWith({sun, mon}, 1) + daysWith({tue}, 2), goals(2, 0), {1, 1}},
        {"a completion later today counts", daysWith({tue, wed}), goals(1, 0), {2, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Progress(r.facts, r.goals, {}, now()).dailyStreak(), r.expected);
    }
}

TEST(Progress, WeeklyStreak) {
    // Weeks (Monday start) of 2026-02-09, -16, -23 and 2026-03-02 (this week).
    const QDate w1(2026, 2, 10), w2(2026, 2, 17), w3(2026, 2, 24), w4(2026, 3, 3);
    // Runs from Monday to Sunday, so the whole third week is frozen. A row below ends a day
    // earlier, and that one free day makes the week count as missed.
    const VacationRange weekThree{q("2026-02-23"), q("2026-03-01")};
    struct Row {
        const char* name;
        QList<CompletionFact> facts;
        Goals goals;
        Streak expected;
    };
    // With all seven weekdays off, each week is passed over, even those with completions. In the
    // last row Tuesday the 10th and Sunday the 15th meet a goal of 2 together, for a best of 1;
    // the two empty weeks after them bring current to 0.
    const Row rows[] = {
        {"no completions", {}, goals(0, 1), {0, 0}},
        {"goal off", daysWith({w1}), goals(0, 0), {0, 0}},
        {"every week", daysWith({w1, w2, w3, w4}), goals(0, 1), {4, 4}},
        {"this week not yet met", daysWith({w1, w2, w3}), goals(0, 1), {3, 3}},
        {"a missed week resets current", daysWith({w1, w2, w4}), goals(0, 1), {1, 2}},
        {"a week all on vacation is passed over", daysWith({w1, w2, w4}), goals(0, 1, {}, {weekThree}), {3, 3}},
        {"a week partly on vacation still counts", daysWith({w1, w2, w4}),
         goals(0, 1, {}, {{q("2026-02-23"), q("2026-02-28")}}), {1, 2}},
        {"a week of days off is passed over", daysWith({w1, w2, w4}), goals(0, 1, {1, 2, 3, 4, 5, 6, 7}), {0, 0}},
        {"the goal counts the whole week", daysWith({w1, QDate(2026, 2, 15)}), goals(0, 2), {0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Progress(r.facts, r.goals, {}, now()).weeklyStreak(), r.expected);
    }
}

// Charts run from oldest to newest and end with the period that holds today. Weeks and months
// carry the date of their first day, and empty periods stay in the list with a count of 0.
TEST(Progress, ChartCounts) {
    const QList<CompletionFact> facts = daysWith({QDate(2026, 3, 4), QDate(2026, 3, 1)}, 2) +
                                        daysWith({QDate(2026, 2, 19), QDate(2025, 4, 30), QDate(2025, 3, 31)});
    const Progress p(facts, goals(0, 0), {}, now());

    const QList<DayCount> days = p.perDay();
    ASSERT_EQ(days.size(), 14);
    EXPECT_EQ(days.front(), (DayCount{QDate(2026, 2, 19), 1}));
    EXPECT_EQ(days[10], (DayCount{QDate(2026, 3, 1), 2}));
    EXPECT_EQ(days.back(), (DayCount{QDate(2026, 3, 4), 2}));

    const QList<DayCount> weeks = p.perWeek();
    ASSERT_EQ(weeks.size(), 12);
    EXPECT_EQ(weeks.back(), (DayCount{QDate(2026, 3, 2), 2}));
    EXPECT_EQ(weeks[10], (DayCount{QDate(2026, 2, 23), 2}));
    EXPECT_EQ(weeks.front(), (DayCount{QDate(2025, 12, 15), 0}));

    const QList<DayCount> sundayWeeks = Progress(facts, goals(0, 0, {}, {}, 7), {}, now()).perWeek();
    EXPECT_EQ(sundayWeeks.back(), (DayCount{QDate(2026, 3, 1), 4}));

    const QList<DayCount> months = p.perMonth();
    ASSERT_EQ(months.size(), 12);
    // The completion of 31 March 2025 falls just before this month and must not be added to March
    // 2026.
    EXPECT_EQ(months.front(), (DayCount{QDate(2025, 4, 1), 1}));
    EXPECT_EQ(months[10], (DayCount{QDate(2026, 2, 1), 1}));
    EXPECT_EQ(months.back(), (DayCount{QDate(2026, 3, 1), 4}));

    const QList<DayCount> newYear = Progress(facts, goals(0, 0), {}, test::local(2026, 1, 10)).perMonth();
    EXPECT_EQ(newYear.front().day, QDate(2025, 2, 1));
    EXPECT_EQ(newYear[1], (DayCount{QDate(2025, 3, 1), 1}));
    EXPECT_EQ(newYear.back().day, QDate(2026, 1, 1));
}

// Berlin is an hour ahead of UTC at both moments. The completion at 00:30 on the 26th is 23:30 on
// the 25th in UTC, so counting by UTC date would leave today empty and break the streak of 2.
TEST(Progress, CountsAreFixedAtTheLocalDate) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    // 23:30 local is already the next day in UTC; the local date counts.
    const QList<CompletionFact> facts = {{test::local(2026, 10, 25, 23, 30), std::nullopt, 4},
                                         {test::local(2026, 10, 26, 0, 30), std::nullopt, 4}};
    const Progress p(facts, goals(1, 0), {}, test::local(2026, 10, 26, 8, 0));
    EXPECT_EQ(p.today(), QDate(2026, 10, 26));
    EXPECT_EQ(p.perDate().value(q("2026-10-25")), 1);
    EXPECT_EQ(p.perDate().value(q("2026-10-26")), 1);
    EXPECT_EQ(p.dailyStreak(), (Streak{2, 2}));
    EXPECT_EQ(p.perDay().back(), (DayCount{QDate(2026, 10, 26), 1}));
}

// A missing or unreadable end leaves a range open, while an unreadable start drops that range and
// keeps its neighbours. Parts after the second are ignored.
TEST(Progress, VacationsText) {
    struct Row {
        std::optional<QString> text;
        QList<VacationRange> expected;
    };
    const Row rows[] = {
        {std::nullopt, {}},
        {q(""), {}},
        {q("  "), {}},
        {q("2026-03-01"), {{q("2026-03-01"), std::nullopt}}},
        {q("2026-03-01.."), {{q("2026-03-01"), std::nullopt}}},
        {q("2026-03-01..2026-03-10"), {{q("2026-03-01"), q("2026-03-10")}}},
        {q("2026-03-01..2026-02-30"), {{q("2026-03-01"), std::nullopt}}},
        {q("2026-02-30..2026-03-10"), {}},
        {q(" 2026-03-01..2026-03-10 , bogus, 2026-07-01..2026-07-14..2026-08-01"),
         {{q("2026-03-01"), q("2026-03-10")}, {q("2026-07-01"), q("2026-07-14")}}},
        {q("2026-03-01..2026-03-10,,2026-12-24.."), {{q("2026-03-01"), q("2026-03-10")}, {q("2026-12-24"), std::nullopt}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.value_or(q("<null>")).toStdString());
        EXPECT_EQ(Goals::parseVacations(r.text), r.expected);
    }
    // An open range is written with its dots even if it was read without them, so the text can
    // change while the range stays the same.
    EXPECT_EQ(Goals::encodeVacations(Goals::parseVacations(q("2026-03-01"))), q("2026-03-01.."));
    EXPECT_EQ(Goals::encodeVacations({{q("2026-03-01"), q("2026-03-10")}, {q("2026-12-24"), std::nullopt}}),
              q("2026-03-01..2026-03-10,2026-12-24.."));
    EXPECT_EQ(Goals::encodeVacations({}), q(""));
}

TEST(Progress, IsFrozen) {
    const Goals g = goals(1, 1, {6, 7}, {{q("2026-03-10"), q("2026-03-12")}, {q("2026-12-20"), std::nullopt}});
    struct Row {
        QDate day;
        bool frozen;
    };
    // 19 December lies before the open vacation but is a Saturday, a day off. 5 May 2027 is a
    // Wednesday, frozen because that vacation has no end.
    const Row rows[] = {
        {QDate(2026, 3, 7), true},    {QDate(2026, 3, 9), false},  {QDate(2026, 3, 10), true},
        {QDate(2026, 3, 12), true},   {QDate(2026, 3, 13), false}, {QDate(2026, 12, 19), true},
        {QDate(2026, 12, 18), false}, {QDate(2027, 5, 5), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(formatDate(r.day).toStdString());
        EXPECT_EQ(g.isFrozen(r.day), r.frozen);
    }
}
