/*
 * Checks how a ReminderSpec is stored, described and typed, which fires a list of tasks produces,
 * when a task is overdue and where a repeating one lands once completed. Table tests loop over
 * rows under SCOPED_TRACE, so a failure names its row. The upcomingFires tests build tasks with
 * task() and check time, origin and stable id of the fires. The current moment is passed in as an
 * argument, so results do not hang on the system clock.
 */
#include "core/reminder.h"

#include "core/date_parser.h"
#include "core/recurrence.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvarin;

namespace kelvarin {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their types; in the anonymous namespace below they would no longer be picked.
// Numbers are plain minutes: at(540) prints as "at 540".
void PrintTo(const ReminderSpec& s, std::ostream* os) {
    if (s.atMinutes) {
        *os << "at " << *s.atMinutes;
    } else if (s.minutesBefore) {
        *os << *s.minutesBefore << " before";
    } else {
        *os << "<empty spec>";
    }
}
void PrintTo(const NextDue& n, std::ostream* os) {
    *os << n.dueDate.toStdString() << " " << (n.dueTime ? n.dueTime->toStdString() : std::string("no time"));
}
} // namespace kelvarin

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

constexpr int kMaxInt = std::numeric_limits<int>::max();

// The title is derived from the id, so "t1" is titled "t1 title". Date and time are passed as
// stored text, which lets a test hand in unreadable ones such as "tomorrow".
ReminderTask task(const char* id, std::optional<QString> dueDate, std::optional<QString> dueTime,
                  QList<ReminderSpec> specs = {}, std::optional<QDateTime> snoozedUntil = std::nullopt) {
    return ReminderTask{q(id), q(id) + q(" title"), dueDate, dueTime, specs, snoozedUntil};
}

} // namespace

TEST(ReminderSpec, DecodesOnlyTheStoredForms) {
    struct Row {
        const char* text;
        std::optional<ReminderSpec> expected;
    };
    // The stored form is strict: digits and a lower-case m for an offset, or two-digit hour and
    // minute for a time of day, where 09:00 is 9 * 60 = 540. Blanks, signs and a trailing newline
    // are refused, not trimmed, and 0m is a real offset, not an absent one.
    const Row rows[] = {
        {"30m", ReminderSpec::before(30)},
        {"0m", ReminderSpec::before(0)},
        {"1440m", ReminderSpec::before(1440)},
        {"2147483647m", ReminderSpec::before(kMaxInt)},
        {"09:00", ReminderSpec::at(540)},
        {"23:59", ReminderSpec::at(1439)},
        {"9:00", std::nullopt},
        {"24:00", std::nullopt},
        {"30", std::nullopt},
        {"30M", std::nullopt},
        {"m", std::nullopt},
        {"-5m", std::nullopt},
        {" 30m", std::nullopt},
        {"30m\n", std::nullopt},
        {"", std::nullopt},
        // Too long for an int: a damaged or hostile row from sync or a restore.
        {"2147483648m", std::nullopt},
        {"99999999999999999999999999999999m", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(ReminderSpec::decode(q(r.text)), r.expected);
    }
}

TEST(ReminderSpec, EncodeRoundTripsThroughDecode) {
    struct Row {
        ReminderSpec spec;
        const char* text;
    };
    const Row rows[] = {
        {ReminderSpec::at(540), "09:00"},
        {ReminderSpec::at(0), "00:00"},
        {ReminderSpec::before(90), "90m"},
        {ReminderSpec::before(0), "0m"},
        {ReminderSpec::before(kMaxInt), "2147483647m"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.spec.encode(), q(r.text));
        // Closes the loop: whatever encode writes to storage has to read back as an equal spec,
        // including both zero values.
        EXPECT_EQ(ReminderSpec::decode(r.spec.encode()), r.spec);
    }
}

TEST(ReminderSpec, DescribesInDaysHoursOrMinutes) {
    struct Row {
        ReminderSpec spec;
        bool use24h;
        const char* text;
    };
    // The wording takes the largest unit that divides the offset exactly. 1440 is one day, but
    // 1500 is 60 over a day and reads as 25 hours, and 90 is no whole number of hours and stays in
    // minutes.
    const Row rows[] = {
        {ReminderSpec::before(0), true, "When due"},
        {ReminderSpec::before(1), true, "1 minute before"},
        {ReminderSpec::before(45), true, "45 minutes before"},
        {ReminderSpec::before(60), true, "1 hour before"},
        {ReminderSpec::before(90), true, "90 minutes before"},
        {ReminderSpec::before(120), true, "2 hours before"},
        {ReminderSpec::before(1440), true, "1 day before"},
        {ReminderSpec::before(2880), true, "2 days before"},
        {ReminderSpec::before(1500), true, "25 hours before"},
        {ReminderSpec::at(1020), true, "At 17:00"},
        {ReminderSpec::at(1020), false, "At 5:00 PM"},
        {ReminderSpec::at(0), false, "At 12:00 AM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.spec.describe(r.use24h), q(r.text));
    }
    EXPECT_EQ(ReminderSpec::at(540).describe(), q("At 09:00"));
}

TEST(ReminderSpec, ReadsTypedOffsetsAndWholeTimePhrases) {
    struct Row {
        const char* text;
        std::optional<ReminderSpec> expected;
    };
    // Typed text is read more freely than the stored form: case, outer blanks, unit names and a
    // closing "before" are accepted. The whole text must still be a reminder, so "5pm please" is
    // not cut down to 5pm. At the limit, 1491308 * 1440 = 2147483520 fits an int, while one more
    // day gives 2147484960, past 2147483647.
    const Row rows[] = {
        {"30", std::nullopt},
        {"30m", ReminderSpec::before(30)},
        {"30 min", ReminderSpec::before(30)},
        {"30 minutes before", ReminderSpec::before(30)},
        {"  30 MINS  ", ReminderSpec::before(30)},
        {"0m", ReminderSpec::before(0)},
        {"2h", ReminderSpec::before(120)},
        {"2 hrs before", ReminderSpec::before(120)},
        {"1 hour", ReminderSpec::before(60)},
        {"1d", ReminderSpec::before(1440)},
        {"1 day", ReminderSpec::before(1440)},
        {"3 days before", ReminderSpec::before(4320)},
        {"at 5pm", ReminderSpec::at(1020)},
        {"17:30", ReminderSpec::at(1050)},
        {"noon", ReminderSpec::at(720)},
        {"remind me at 5pm", std::nullopt},
        {"5pm please", std::nullopt},
        {"25:00", std::nullopt},
        {"30 seconds", std::nullopt},
        {"", std::nullopt},
        // The largest count of days that still fits an int of minutes, and one more.
        {"1491308 days", ReminderSpec::before(1491308 * 1440)},
        {"1491309 days", std::nullopt},
        {"99999999999999999999 minutes", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(parseReminderText(q(r.text)), r.expected);
    }
}

TEST(ReminderStable, HashesUtf16UnitsInto30Bits) {
    // The value is a base-31 polynomial over the code units: 97 * 31 * 31 + 98 * 31 + 99 = 96354.
    // Another hash would change the stable ids built from it.
    EXPECT_EQ(detail::stableHash(q("abc")), 96354);
    EXPECT_EQ(detail::stableHash(QString()), 0);
    // Long enough for the running value to outgrow 30 bits many times; the result must still be
    // neither negative nor larger.
    const int long_ = detail::stableHash(QString(5000, QChar(0xFFFF)));
    EXPECT_GE(long_, 0);
    EXPECT_LE(long_, 0x3fffffff);
}

class UpcomingFires : public ::testing::Test {
protected:
    // The due dates in these tests are chosen around this moment: 2026-03-04 is today and
    // 2026-03-05 tomorrow.
    const QDateTime now = test::local(2026, 3, 4, 10, 0);
};

TEST_F(UpcomingFires, SpecAtTheDefaultMomentSuppressesTheDefault) {
    const ReminderTask t =
        task("t1", q("2026-03-05"), q("09:00"), {ReminderSpec::before(15), ReminderSpec::at(525)});

    // Fifteen minutes before 09:00 is 08:45, and 525 is 8 * 60 + 45, the same moment. The default
    // of 15 lands there too and gives way, while the task's own two specs both fire, in the order
    // they are listed.
    const QList<Fire> with15 = upcomingFires({t}, now, 15);
    ASSERT_EQ(with15.size(), 2);
    for (const Fire& f : with15) {
        EXPECT_EQ(f.at, test::local(2026, 3, 5, 8, 45));
        EXPECT_FALSE(f.isDefault);
        EXPECT_EQ(f.taskId, q("t1"));
        EXPECT_EQ(f.title, q("t1 title"));
    }
    EXPECT_EQ(with15[0].spec, ReminderSpec::before(15));
    EXPECT_EQ(with15[1].spec, ReminderSpec::at(525));

    // A default of 30 falls on 08:30, where the task has nothing of its own, so it is added and
    // sorts first.
    const QList<Fire> with30 = upcomingFires({t}, now, 30);
    ASSERT_EQ(with30.size(), 3);
    EXPECT_EQ(with30[0].at, test::local(2026, 3, 5, 8, 30));
    EXPECT_TRUE(with30[0].isDefault);
    EXPECT_EQ(with30[0].spec, ReminderSpec::before(30));

    EXPECT_EQ(upcomingFires({t}, now, std::nullopt).size(), 2);
}

TEST_F(UpcomingFires, DayWithoutTimeFiresOnlyAbsoluteSpecs) {
    const ReminderTask t = task("t1", q("2026-03-05"), std::nullopt,
                                {ReminderSpec::before(0), ReminderSpec::at(480), ReminderSpec::before(30)});
    // An offset needs a due time to count back from, so before(0), before(30) and the default
    // yield nothing. at(480) needs the day alone and gives 08:00.
    const QList<Fire> fires = upcomingFires({t}, now, 15);
    ASSERT_EQ(fires.size(), 1);
    EXPECT_EQ(fires[0].at, test::local(2026, 3, 5, 8, 0));
    EXPECT_EQ(fires[0].spec, ReminderSpec::at(480));

    // An unreadable due time is no time at all; an unreadable due date is no date.
    EXPECT_EQ(
        upcomingFires({task("t2", q("2026-03-05"), q("9:00"), {ReminderSpec::before(0)})}, now, 15).size(),
        0);
    EXPECT_EQ(upcomingFires({task("t3", q("tomorrow"), q("09:00"), {ReminderSpec::at(480)})}, now, 15).size(),
              0);
}

TEST_F(UpcomingFires, OnlyMomentsAfterNowFire) {
    // Due today at 10:30; "now" walks across the fire moments.
    const ReminderTask t = task("t1", q("2026-03-04"), q("10:30"),
                                {ReminderSpec::before(0), ReminderSpec::before(30), ReminderSpec::at(615)});
    struct Row {
        QDateTime now;
        QList<QDateTime> moments;
    };
    // The specs yield 10:30, 10:00 and 10:15 in listed order, yet the fires must come out in time
    // order. Seconds count: at 10:29:59 the 10:30 fire is still ahead.
    const Row rows[] = {
        {test::local(2026, 3, 4, 9, 59),
         {test::local(2026, 3, 4, 10, 0), test::local(2026, 3, 4, 10, 15), test::local(2026, 3, 4, 10, 30)}},
        // A fire exactly at now has had its moment.
        {test::local(2026, 3, 4, 10, 0), {test::local(2026, 3, 4, 10, 15), test::local(2026, 3, 4, 10, 30)}},
        {test::local(2026, 3, 4, 10, 29, 59), {test::local(2026, 3, 4, 10, 30)}},
        {test::local(2026, 3, 4, 10, 30), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.now.toString(Qt::ISODate).toStdString());
        QList<QDateTime> got;
        for (const Fire& f : upcomingFires({t}, r.now, std::nullopt)) {
            got.append(f.at);
        }
        EXPECT_EQ(got, r.moments);
    }
}

TEST_F(UpcomingFires, DefaultIsRelativeToTheDueMomentAndMustBeAhead) {
    const QList<ReminderTask> tasks = {
        task("soon", q("2026-03-04"), q("10:20")),  // default at 09:50: already past
        task("later", q("2026-03-04"), q("11:00")), // default at 10:30
        task("dayonly", q("2026-03-05"), std::nullopt),
    };
    // Three tasks, one fire. "dayonly" has no due time to count back from, and "soon" is still due
    // later today, but its missed default is not moved up.
    const QList<Fire> fires = upcomingFires(tasks, now, 30);
    ASSERT_EQ(fires.size(), 1);
    EXPECT_EQ(fires[0].taskId, q("later"));
    EXPECT_EQ(fires[0].at, test::local(2026, 3, 4, 10, 30));
    EXPECT_TRUE(fires[0].isDefault);
}

TEST_F(UpcomingFires, SnoozeFiresWithoutADueDateAndKeepsItsOwnId) {
    const QDateTime snooze = test::local(2026, 3, 4, 10, 10);
    const QList<Fire> only = upcomingFires({task("s", std::nullopt, std::nullopt, {}, snooze)}, now, 30);
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only[0].at, snooze);
    // A snooze carries the same spec as a "when due" reminder, so isSnooze is what tells the two
    // apart.
    EXPECT_EQ(only[0].spec, ReminderSpec::before(0));
    EXPECT_FALSE(only[0].isDefault);
    EXPECT_TRUE(only[0].isSnooze);

    EXPECT_TRUE(upcomingFires({task("s", std::nullopt, std::nullopt, {}, now)}, now, 30).isEmpty());

    // Snoozed to its own due moment with a "when due" reminder: two notifications, and
    // neither may replace the other. The snooze does not suppress the default either.
    const ReminderTask both = task("b", q("2026-03-04"), q("10:10"), {ReminderSpec::before(0)}, snooze);
    const QList<Fire> fires = upcomingFires({both}, now, 5);
    ASSERT_EQ(fires.size(), 3);
    EXPECT_EQ(fires[0].at, test::local(2026, 3, 4, 10, 5));
    EXPECT_TRUE(fires[0].isDefault);
    EXPECT_EQ(fires[1].at, snooze);
    EXPECT_EQ(fires[2].at, snooze);
    EXPECT_NE(fires[1].isSnooze, fires[2].isSnooze);
    // Task and spec are the same here, so the ids can differ by origin alone.
    EXPECT_NE(fires[1].stableId(), fires[2].stableId());
}

TEST_F(UpcomingFires, StableIdsSurviveChangesToOtherTasks) {
    const ReminderTask mine = task("mine", q("2026-03-05"), q("09:00"), {ReminderSpec::before(15)});
    const QList<Fire> alone = upcomingFires({mine}, now, 30);
    // The other task adds 11:00 from at(660) and 11:30 from the default, both a day before the
    // fires of "mine" at 08:30 and 08:45. Those move from positions 0 and 1 to 2 and 3, so an id
    // built from the position would change.
    const QList<Fire> crowded =
        upcomingFires({task("other", q("2026-03-04"), q("12:00"), {ReminderSpec::at(660)}), mine}, now, 30);
    ASSERT_EQ(alone.size(), 2);
    ASSERT_EQ(crowded.size(), 4);
    EXPECT_EQ(crowded[2].stableId(), alone[0].stableId());
    EXPECT_EQ(crowded[3].stableId(), alone[1].stableId());
    EXPECT_NE(alone[0].stableId(), alone[1].stableId());
    // The key is task id, stored spec and origin.
    EXPECT_EQ(alone[0].stableId(), detail::stableHash(q("mine|30m|a")));
    EXPECT_EQ(alone[1].stableId(), detail::stableHash(q("mine|15m|c")));
}

TEST_F(UpcomingFires, KeepsTheEarliest48) {
    QList<ReminderTask> tasks;
    // Sixty tasks ten minutes apart, 00:00 to 09:50, are added latest first, so cutting the list
    // before sorting it would keep the wrong ones. They share the id "t", so fires must not be
    // merged by task id.
    for (int i = 59; i >= 0; --i) {
        tasks.append(task("t", q("2026-03-05"), formatTime(i * 10), {ReminderSpec::before(0)}));
    }
    const QList<Fire> fires = upcomingFires(tasks, now, std::nullopt);
    ASSERT_EQ(fires.size(), maxUpcomingFires);
    for (int i = 0; i < fires.size(); ++i) {
        EXPECT_EQ(fires[i].at, test::local(2026, 3, 5).addSecs(i * 600));
    }
}

TEST_F(UpcomingFires, HugeOffsetsAreSkippedNotOverflowed) {
    // About 4083 years before the due moment: computed in 64 bits, in the past, skipped.
    const ReminderTask t =
        task("t", q("2026-03-05"), q("09:00"), {ReminderSpec::before(kMaxInt), ReminderSpec::before(0)});
    // The default is kMaxInt as well, so both routes meet the huge offset. In 32 bits, kMaxInt *
    // 60 seconds would overflow.
    const QList<Fire> fires = upcomingFires({t}, now, kMaxInt);
    ASSERT_EQ(fires.size(), 1);
    EXPECT_EQ(fires[0].spec, ReminderSpec::before(0));
    EXPECT_EQ(fires[0].at, test::local(2026, 3, 5, 9, 0));
}

TEST_F(UpcomingFires, DueTimeInTheSpringGapMovesForward) {
    // The zone has to be set before the local times below are built. The test therefore passes its
    // own now, as the fixture's was made before this line ran.
    test::ScopedTimeZone berlin("Europe/Berlin");
    const ReminderTask t = task("t", q("2026-03-29"), q("02:30"), {ReminderSpec::before(0)});
    const QList<Fire> fires = upcomingFires({t}, test::local(2026, 3, 28, 12, 0), std::nullopt);
    ASSERT_EQ(fires.size(), 1);
    // Berlin clocks jump from 02:00 to 03:00 on this day, so 02:30 does not exist and is moved on
    // by the missing hour.
    EXPECT_EQ(fires[0].at, test::local(2026, 3, 29, 3, 30));
}

TEST(IsOverdue, ComparesTheDueMomentWithNow) {
    struct Row {
        const char* name;
        std::optional<QString> date;
        std::optional<QString> time;
        QDateTime now;
        bool overdue;
    };
    const QDateTime morning = test::local(2026, 3, 4, 10, 0);
    // With a readable time, the task is overdue once now is past it, not at the very moment.
    // Without one it has the whole day: 23:59:59 is in time, the next midnight is late. A missing
    // or unreadable date gives false.
    const Row rows[] = {
        {"yesterday without time", q("2026-03-03"), std::nullopt, morning, true},
        {"today without time", q("2026-03-04"), std::nullopt, morning, false},
        {"today without time at 23:59:59", q("2026-03-04"), std::nullopt, test::local(2026, 3, 4, 23, 59, 59),
         false},
        {"today without time at midnight", q("2026-03-04"), std::nullopt, test::local(2026, 3, 5), true},
        {"today at 09:00 seen at 09:01", q("2026-03-04"), q("09:00"), test::local(2026, 3, 4, 9, 1), true},
        {"today at 09:00 seen at 09:00", q("2026-03-04"), q("09:00"), test::local(2026, 3, 4, 9, 0), false},
        {"unreadable time is no time", q("2026-03-04"), q("9:00"), test::local(2026, 3, 4, 9, 1), false},
        {"tomorrow", q("2026-03-05"), q("00:00"), morning, false},
        {"no due date", std::nullopt, q("09:00"), morning, false},
        {"unreadable due date", q("2026-3-3"), std::nullopt, morning, false},
        {"impossible due date", q("2026-02-30"), std::nullopt, morning, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(isOverdue(r.date, r.time, r.now), r.overdue);
    }
}

TEST(NextDueAfterCompletion, MovesByTheRule) {
    struct Row {
        const char* name;
        const char* rule;
        const char* dueDate;
        std::optional<QString> dueTime;
        QDateTime now;
        std::optional<NextDue> expected;
    };
    const QDateTime afternoon = test::local(2026, 3, 4, 15, 30);
    // Every 3 days from 27 February gives 2 March, already past, then 5 March; "every!" counts
    // from the completion on 4 March and gives 7 March. Hourly rules step until they pass 15:30:
    // 08:00, 14:00, 20:00, or from midnight 06:00, 12:00, 18:00. From 17:45 the steps are 23:45
    // and then 05:45, which moves the date too. A rule with no next date gives nullopt.
    const Row rows[] = {
        {"the rule's time replaces none", "every day at 9am", "2026-03-04", std::nullopt, afternoon,
         NextDue{q("2026-03-05"), q("09:00")}},
        {"the rule's time replaces the task's", "every day at 9am", "2026-03-04", q("18:00"), afternoon,
         NextDue{q("2026-03-05"), q("09:00")}},
        {"the task's time stays", "every day", "2026-03-04", q("18:00"), afternoon,
         NextDue{q("2026-03-05"), q("18:00")}},
        {"no time stays no time", "every day", "2026-03-04", std::nullopt, afternoon,
         NextDue{q("2026-03-05"), std::nullopt}},
        {"overdue keeps its cadence", "every 3 days", "2026-02-27", std::nullopt, afternoon,
         NextDue{q("2026-03-05"), std::nullopt}},
        {"after completion counts from today", "every! 3 days", "2026-02-27", std::nullopt, afternoon,
         NextDue{q("2026-03-07"), std::nullopt}},
        {"hourly from the due moment", "every 6 hours", "2026-03-04", q("08:00"), afternoon,
         NextDue{q("2026-03-04"), q("20:00")}},
        {"hourly without a time counts from midnight", "every 6 hours", "2026-03-04", std::nullopt, afternoon,
         NextDue{q("2026-03-04"), q("18:00")}},
        {"hourly into the next day", "every 6 hours", "2026-03-04", q("17:45"),
         test::local(2026, 3, 5, 0, 30), NextDue{q("2026-03-05"), q("05:45")}},
        {"ended rule", "every day until 2026-03-01", "2026-02-28", std::nullopt, afternoon, std::nullopt},
        {"unreadable due date", "every day", "2026-3-4", std::nullopt, afternoon, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Recurrence rule = parseRecurrence(q(r.rule), r.now);
        EXPECT_EQ(nextDueAfterCompletion(r.now, q(r.dueDate), r.dueTime, rule), r.expected);
    }
}
