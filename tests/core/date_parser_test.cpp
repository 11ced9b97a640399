/*
 * Checks the date and time functions with tables of inputs and expected results. The first part
 * covers the strict readers of stored dates and times, the formatters, and the month and due-time
 * arithmetic. The second part searches free text for date and time phrases, comparing the value
 * found and, where given, the span it occupies. Date phrases are resolved against a fixed current
 * time and a week start, both passed in by the test, so the results do not depend on the day of
 * the run. Two tests set the time zone to Europe/Berlin, because they need days on which the
 * clocks change.
 */
#include "core/date_parser.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;

namespace {

// Decodes as UTF-8, so the rows with a no-break space or an emoji reach the parser as the intended
// characters.
QString q(const char* s) { return QString::fromUtf8(s); }

// Wednesday, the reference day of the word cases.
QDateTime wednesday() { return test::local(2026, 3, 4, 15, 45); }

} // namespace

TEST(DateParser, ParseIsoDateTakesOnlyRealDatesInTheStoredForm) {
    struct Row {
        const char* text;
        QDate expected; // invalid: nothing
    };
    // The form is exact: four, two and two digits with hyphens and nothing around them. The row
    // ending in a line feed matters because a pattern closed with $ would still match before a
    // final line feed. Days are checked against the calendar, so 29 February passes in 2024 but
    // not in 2025, and year 0 is refused, as QDate has no such year.
    const Row rows[] = {
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2026-03-05", QDate(2026, 3, 5)},
        {"0987-03-05", QDate(987, 3, 5)},
        {"2025-02-29", {}},
        {"2026-04-31", {}},
        {"2026-00-10", {}},
        {"2026-13-01", {}},
        {"2026-01-00", {}},
        {"2026-1-5", {}},
        {"2026-01-05 ", {}},
        {" 2026-01-05", {}},
        {"2026-03-05\n", {}},
        {"20260-03-05", {}},
        {"2026-03-05T10:00", {}},
        {"2026-0a-05", {}},
        {"+026-03-05", {}},
        {"2026/03/05", {}},
        {"0000-01-01", {}},
        {"", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<QDate> got = parseIsoDate(q(r.text));
        if (r.expected.isValid()) {
            // Stops the whole test on failure, since the next line reads the optional and that
            // needs a value.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, r.expected);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(DateParser, FormatDatePadsAndIgnoresTheTimeOfDay) {
    EXPECT_EQ(formatDate(QDate(987, 3, 5)), q("0987-03-05"));
    EXPECT_EQ(formatDate(QDate(2026, 12, 31)), q("2026-12-31"));
    EXPECT_EQ(formatDate(test::local(2026, 3, 5, 23, 59, 59)), q("2026-03-05"));
    EXPECT_EQ(dateOnly(test::local(2026, 3, 5, 23, 59, 59)), QDate(2026, 3, 5));
    // Reading and formatting must cancel out, also at the lowest and highest year that four digits
    // can hold, where year 1 needs its leading zeros.
    for (const char* text : {"2024-02-29", "0001-01-01", "9999-12-31"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatDate(*parseIsoDate(q(text))), q(text));
    }
}

TEST(DateParser, ParseClockTakesOnlyTwoDigitFields) {
    struct Row {
        const char* text;
        std::optional<int> expected;
    };
    // Results are minutes since midnight: 09:30 is 9 * 60 + 30 = 570, and 23:59 gives the highest
    // value, 1439. 24:00 is refused rather than read as the next midnight.
    const Row rows[] = {
        {"00:00", 0},          {"23:59", 1439},       {"09:30", 570},        {"24:00", std::nullopt},
        {"12:60", std::nullopt}, {"9:30", std::nullopt}, {"09:5", std::nullopt}, {"09:30\n", std::nullopt},
        {" 09:30", std::nullopt}, {"0930", std::nullopt}, {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(parseClock(q(r.text)), r.expected);
    }
}

TEST(DateParser, ClockReadsMeridiem) {
    struct Row {
        int hour;
        int minute;
        std::optional<QString> meridiem;
        std::optional<int> expected;
    };
    // Without a meridiem the hour runs from 0 to 23; with one it runs from 1 to 12, so 0 am and 13
    // pm are refused. Twelve is the special case: 12 am is minute 0, and 12:30 pm is 750, not
    // 24:30. The letter case of the meridiem plays no part.
    const Row rows[] = {
        {0, 0, std::nullopt, 0},        {23, 59, std::nullopt, 1439},     {24, 0, std::nullopt, std::nullopt},
        {10, 60, std::nullopt, std::nullopt}, {12, 0, q("am"), 0},         {12, 0, q("pm"), 720},
        {12, 30, q("PM"), 750},         {1, 15, q("am"), 75},             {11, 59, q("Pm"), 1439},
        {0, 0, q("am"), std::nullopt},  {13, 0, q("pm"), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.hour << ":" << r.minute << " " << r.meridiem.value_or(q("-")).toStdString());
        EXPECT_EQ(detail::clock(r.hour, r.minute, r.meridiem), r.expected);
    }
}

TEST(DateParser, FormatTimeInBothForms) {
    struct Row {
        int minutes;
        bool use24h;
        const char* expected;
    };
    // The 24-hour form pads the hour and the 12-hour form does not: 425 is 7 * 60 + 5, giving
    // 07:05 or 7:05 AM. Minutes 0 and 720 must show hour 12, not 0.
    const Row rows[] = {
        {0, true, "00:00"},      {425, true, "07:05"},    {1439, true, "23:59"},   {0, false, "12:00 AM"},
        {720, false, "12:00 PM"}, {75, false, "1:15 AM"}, {1439, false, "11:59 PM"}, {425, false, "7:05 AM"},
        {750, false, "12:30 PM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(formatTime(r.minutes, r.use24h), q(r.expected));
    }
    // Leaving out the second argument gives the 24-hour form.
    EXPECT_EQ(formatTime(570), q("09:30"));
}

TEST(DateParser, FormatDuration) {
    struct Row {
        int minutes;
        const char* expected;
    };
    // Days appear just for whole multiples of 1440 minutes. 4320 is 3d, but 1500 is 25h rather
    // than a day and an hour, and 1470 is 24h 30m.
    const Row rows[] = {
        {0, "0m"},   {59, "59m"}, {60, "1h"},      {90, "1h 30m"}, {1440, "1d"},
        {1500, "25h"}, {1470, "24h 30m"}, {4320, "3d"}, {180, "3h"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.minutes);
        EXPECT_EQ(formatDuration(r.minutes), q(r.expected));
    }
}

TEST(DateParser, AddMonthsCutsToTheMonthsLastDay) {
    struct Row {
        QDate from;
        int months;
        QDate expected;
    };
    // The day is kept unless the target month is too short, so 31 January becomes 28 or 29
    // February depending on the year. Large steps must carry into the year in both directions: 999
    // months are 83 years and 3 months, taking March 2026 to June 2109, and -27 crosses two year
    // ends.
    const Row rows[] = {
        {QDate(2026, 1, 31), 1, QDate(2026, 2, 28)},   {QDate(2024, 1, 31), 1, QDate(2024, 2, 29)},
        {QDate(2026, 3, 31), -1, QDate(2026, 2, 28)},  {QDate(2026, 12, 15), 1, QDate(2027, 1, 15)},
        {QDate(2026, 5, 31), 1, QDate(2026, 6, 30)},   {QDate(2026, 1, 15), -1, QDate(2025, 12, 15)},
        {QDate(2026, 3, 4), 0, QDate(2026, 3, 4)},     {QDate(2026, 3, 4), -27, QDate(2023, 12, 4)},
        {QDate(2026, 3, 4), 999, QDate(2109, 6, 4)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << formatDate(r.from).toStdString() << " + " << r.months);
        EXPECT_EQ(addMonths(r.from, r.months), r.expected);
    }
    // A date-time gives the date alone.
    EXPECT_EQ(addMonths(test::local(2026, 1, 31, 18, 30), 1), QDate(2026, 2, 28));
}

TEST(DateParser, DueMomentIsTheTimeOrTheLastSecondOfTheDay) {
    EXPECT_EQ(dueMoment(q("2026-03-05"), std::nullopt), test::local(2026, 3, 5, 23, 59, 59));
    // A time that is not in the stored two-digit form counts as no time, so the task is due at the
    // end of the day. 00:00 below is a real time and must not be mistaken for a missing one.
    EXPECT_EQ(dueMoment(q("2026-03-05"), q("9:00")), test::local(2026, 3, 5, 23, 59, 59));
    EXPECT_EQ(dueMoment(q("2026-03-05"), q("")), test::local(2026, 3, 5, 23, 59, 59));
    EXPECT_EQ(dueMoment(q("2026-03-05"), q("09:00")), test::local(2026, 3, 5, 9, 0));
    EXPECT_EQ(dueMoment(q("2026-03-05"), q("00:00")), test::local(2026, 3, 5, 0, 0));
    // Unreadable due dates are refused before they get here; should one slip through it is no moment.
    EXPECT_FALSE(dueMoment(q("2026-02-30"), q("09:00")).isValid());
}

TEST(DateParser, DueMomentInTheSpringGapMovesForward) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    // On this day the clocks jump from 02:00 to 03:00, so 02:30 does not exist and moves on by the
    // missing hour.
    EXPECT_EQ(dueMoment(q("2026-03-29"), q("02:30")), test::local(2026, 3, 29, 3, 30));
    EXPECT_EQ(dueMoment(q("2026-03-29"), std::nullopt), test::local(2026, 3, 29, 23, 59, 59));
    // On the autumn day the time must be read off the clock. Adding 23 hours to midnight would end
    // at 22:00, because the day has 25 hours.
    EXPECT_EQ(dueMoment(q("2026-10-25"), q("23:00")), test::local(2026, 10, 25, 23, 0));
}

TEST(DateParser, MatchTextForms) {
    EXPECT_EQ((DateMatch{QDate(2026, 3, 5), 9, 17}).toString(), q("DateMatch(2026-03-05, 9-17)"));
    EXPECT_EQ((TimeMatch{1020, 13, 19}).toString(), q("TimeMatch(17:00, 13-19)"));
}

TEST(DateParser, NameTables) {
    // The tables know lower-case names, so "Mon" is not found and a caller has to lower-case
    // first. Weekdays count from Monday as 1 to Sunday as 7, as in QDate, and shortened forms such
    // as "mo" or "ma" are refused.
    EXPECT_EQ(weekdayNumber(q("tues")), 2);
    EXPECT_EQ(weekdayNumber(q("thur")), 4);
    EXPECT_EQ(weekdayNumber(q("sunday")), 7);
    EXPECT_EQ(weekdayNumber(q("Mon")), std::nullopt);
    EXPECT_EQ(weekdayNumber(q("mo")), std::nullopt);
    EXPECT_EQ(monthNumber(q("sept")), 9);
    EXPECT_EQ(monthNumber(q("may")), 5);
    EXPECT_EQ(monthNumber(q("december")), 12);
    EXPECT_EQ(monthNumber(q("ma")), std::nullopt);
}

namespace {

// A row that leaves start at -1 checks the date alone; end is compared only when start is given.
// The span is half-open: "today" is 0 to 5.
struct DateRow {
    const char* text;
    QDate expected; // invalid: nothing found
    int start = -1;
    int end = -1;
};

// Runs each row through parseDate with the same current time and week start, naming both the text
// and the week start in a failure. A failed ASSERT leaves this helper but not the calling test,
// which goes on with its next call.
void checkDates(const QDateTime& now, int weekStart, std::initializer_list<DateRow> rows) {
    for (const DateRow& r : rows) {
        SCOPED_TRACE(testing::Message() << '"' << r.text << "\" weekStart " << weekStart);
        const std::optional<DateMatch> got = parseDate(q(r.text), now, weekStart);
        if (!r.expected.isValid()) {
            // The streamed text is built only when the check fails, and then a match is present,
            // so the dereference is never of an empty optional.
            EXPECT_FALSE(got.has_value()) << got->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->value, r.expected);
        if (r.start >= 0) {
            EXPECT_EQ(got->start, r.start);
            EXPECT_EQ(got->end, r.end);
        }
    }
}

} // namespace

TEST(ParseDate, RelativeWords) {
    // Phrases match in any letter case but as whole words, so "todays" finds nothing. With the
    // week starting on Monday, "next week" is the coming Monday, 9 March, not seven days from now,
    // while "next month" keeps the day number and gives 4 April. A no-break space separates words
    // like a normal one.
    checkDates(wednesday(), 1,
               {
                   {"today", QDate(2026, 3, 4), 0, 5},
                   {"Call mum TONIGHT", QDate(2026, 3, 4), 9, 16},
                   {"tomorrow", QDate(2026, 3, 5), 0, 8},
                   {"tmrw", QDate(2026, 3, 5)},
                   {"pay rent tmr", QDate(2026, 3, 5), 9, 12},
                   {"todays", {}},
                   {"tomorrows plan", {}},
                   {"next week", QDate(2026, 3, 9), 0, 9},
                   {"next\u00a0week", QDate(2026, 3, 9)},
                   {"next month", QDate(2026, 4, 4)},
                   {"end of month", QDate(2026, 3, 31), 0, 12},
                   {"end of the month", QDate(2026, 3, 31), 0, 16},
                   {"in 3 days", QDate(2026, 3, 7), 0, 9},
                   {"in 1 day", QDate(2026, 3, 5)},
                   {"in 0 days", QDate(2026, 3, 4)},
                   {"in 2 weeks", QDate(2026, 3, 18)},
                   {"in 1 month", QDate(2026, 4, 4)},
                   {"in 3 Days", QDate(2026, 3, 7)},
                   {"IN 2 WEEKS", QDate(2026, 3, 18)},
                   {"2 weeks from now", QDate(2026, 3, 18), 0, 16},
                   {"10 days from now", QDate(2026, 3, 14)},
                   {"in 1000 days", {}},
                   {"nothing to see here", {}},
                   {"", {}},
               });
}

TEST(ParseDate, MonthEnds) {
    // Stepping a month from 31 January is cut to 28 February, just as addMonths does it.
    checkDates(test::local(2026, 1, 31), 1,
               {
                   {"next month", QDate(2026, 2, 28)},
                   {"end of month", QDate(2026, 1, 31)},
                   {"in 1 month", QDate(2026, 2, 28)},
               });
}

TEST(ParseDate, WeekdayNames) {
    // A bare weekday means the next such day after today, so "wed" on a Wednesday is a week ahead.
    // With "next" the day is taken from the following calendar week, here 9 to 15 March: "next
    // fri" is the 13th while "fri" is the 6th, and "next sunday" is the 15th while "sun" is the
    // 8th.
    checkDates(wednesday(), 1,
               {
                   {"wed", QDate(2026, 3, 11)},
                   {"Wednesday", QDate(2026, 3, 11)},
                   {"fri", QDate(2026, 3, 6)},
                   {"thurs", QDate(2026, 3, 5)},
                   {"tues", QDate(2026, 3, 10)},
                   {"sun", QDate(2026, 3, 8)},
                   {"next fri", QDate(2026, 3, 13), 0, 8},
                   {"next mon", QDate(2026, 3, 9)},
                   {"next sunday", QDate(2026, 3, 15)},
                   {"Next  Wed", QDate(2026, 3, 11)},
                   {"see you next fri, not fri", QDate(2026, 3, 13), 8, 16},
                   {"monsoon", {}},
                   {"fridays", {}},
               });
    // Starting the week on Sunday moves the following week to 8 to 14 March, so "next sat" is the
    // 14th. A bare "fri" does not depend on the week start.
    checkDates(wednesday(), 7,
               {
                   {"next week", QDate(2026, 3, 8)},
                   {"next mon", QDate(2026, 3, 9)},
                   {"next sat", QDate(2026, 3, 14)},
                   {"fri", QDate(2026, 3, 6)},
               });
    // On a Sunday the Monday-based week ends today, so the following week begins tomorrow.
    checkDates(test::local(2026, 3, 8), 1,
               {
                   {"next mon", QDate(2026, 3, 9)},
                   {"next week", QDate(2026, 3, 9)},
                   {"sun", QDate(2026, 3, 15)},
               });
    // On the first day of a week the following one is a full seven days away.
    checkDates(test::local(2026, 3, 9), 1,
               {
                   {"next week", QDate(2026, 3, 16)},
                   {"next mon", QDate(2026, 3, 16)},
               });
}

TEST(ParseDate, MonthDays) {
    // Without a year the current one is tried, and a day already past moves to the next year: "mar
    // 4" is today and stays, while "March 3" becomes 2027. The span takes in a leading "on" and
    // the "of" between day and month. "may" needs a day number beside it, so "may we talk" is no
    // date.
    checkDates(wednesday(), 1,
               {
                   {"jan 5", QDate(2027, 1, 5), 0, 5},
                   {"5 jan", QDate(2027, 1, 5), 0, 5},
                   {"5th of january", QDate(2027, 1, 5), 0, 14},
                   {"on jan. 5th", QDate(2027, 1, 5), 0, 11},
                   {"mar 4", QDate(2026, 3, 4)},
                   {"March 3", QDate(2027, 3, 3)},
                   {"dec 25, 2030", QDate(2030, 12, 25), 0, 12},
                   {"25 December 2030", QDate(2030, 12, 25), 0, 16},
                   {"Sept 1st", QDate(2026, 9, 1)},
                   {"feb 30", {}},
                   {"feb 29", {}},
                   {"apr 31, 2027", {}},
                   {"32 jan", {}},
                   {"jan 0", {}},
                   {"may 7", QDate(2026, 5, 7)},
                   {"may 17", QDate(2026, 5, 17)},
                   {"may we talk", {}},
                   {"meet on 3rd of may", QDate(2026, 5, 3), 5, 18},
               });
    // 2027 has no 29 February, so the phrase without a year fails, while a written year is used as
    // it stands.
    checkDates(test::local(2027, 6, 1), 1, {{"feb 29", {}}, {"feb 29 2028", QDate(2028, 2, 29)}});
    // Only the year tried counts: a past 29 February does not look ahead to a year that has one.
    checkDates(test::local(2027, 12, 31), 1, {{"feb 29", {}}});
    checkDates(test::local(2028, 1, 10), 1, {{"feb 29", QDate(2028, 2, 29)}});
    // 29 February 2028 has just passed and 2029 has none, so nothing is found; the 28th exists
    // there and moves on to it.
    checkDates(test::local(2028, 3, 1), 1, {{"feb 29", {}}, {"feb 28", QDate(2029, 2, 28)}});
}

TEST(ParseDate, IsoDatesAndTheEarliestPhrase) {
    // The phrase that starts first in the text wins, whatever its form or date: in "mon jan 5"
    // that is "mon". An impossible date does not end the search, so "2026-02-30 or fri" still
    // finds the Friday. A weekday's span leaves out an "on" before it, unlike that of a month and
    // day.
    checkDates(wednesday(), 1,
               {
                   {"due 2026-03-20", QDate(2026, 3, 20), 4, 14},
                   {"2026-02-30", {}},
                   {"2026-02-30 or fri", QDate(2026, 3, 6), 14, 17},
                   {"ship 2026-05-01 not 2026-04-01", QDate(2026, 5, 1), 5, 15},
                   {"fri or tomorrow", QDate(2026, 3, 6), 0, 3},
                   {"tomorrow or fri", QDate(2026, 3, 5), 0, 8},
                   {"call on mon jan 5", QDate(2026, 3, 9), 8, 11},
                   {"Buy milk fri at 5pm", QDate(2026, 3, 6), 9, 12},
               });
}

TEST(ParseDate, TimeOfDayOfNowPlaysNoPart) {
    checkDates(test::local(2026, 3, 4, 0, 0), 1, {{"tomorrow", QDate(2026, 3, 5)}});
    checkDates(test::local(2026, 3, 4, 23, 59, 59), 1, {{"tomorrow", QDate(2026, 3, 5)}, {"today", QDate(2026, 3, 4)}});
    // An invalid current time leaves nothing to count from, so no date is found.
    EXPECT_FALSE(parseDate(q("tomorrow"), QDateTime()).has_value());
}

// Day steps are calendar days: 24 hours after midnight of the autumn change is still that date.
TEST(ParseDate, DayStepsAcrossDaylightSavingChanges) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    // The three times cover the start, middle and end of a 25-hour Sunday. Counting a week from
    // midnight as 168 hours would end at 23:00 on 31 October, a day short of the expected 1
    // November.
    for (const QDateTime& now : {test::local(2026, 10, 25, 0, 0), test::local(2026, 10, 25, 12, 0),
                                 test::local(2026, 10, 25, 23, 30)}) {
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        checkDates(now, 1,
                   {
                       {"tomorrow", QDate(2026, 10, 26)},
                       {"in 1 day", QDate(2026, 10, 26)},
                       {"in 2 days", QDate(2026, 10, 27)},
                       {"mon", QDate(2026, 10, 26)},
                       {"next week", QDate(2026, 10, 26)},
                       {"sun", QDate(2026, 11, 1)},
                       {"in 1 week", QDate(2026, 11, 1)},
                   });
    }
    // Starts on the day before the change, so the steps pass over the long day instead of starting
    // in it.
    checkDates(test::local(2026, 10, 24, 12, 0), 1, {{"in 2 days", QDate(2026, 10, 26)}, {"mon", QDate(2026, 10, 26)}});
    // The spring Sunday has 23 hours, so errors of hour counting would lean the other way, towards
    // a later date.
    for (const QDateTime& now : {test::local(2026, 3, 29, 0, 0), test::local(2026, 3, 29, 23, 30)}) {
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        checkDates(now, 1,
                   {
                       {"tomorrow", QDate(2026, 3, 30)},
                       {"today", QDate(2026, 3, 29)},
                       {"next mon", QDate(2026, 3, 30)},
                       {"in 1 week", QDate(2026, 4, 5)},
                   });
    }
    checkDates(test::local(2026, 3, 28, 12, 0), 1, {{"tomorrow", QDate(2026, 3, 29)}, {"in 2 days", QDate(2026, 3, 30)}});
}

TEST(ParseTime, ClockPhrases) {
    struct Row {
        const char* text;
        std::optional<int> minutes;
        int start = -1;
        int end = -1;
    };
    // A leading "at" belongs to the span, so "at midday" is 0 to 9. An impossible time is passed
    // over and the search goes on: "24:00 or 5pm" gives 17:00 at 9 to 12. "13:00pm" must yield
    // nothing rather than fall back to 13:00, and a word that merely begins like a time, such as
    // "5pmish", does not count.
    const Row rows[] = {
        {"noon", 720, 0, 4},
        {"at midday", 720, 0, 9},
        {"lunch at NOON", 720, 6, 13},
        {"midnight", 0, 0, 8},
        {"Buy milk fri at 5pm", 1020, 13, 19},
        {"5 PM", 1020, 0, 4},
        {"10:30pm", 1350, 0, 7},
        {"10:30 pm", 1350, 0, 8},
        {"at 09:15", 555, 0, 8},
        {"9:15", 555, 0, 4},
        {"12am", 0, 0, 4},
        {"12pm", 720, 0, 4},
        {"0am", std::nullopt},
        {"13pm", std::nullopt},
        {"24:00", std::nullopt},
        {"7:5", std::nullopt},
        {"13:00pm", std::nullopt},
        {"10:05am", 605, 0, 7},
        {"call 7pm or 6pm", 1140, 5, 8},
        {"24:00 or 5pm", 1020, 9, 12},
        {"1:60", std::nullopt},
        {"noonday", std::nullopt},
        {"5pmish", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<TimeMatch> got = parseTime(q(r.text));
        if (!r.minutes) {
            EXPECT_FALSE(got.has_value()) << got->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->minutes, *r.minutes);
        if (r.start >= 0) {
            EXPECT_EQ(got->start, r.start);
            EXPECT_EQ(got->end, r.end);
        }
    }
}

TEST(ParseDate, OffsetsCountUtf16Units) {
    // The emoji lies outside the basic plane and takes two UTF-16 units, so with the blank after
    // it the phrase starts at 3, not 2. The offsets thus fit QString positions directly.
    const std::optional<DateMatch> d = parseDate(q("😀 tomorrow"), wednesday());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->start, 3);
    EXPECT_EQ(d->end, 11);
    const std::optional<TimeMatch> t = parseTime(q("😀 at 5pm"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->start, 3);
    EXPECT_EQ(t->end, 9);
}
