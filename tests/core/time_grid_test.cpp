/*
 * Checks the calendar's day and minute arithmetic, which trades in plain values: dates as ISO
 * text, clock times as minutes from midnight and layouts as lists of placed items. Most tests walk
 * a table of rows and trace the row, so that a failure says which case broke. The tests share
 * nothing but two small text helpers. One test switches the local zone for its own duration, to
 * show that days are counted by the calendar and not by hours.
 */
#include "core/time_grid.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvarin;

namespace {

QString text(const char* s) {
    return QString::fromUtf8(s);
}

// Squeezes a list to its two ends, so that together with the row's count it pins down a range of
// 42 days without spelling it out. An empty list gives a null string instead of calling first() on
// nothing, which Qt does not allow.
QString firstAndLast(const QStringList& days) {
    return days.isEmpty() ? QString() : days.first() + QStringLiteral("..") + days.last();
}

} // namespace

TEST(TimeGrid, DaysOfEachMode) {
    struct Row {
        const char* name;
        CalendarMode mode;
        const char* anchor;
        // Weekdays count from 1 for Monday to 7 for Sunday, as in QDate. With 6, the week around
        // Thursday 2026-01-01 starts on Saturday 2025-12-27.
        int weekStart;
        // A month has 42 days here, six whole weeks, whatever its length. February 2026 with a
        // Sunday start would fit in exactly four rows, yet its grid runs on to 14 March.
        qsizetype count;
        const char* span;
    };
    // 2026-03-05 is a Thursday; March 2026 begins on a Sunday, February 2026 on a Sunday.
    const Row rows[] = {
        {"day", CalendarMode::day, "2026-03-05", 1, 1, "2026-03-05..2026-03-05"},
        {"three days across a month end", CalendarMode::threeDays, "2026-02-27", 1, 3,
         "2026-02-27..2026-03-01"},
        {"three days across a leap day", CalendarMode::threeDays, "2028-02-28", 1, 3,
         "2028-02-28..2028-03-01"},
        {"week from Monday", CalendarMode::week, "2026-03-05", 1, 7, "2026-03-02..2026-03-08"},
        {"week starting on the anchor", CalendarMode::week, "2026-03-02", 1, 7, "2026-03-02..2026-03-08"},
        {"Sunday week from a Saturday", CalendarMode::week, "2026-03-07", 7, 7, "2026-03-01..2026-03-07"},
        {"Saturday week across a year", CalendarMode::week, "2026-01-01", 6, 7, "2025-12-27..2026-01-02"},
        {"month from the Monday before the first", CalendarMode::month, "2026-03-31", 1, 42,
         "2026-02-23..2026-04-05"},
        {"month whose first is the week start", CalendarMode::month, "2026-03-15", 7, 42,
         "2026-03-01..2026-04-11"},
        {"February starting on the week start", CalendarMode::month, "2026-02-10", 7, 42,
         "2026-02-01..2026-03-14"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QStringList days = daysOf(r.mode, text(r.anchor), r.weekStart);
        EXPECT_EQ(days.size(), r.count);
        EXPECT_EQ(firstAndLast(days), text(r.span));
    }
    // 30 February has the right shape but is no date. Such an anchor and a null one both give an
    // empty list, not a range around some substitute day.
    EXPECT_TRUE(daysOf(CalendarMode::week, text("2026-02-30"), 1).isEmpty());
    EXPECT_TRUE(daysOf(CalendarMode::day, QString(), 1).isEmpty());
}

TEST(TimeGrid, DaysAreCalendarDaysAcrossClockChanges) {
    // The week holding the autumn change has one day of 25 hours; 24-hour steps from
    // midnight would show 25 October twice.
    test::ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(daysOf(CalendarMode::week, text("2026-10-25"), 1),
              (QStringList{"2026-10-19", "2026-10-20", "2026-10-21", "2026-10-22", "2026-10-23", "2026-10-24",
                           "2026-10-25"}));
    // Starting on the 24th makes the second step cross the long day: 24 hours after midnight on
    // the 25th it is 23:00, still the 25th.
    EXPECT_EQ(daysOf(CalendarMode::threeDays, text("2026-10-24"), 1),
              (QStringList{"2026-10-24", "2026-10-25", "2026-10-26"}));
    EXPECT_EQ(shiftAnchor(CalendarMode::day, text("2026-10-25"), 1), text("2026-10-26"));
    EXPECT_EQ(shiftAnchor(CalendarMode::week, text("2026-10-26"), -1), text("2026-10-19"));
    // 29 March is the spring change in Berlin, a day of only 23 hours.
    EXPECT_EQ(shiftAnchor(CalendarMode::day, text("2026-03-29"), -1), text("2026-03-28"));
}

TEST(TimeGrid, ShiftAnchorPagesByTheMode) {
    struct Row {
        CalendarMode mode;
        const char* anchor;
        // Steps count pages of the mode, not days: two steps of threeDays move 2026-03-05 by six
        // days to 2026-03-11. Negative steps page back, and 0 keeps the anchor.
        int steps;
        const char* expected;
    };
    // A month step keeps the day of the month and cuts it to the target month's length, so 31
    // January becomes 28 February, or 29 in 2028. Several months are one jump: 31 January plus 12
    // is 31 January again, whereas twelve single steps would get stuck on the 28th after the
    // first.
    const Row rows[] = {
        {CalendarMode::day, "2026-03-01", -1, "2026-02-28"},
        {CalendarMode::threeDays, "2026-03-05", 2, "2026-03-11"},
        {CalendarMode::week, "2026-03-05", 1, "2026-03-12"}, // keeps its weekday
        {CalendarMode::week, "2026-01-01", -1, "2025-12-25"},
        {CalendarMode::month, "2026-01-31", 1, "2026-02-28"},
        {CalendarMode::month, "2028-01-31", 1, "2028-02-29"},
        {CalendarMode::month, "2026-03-31", -1, "2026-02-28"},
        {CalendarMode::month, "2026-05-31", 1, "2026-06-30"},
        {CalendarMode::month, "2026-01-31", 12, "2027-01-31"},
        {CalendarMode::month, "2026-01-15", -13, "2024-12-15"},
        {CalendarMode::month, "2026-03-05", 0, "2026-03-05"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.anchor) + " " + nameOf(r.mode).toStdString() + " " +
                     std::to_string(r.steps));
        EXPECT_EQ(shiftAnchor(r.mode, text(r.anchor), r.steps), text(r.expected));
    }
    // Text that is no date comes back unchanged, unlike in daysOf, where it gives an empty result.
    EXPECT_EQ(shiftAnchor(CalendarMode::day, text("someday"), 1), text("someday"));
}

TEST(TimeGrid, ClockTextAndMinutes) {
    struct Row {
        std::optional<QString> input;
        std::optional<int> minutes;
    };
    // The hour may have one or two digits, the minutes need two, and nothing may stand before or
    // after. 9:05 is 9 * 60 + 5 = 545, and 23:59 is the last accepted time at 1439. The row with a
    // line feed matters because in many regular expression dialects $ also matches just before a
    // final one.
    const Row rows[] = {
        {std::nullopt, std::nullopt},   {text("9:05"), 545},
        {text("09:05"), 545},           {text("0:00"), 0},
        {text("23:59"), 1439},          {text("24:00"), std::nullopt},
        {text("12:60"), std::nullopt},  {text("9:5"), std::nullopt},
        {text("123:00"), std::nullopt}, {text(" 9:05"), std::nullopt},
        {text("9:05 "), std::nullopt},  {text("9:05pm"), std::nullopt},
        {text("9:05\n"), std::nullopt}, {text("\u0669:05"), std::nullopt}, // Arabic-Indic nine
        {text(""), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input.value_or(text("<null>")).toStdString());
        EXPECT_EQ(minutesOf(r.input), r.minutes);
    }

    // Out-of-range minutes are cut to 0..1439. The end of the day, 1440, therefore reads 23:59 and
    // not 24:00, which minutesOf would refuse.
    EXPECT_EQ(formatMinutes(-5), text("00:00"));
    EXPECT_EQ(formatMinutes(545), text("09:05"));
    EXPECT_EQ(formatMinutes(1439), text("23:59"));
    EXPECT_EQ(formatMinutes(1440), text("23:59"));
    EXPECT_EQ(formatMinutes(std::numeric_limits<int>::max()), text("23:59"));
}

TEST(TimeGrid, SnapSpansDropsAndResizes) {
    // Snapping goes to the nearest quarter hour and stays within 0..1440. The turning point lies
    // between 7 and 8 minutes past a quarter: 1432 falls back to 1425, 1433 goes up to 1440. The
    // two extreme values would overflow if the rounding were added or taken off before the limits
    // apply.
    const std::pair<int, int> snaps[] = {{7, 0},
                                         {8, 15},
                                         {22, 15},
                                         {23, 30},
                                         {-7, 0},
                                         {-100, 0},
                                         {1432, 1425},
                                         {1433, 1440},
                                         {1500, 1440},
                                         {std::numeric_limits<int>::max(), 1440},
                                         {std::numeric_limits<int>::min(), 0}};
    for (const auto& [in, out] : snaps)
        EXPECT_EQ(snap(in), out) << in;

    struct SpanRow {
        int start;
        std::optional<int> duration;
        BlockSpan expected;
    };
    // The start is snapped and limited first, then the length is added: -30 with 60 minutes gives
    // 0..60, not 0..30. A missing, zero or negative duration counts as 30 minutes, a short one is
    // raised to 15, and the end is cut at 1440. So 1425 without a duration ends at 1440 instead of
    // 1455.
    const SpanRow spans[] = {
        {600, 45, {600, 645}},
        {1430, 60, {1425, 1440}},
        {1410, 60, {1410, 1440}},
        {600, 5, {600, 615}},
        {600, std::nullopt, {600, 630}},
        {600, 0, {600, 630}},
        {600, -20, {600, 630}},
        {-30, 60, {0, 60}},
        {1425, std::nullopt, {1425, 1440}},
        {0, std::numeric_limits<int>::max(), {0, 1440}},
    };
    for (const SpanRow& r : spans) {
        SCOPED_TRACE(r.start);
        EXPECT_EQ(blockSpan(r.start, r.duration), r.expected);
    }

    const QString day = text("2026-03-05");
    // Without a minute the drop names just a day, and the target has no time.
    EXPECT_EQ(dropAt(day), (DropTarget{day, std::nullopt}));
    // 1435 would snap to 1440, which is no time on this day, so the latest drop is 23:45, one
    // quarter hour before the end.
    EXPECT_EQ(dropAt(day, 1435), (DropTarget{day, text("23:45")}));
    EXPECT_EQ(dropAt(day, 1440), (DropTarget{day, text("23:45")}));
    EXPECT_EQ(dropAt(day, 607), (DropTarget{day, text("10:00")}));
    EXPECT_EQ(dropAt(day, 608), (DropTarget{day, text("10:15")}));
    EXPECT_EQ(dropAt(day, -40), (DropTarget{day, text("00:00")}));

    struct ResizeRow {
        int start;
        int droppedEnd;
        int duration;
    };
    // The dropped end is snapped before the start is taken off: 668 becomes 675, and 675 - 600 =
    // 75. The result stays at 15 or more and ends by 1440, so 1500 with a start of 1380 gives 60.
    const ResizeRow resizes[] = {
        {600, 668, 75},   // snapped to 11:15
        {600, 605, 15},   // above the start: the minimum
        {600, 300, 15},   // dragged above the block
        {1380, 1500, 60}, // not past the day's end
        {1425, 1440, 15}, {0, 1440, 1440},
    };
    for (const ResizeRow& r : resizes) {
        SCOPED_TRACE(std::to_string(r.start) + " to " + std::to_string(r.droppedEnd));
        EXPECT_EQ(resizeDuration(r.start, r.droppedEnd), r.duration);
    }
}

TEST(TimeGrid, LayoutDayPlacesOverlapsInColumns) {
    struct Row {
        const char* name;
        QList<GridItem> items;
        QStringList placed;
    };
    // Expected items come in order of start, with the longer one first when starts are equal, as b
    // before a in the freed column case. Each takes the lowest free column. The number after the
    // slash is the column count of the whole cluster of chained overlaps: x, y and z never meet,
    // but the long block joins them, so all four show 2. Ends are exclusive, hence a block
    // starting at 720 opens a new cluster.
    const Row rows[] = {
        {"empty", {}, {}},
        {"two overlapping, then one after both",
         {{"b", 630, 700}, {"a", 600, 660}, {"c", 700, 730}},
         {"a 600-660 col 0/2", "b 630-700 col 1/2", "c 700-730 col 0/1"}},
        {"a freed column is reused inside the cluster",
         {{"a", 600, 630}, {"b", 600, 720}, {"c", 640, 700}},
         {"b 600-720 col 0/2", "a 600-630 col 1/2", "c 640-700 col 1/2"}},
        {"touching blocks neither cluster nor block a column",
         {{"a", 600, 630}, {"b", 630, 660}},
         {"a 600-630 col 0/1", "b 630-660 col 0/1"}},
        {"a long block holds the cluster open",
         {{"long", 540, 720}, {"x", 550, 600}, {"y", 610, 650}, {"z", 660, 700}, {"after", 720, 750}},
         {"long 540-720 col 0/2", "x 550-600 col 1/2", "y 610-650 col 1/2", "z 660-700 col 1/2",
          "after 720-750 col 0/1"}},
        {"three at once",
         {{"a", 600, 630}, {"b", 600, 630}, {"c", 600, 630}},
         {"a 600-630 col 0/3", "b 600-630 col 1/3", "c 600-630 col 2/3"}},
        {"a repeat copy beside its task",
         {{"repeat:t1", 480, 540}, {"t1", 480, 510}},
         {"repeat:t1 480-540 col 0/2", "t1 480-510 col 1/2"}},
        {"a key is shown as it is", {{"t%2", 600, 630}}, {"t%2 600-630 col 0/1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QStringList got;
        // Comparing text checks key, span and column at once. It also guards toString itself: with
        // chained QString::arg calls, the %2 in the last row's key would be taken for a
        // placeholder.
        for (const PlacedItem& p : layoutDay(r.items))
            got.append(p.toString());
        EXPECT_EQ(got, r.placed);
    }

    // Equal items must hash alike to work as hash keys, and a difference in the last field alone
    // is enough to make two items unequal.
    const PlacedItem p{"a", 1, 2, 0, 1};
    EXPECT_EQ(qHash(p), qHash(PlacedItem{"a", 1, 2, 0, 1}));
    EXPECT_NE(p, (PlacedItem{"a", 1, 2, 0, 2}));
}

TEST(TimeGrid, CalendarModeNames) {
    for (CalendarMode m :
         {CalendarMode::day, CalendarMode::threeDays, CalendarMode::week, CalendarMode::month})
        EXPECT_EQ(calendarModeNamed(nameOf(m)), m);
    // The round trip above would pass with any set of distinct names; this pins one actual
    // spelling.
    EXPECT_EQ(nameOf(CalendarMode::threeDays), text("threeDays"));
    // Names match case and all, and an unknown one gives no mode rather than a default.
    EXPECT_EQ(calendarModeNamed(text("Week")), std::nullopt);
}
