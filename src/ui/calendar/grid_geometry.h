// The numbers and decisions of the time grid, without widgets. Geometry is in logical
// pixels: one hour is 56 px, so minute m lies at m × 56 / 60 from the top of the day area.
// Pixels turn into minutes as y × 60 / 56, never through the rounded 56 / 60, so that a
// pointer on an hour line is that hour (560 px is 10:00, not 9:59.99).
#pragma once

#include "core/time_grid.h"
#include "data/tables/task_tables.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin::grid {

inline constexpr double kHourPx = 56;
inline constexpr int kDayPx = 1344;   // the scrolling day area, 24 hours
inline constexpr int kGutter = 52;    // the time gutter left of every row
inline constexpr int kAllDayMin = 28; // the all-day strip's least height
inline constexpr int kMaxFirstScroll = 1144;
inline constexpr int kClockMs = 30000;
inline constexpr int kEdgeTickMs = 16;
inline constexpr double kEdgeZone = 56;  // inside the day area's top and bottom
inline constexpr double kEdgeSpeed = 14; // px per tick at the edge
inline constexpr double kFlingSpeed = 350;
inline constexpr int kSlotStep = 15;
inline constexpr int kLatestStart = 1425;
inline constexpr double kResizeStrip = 14; // the lower edge of a block that resizes it
inline constexpr int kChipHeight = 22;
inline constexpr int kChipGap = 2;
inline constexpr double kCompactBelow = 34; // block height under which it is one line
inline constexpr double kRangeFrom = 44;    // block height from which it shows its range

[[nodiscard]] constexpr double yOf(double minutes) {
    return minutes * kHourPx / 60.0;
}
[[nodiscard]] constexpr double minutesAt(double y) {
    return y * 60.0 / kHourPx;
}

// The target of a drag in the grid: a column's time (the block's top for a move, its end for
// a resize; not yet snapped, may lie outside the day) or a day's all-day strip.
struct Drag {
    QString taskId;
    bool resize = false;
    QString day;
    int minutes = 0;
    bool allDay = false;
    friend bool operator==(const Drag&, const Drag&) = default;
    // "id day minutes [resize] [all-day]", for test messages.
    [[nodiscard]] QString toString() const;
};

// The offset the day area opens at: 90 minutes before now when `days` holds today, else
// 07:00; within 0..1144 px.
[[nodiscard]] int firstScroll(const QStringList& days, const QDateTime& now);
// The start of the quarter hour a tap at `y` falls in, at most 23:45.
[[nodiscard]] int slotMinutes(double y);
// The minute under the block's top when the pointer is `y` into the column and holds the
// block `grab` px below its top: rounded, halves away from zero; not clamped.
[[nodiscard]] int dropMinutes(double y, double grab);

// Due minutes of a timed task, none for an untimed one (no time, or one minutesOf rejects).
[[nodiscard]] std::optional<int> dueMinutes(const Task& task);
// The block span of a task: its due minutes (0 when untimed) and its duration.
[[nodiscard]] BlockSpan spanOf(const Task& task);

// A shown day's column on screen, in global coordinates.
struct ColumnBox {
    QString day;
    QRectF box;
};
// The column nearest to `x` horizontally (0 inside it, else to its nearer side); the earlier
// one on a tie; -1 without columns.
[[nodiscard]] int nearestColumn(double x, const QList<ColumnBox>& columns);
// What a pointer at `pointer` targets. `allDay` is the strip's box when it is on screen; a
// move whose pointer lies within its height (both ends included) targets the strip of the
// nearest column's day. None without columns.
[[nodiscard]] std::optional<Drag> targetAt(const QPointF& pointer, const QString& taskId, bool resize,
                                           int start, double grab, const QList<ColumnBox>& columns,
                                           const std::optional<QRectF>& allDay);

// Pixels to scroll per tick for a pointer at `y` (global) over a day area whose top is `top`
// and height `height`: up to -14 in the 56 px under its top, up to +14 in the 56 px over its
// bottom and anywhere below it (the lower zone wins where they overlap); never above `top`.
[[nodiscard]] double edgeScrollDelta(double y, double top, double height);

// The range shift of a horizontal fling at `velocity` px/s: -1 (to the right: the previous
// range), +1, or 0 when not faster than 350 px/s.
[[nodiscard]] int flingShift(double velocity);

// The release speed of a drag from its last moves: the pointer's movement over the last
// 100 ms before the last sample; 0 when it rested 40 ms or more before the release.
class VelocityTracker {
public:
    void reset();
    void add(quint64 timestampMs, const QPointF& pos);
    // px/s along x and y at `releaseMs`.
    [[nodiscard]] QPointF velocity(quint64 releaseMs) const;

private:
    struct Sample {
        quint64 t;
        QPointF pos;
    };
    QList<Sample> m_samples;
};

// Where the drag preview of `drag` stands for a task of span `span`: a resize keeps the start
// and takes the snapped end (at least 15 minutes, at most 24:00); a move takes the snapped
// start (at most 23:45) and keeps the length within the day. None for an all-day target.
[[nodiscard]] std::optional<BlockSpan> previewSpan(const BlockSpan& span, const Drag& drag);

// What releasing a drag writes: a duration after a resize when it differs from the stored one
// (30 when none is stored), or the due date and time after a move when either differs.
struct GridWrite {
    enum class Kind { duration, due };
    Kind kind = Kind::due;
    int duration = 0;
    QString date;
    std::optional<QString> time;
    friend bool operator==(const GridWrite&, const GridWrite&) = default;
    // "duration 45" / "due 2025-03-05 14:15" / "due 2025-03-05 -".
    [[nodiscard]] QString toString() const;
};
[[nodiscard]] std::optional<GridWrite> writeOf(const Task& task, const Drag& target);

// A laid-out block in a column `width` px wide: the overlap column's share, 2 px inset on each
// side, 2 px short of the span's height.
[[nodiscard]] QRectF blockRect(const PlacedItem& item, double width);
// The block's full height (the span's), from which its compact and range forms follow.
[[nodiscard]] constexpr double spanHeight(const BlockSpan& span) {
    return yOf(span.end - span.start);
}

// The all-day strip's height for its fullest day.
[[nodiscard]] int allDayHeight(int mostChips);
// The chip at `index` of a cell `cell`.
[[nodiscard]] QRectF chipRect(const QRectF& cell, int index);

} // namespace kelvarin::grid
