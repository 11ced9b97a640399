/*
 * Checks the arithmetic that turns pixels into minutes, and gestures into task changes, on a time
 * grid where an hour is 56 px and a day 1344 px. A pointer position goes through targetAt to a
 * Drag, which names a day and a raw minute; previewSpan turns a Drag into the span to show, and
 * writeOf into the change to store, or into nothing. Snapping to quarter hours and keeping inside
 * the day belong to those last two steps, so the minute in a Drag can be negative or past 1440.
 */
#include "ui/calendar/grid_geometry.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::grid;
using kelvarin::test::local;

namespace {

// Builds a task whose time and length may be missing. No time means an untimed task, while a
// string such as 25:00 is stored as given, so a test can also try a time that cannot be read.
Task timed(const QString& day, const std::optional<QString>& time,
           std::optional<qint64> duration = std::nullopt) {
    Task t;
    t.id = QStringLiteral("t1");
    t.title = QStringLiteral("Task");
    t.projectId = QStringLiteral("inbox");
    t.dueDate = day;
    t.dueTime = time;
    t.durationMinutes = duration;
    return t;
}

const QString kDay = QStringLiteral("2025-03-05");
// The day after kDay. A target naming it shows whether a move changed the date and whether a
// resize left it alone.
const QString kNext = QStringLiteral("2025-03-06");

} // namespace

// The starting offset depends on whether today is among the shown days. 392 is 7 hours of 56 px.
// At 23:30 the offset stops at 1144, which leaves the last 200 px of the 1344 px day below it.
// Without today the clock has no say: 00:40 still gives 392.
TEST(TimeGridNumbers, FirstScroll) {
    const QStringList withToday = {QStringLiteral("2025-03-04"), kDay, kNext};
    const QStringList without = {QStringLiteral("2025-03-10")};
    struct Row {
        const char* name;
        QStringList days;
        QDateTime now;
        int offset;
    };
    const Row rows[] = {
        {"08:30 with today: 07:00", withToday, local(2025, 3, 5, 8, 30), 392},
        {"00:40 with today: the top", withToday, local(2025, 3, 5, 0, 40), 0},
        {"without today: 07:00", without, local(2025, 3, 5, 0, 40), 392},
        {"23:30 with today: clamped", withToday, local(2025, 3, 5, 23, 30), 1144},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(firstScroll(r.days, r.now), r.offset);
    }
}

TEST(TimeGridNumbers, PixelsToMinutesAreExactOnHourLines) {
    // 560 px is 10:00: through the rounded 56/60 it would fall to 9:45 in the slot and
    // round to 599 at the block's top.
    EXPECT_EQ(slotMinutes(560), 600);
    // With a grab of 0 the pointer itself is the block's top, so a drop and a tap agree here.
    EXPECT_EQ(dropMinutes(560, 0), 600);
    for (int hour = 0; hour <= 24; ++hour) {
        SCOPED_TRACE(hour);
        EXPECT_EQ(dropMinutes(56.0 * hour, 0), hour * 60);
        // The two part at the end of the day: 1344 px is 1440 for a drop, but a slot has to start
        // inside the day and stops at 1425.
        EXPECT_EQ(slotMinutes(56.0 * hour), std::min(hour * 60, 1425));
    }
}

// A tap takes the quarter it falls in, rounding down and not to the nearest: 9:40 is closer to
// 9:45 but gives 9:30. 570 px is about minute 610.7 and gives 600. Positions outside the day are
// held at 0 and 1425.
TEST(TimeGridNumbers, SlotTaps) {
    struct Row {
        const char* name;
        double y;
        int minutes;
    };
    const Row rows[] = {
        {"10 px below 10:00", 570, 600},
        {"10:14 is the 10:00 band", yOf(614), 600},
        {"9:40 is the 9:30 band", yOf(580), 570},
        {"the very bottom: 23:45", 1344, 1425},
        {"below the day", 2000, 1425},
        {"above the day", -5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(slotMinutes(r.y), r.minutes);
    }
}

// A moved block snaps to the nearest quarter. 14:07 is 7 minutes past 14:00 and 8 before 14:15, so
// it goes back, while 14:08 goes forward. A snapped start equal to the present one gives no write.
TEST(TimeGridNumbers, MovesSnapAtTheHalfQuarter) {
    // A 10:00 block grabbed at its middle (28 px below its top of a 60-minute block).
    const Task task = timed(kDay, QStringLiteral("10:00"), 60);
    // dropMinutes takes this distance off the pointer's position, so the block's top decides the
    // time and not the point where it was grabbed.
    const double grab = yOf(30);
    struct Row {
        const char* name;
        int topAt;
        std::optional<QString> written;
    };
    const Row rows[] = {
        {"top at 14:07", 14 * 60 + 7, QStringLiteral("due 2025-03-05 14:00")},
        {"top at 14:08", 14 * 60 + 8, QStringLiteral("due 2025-03-05 14:15")},
        {"back where it was", 600, std::nullopt},
        {"above midnight", -40, QStringLiteral("due 2025-03-05 00:00")},
        {"below midnight", 1500, QStringLiteral("due 2025-03-05 23:45")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int minutes = dropMinutes(yOf(r.topAt) + grab, grab);
        // The raw minute comes back unchanged, neither snapped nor held inside the day: -40 stays
        // -40 and 1500 stays 1500.
        EXPECT_EQ(minutes, r.topAt);
        const std::optional<GridWrite> w = writeOf(task, Drag{task.id, false, kDay, minutes, false});
        EXPECT_EQ(w ? std::optional<QString>(w->toString()) : std::nullopt, r.written);
    }
}

// A drop in the all-day strip clears the time and ignores the minute: 600 is passed, yet the write
// ends in a dash. An unreadable time is not taken for midnight, since dropping that task at minute
// 0 still writes 00:00.
TEST(TimeGridNumbers, WritesOfMovesAndResizes) {
    struct Row {
        const char* name;
        Task task;
        // For a move the minutes name the block's top; for a resize they name its new bottom edge.
        Drag target;
        std::optional<QString> written;
    };
    const QString id = QStringLiteral("t1");
    const Row rows[] = {
        {"timed into the all-day strip", timed(kDay, QStringLiteral("10:00")),
         Drag{id, false, kNext, 600, true}, QStringLiteral("due 2025-03-06 -")},
        {"timed into its own day's strip", timed(kDay, QStringLiteral("10:00")),
         Drag{id, false, kDay, 600, true}, QStringLiteral("due 2025-03-05 -")},
        {"untimed back into its strip", timed(kDay, std::nullopt), Drag{id, false, kDay, 0, true},
         std::nullopt},
        {"a chip into a column", timed(kDay, std::nullopt), Drag{id, false, kNext, 9 * 60 + 5, false},
         QStringLiteral("due 2025-03-06 09:00")},
        {"unreadable time into a column", timed(kDay, QStringLiteral("25:00")),
         Drag{id, false, kDay, 0, false}, QStringLiteral("due 2025-03-05 00:00")},
        {"no duration resized to 30", timed(kDay, QStringLiteral("10:00")), Drag{id, true, kDay, 630, false},
         std::nullopt},
        {"no duration resized to 45", timed(kDay, QStringLiteral("10:00")), Drag{id, true, kDay, 644, false},
         QStringLiteral("duration 45")},
        {"resized above its start", timed(kDay, QStringLiteral("10:00"), 60),
         Drag{id, true, kDay, 500, false}, QStringLiteral("duration 15")},
        {"resized below midnight", timed(kDay, QStringLiteral("22:00"), 60),
         Drag{id, true, kNext, 1700, false}, QStringLiteral("duration 120")},
        {"resized to its own length", timed(kDay, QStringLiteral("10:00"), 60),
         Drag{id, true, kDay, 658, false}, std::nullopt},
    };
    // A resize measures from the task's start to the snapped end. A missing duration counts as 30
    // minutes, so an end at 630 writes nothing, while 644 snaps to 645 and gives 45. An end above
    // the start leaves 15 minutes. From 22:00 the end stops at midnight, which gives 120, and the
    // target's other day is not written.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<GridWrite> w = writeOf(r.task, r.target);
        EXPECT_EQ(w ? std::optional<QString>(w->toString()) : std::nullopt, r.written);
    }
}

TEST(TimeGridNumbers, Targeting) {
    const QList<ColumnBox> columns = {{QStringLiteral("a"), QRectF(100, 200, 100, 1344)},
                                      {QStringLiteral("b"), QRectF(200, 200, 100, 1344)},
                                      {QStringLiteral("c"), QRectF(400, 200, 100, 1344)}};
    const QRectF strip(100, 150, 400, 30);
    struct Row {
        const char* name;
        QPointF pointer;
        bool resize;
        // Without a value the row uses the three columns above. An empty list is a value too, and
        // leaves no column to target.
        std::optional<QList<ColumnBox>> columns;
        std::optional<QString> target;
    };
    const Row rows[] = {
        {"inside a column", {150, 200 + 560}, false, {}, QStringLiteral("t a 600")},
        {"left of every column", {0, 200 + 560}, false, {}, QStringLiteral("t a 600")},
        {"nearer to the second", {330, 200}, false, {}, QStringLiteral("t b 0")},
        {"equally far: the earlier", {350, 200}, false, {}, QStringLiteral("t b 0")},
        {"nearer to the third", {351, 200}, false, {}, QStringLiteral("t c 0")},
        {"right of every column", {900, 200}, false, {}, QStringLiteral("t c 0")},
        {"the strip's top edge", {150, 150}, false, {}, QStringLiteral("t a 300 all-day")},
        {"the strip's bottom edge", {250, 180}, false, {}, QStringLiteral("t b 300 all-day")},
        {"just below the strip", {250, 180.5}, false, {}, QStringLiteral("t b -21")},
        {"a resize ignores the strip", {150, 160}, true, {}, QStringLiteral("t a -43 resize")},
        {"no column on screen", {150, 500}, false, QList<ColumnBox>{}, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The 300 is the minute that a drop in the strip carries, the same at its top and bottom
        // edges. The 0 after it is the grab.
        const std::optional<Drag> d =
            targetAt(r.pointer, QStringLiteral("t"), r.resize, 300, 0, r.columns.value_or(columns), strip);
        EXPECT_EQ(d ? std::optional<QString>(d->toString()) : std::nullopt, r.target);
    }
    // With a grab, the block's top is what the minutes name.
    EXPECT_EQ(targetAt({150, 200 + 588}, QStringLiteral("t"), false, 0, 28, columns, std::nullopt)->minutes,
              600);
}

// The step fits a straight line from 0 at 56 px inside an edge to 14 at the edge: 28 px inside
// gives 14 * 28 / 56 = 7. The sides differ outside the area: below it the step stays 14, above it
// there is none.
TEST(TimeGridNumbers, EdgeScroll) {
    // Day area from 300 to 900 on screen.
    struct Row {
        const char* name;
        double y;
        double delta;
    };
    const Row rows[] = {
        {"above the area (over the strip)", 290, 0},
        {"at the top edge", 300, -14},
        {"half into the top zone", 328, -7},
        {"56 px inside the top", 356, 0},
        {"the middle", 600, 0},
        {"56 px over the bottom", 844, 0},
        {"half into the bottom zone", 872, 7},
        {"at the bottom edge", 900, 14},
        {"below the area", 1000, 14},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(edgeScrollDelta(r.y, 300, 600), r.delta, 1e-9);
    }
    // In an area lower than two zones the bottom zone wins.
    EXPECT_GT(edgeScrollDelta(330, 300, 80), 0);
}

// The shift has the opposite sign to the speed: to the right gives -1, to the left 1. Exactly 350
// px/s is still too slow either way.
TEST(TimeGridNumbers, FlingAndReleaseSpeed) {
    EXPECT_EQ(flingShift(400), -1);
    EXPECT_EQ(flingShift(-400), 1);
    EXPECT_EQ(flingShift(350), 0);
    EXPECT_EQ(flingShift(-350), 0);

    VelocityTracker v;
    for (int i = 0; i <= 10; ++i)
        v.add(1000 + 10 * i, QPointF(100 + 4 * i, 50)); // 400 px/s to the right
    EXPECT_NEAR(v.velocity(1100).x(), 400, 1e-6);
    EXPECT_NEAR(v.velocity(1100).y(), 0, 1e-6);
    EXPECT_EQ(v.velocity(1140), QPointF()); // rested 40 ms before the release
    // Only the last 100 ms count: a slow start does not dilute a fast end.
    VelocityTracker w;
    w.add(0, {0, 0});
    w.add(500, {10, 0});
    w.add(600, {60, 0});
    // From 500 to 600 ms the pointer goes 50 px, which is 500 px/s; over the whole 600 ms it would
    // be 100. The sample exactly 100 ms old still counts.
    EXPECT_NEAR(w.velocity(600).x(), 500, 1e-6);
}

// A move carries the length along: 847 snaps to 840 and the end follows to 900. Near midnight the
// block is cut, so a start of 1425 ends at 1440 and not at 1485. A resize keeps the start and
// leaves at least 15 minutes.
TEST(TimeGridNumbers, Preview) {
    const BlockSpan hour{600, 660};
    struct Row {
        const char* name;
        BlockSpan span;
        Drag drag;
        std::optional<BlockSpan> preview;
    };
    const Row rows[] = {
        {"move snaps the start", hour, Drag{"t", false, kDay, 847, false}, BlockSpan{840, 900}},
        {"move keeps the length within the day", hour, Drag{"t", false, kDay, 1430, false},
         BlockSpan{1425, 1440}},
        {"resize snaps the end", hour, Drag{"t", true, kDay, 700, false}, BlockSpan{600, 705}},
        {"resize above the start", hour, Drag{"t", true, kDay, 100, false}, BlockSpan{600, 615}},
        {"resize below midnight", hour, Drag{"t", true, kDay, 2000, false}, BlockSpan{600, 1440}},
        {"all-day: none", hour, Drag{"t", false, kDay, 600, true}, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<BlockSpan> p = previewSpan(r.span, r.drag);
        // Ends the test if just one side has a span, because the lines below read both.
        ASSERT_EQ(p.has_value(), r.preview.has_value());
        if (p) {
            EXPECT_EQ(p->start, r.preview->start);
            EXPECT_EQ(p->end, r.preview->end);
        }
    }
}

TEST(TimeGridNumbers, BlockGeometry) {
    // A 30-minute block is 28 px (26 drawn) and compact; 45 minutes is not compact but shows
    // no range; 60 minutes shows its range.
    EXPECT_DOUBLE_EQ(spanHeight({600, 630}), 28);
    EXPECT_LT(spanHeight({600, 636}), kCompactBelow);
    EXPECT_GE(spanHeight({600, 645}), kCompactBelow);
    // 45 minutes are 42 px, which lies between the two limits.
    EXPECT_LT(spanHeight({600, 645}), kRangeFrom);
    EXPECT_GE(spanHeight({600, 660}), kRangeFrom);
    const QRectF full = blockRect(PlacedItem{"a", 600, 630, 0, 1}, 200);
    // A block leaves 2 px free at either side of its lane and 2 px at the bottom: 200 - 4 = 196
    // and 28 - 2 = 26.
    EXPECT_EQ(full, QRectF(2, 560, 196, 26));
    const QRectF right = blockRect(PlacedItem{"b", 600, 660, 1, 2}, 200);
    // The second of two lanes starts at 100, so the block starts at 102 and is 96 wide.
    EXPECT_EQ(right, QRectF(102, 560, 96, 54));
    // A task at 23:50 for an hour stands from 23:45 to 24:00.
    const BlockSpan late = spanOf(timed(kDay, QStringLiteral("23:50"), 60));
    EXPECT_EQ(late.start, 1425);
    EXPECT_EQ(late.end, 1440);
    // An empty strip keeps the height of one row instead of vanishing.
    EXPECT_EQ(allDayHeight(0), 28);
    EXPECT_EQ(allDayHeight(1), 28);
    EXPECT_EQ(allDayHeight(3), 74);
}
