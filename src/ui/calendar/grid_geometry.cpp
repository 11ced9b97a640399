/*
 * Turns pointer positions into minutes and days, and those into what a drag shows and writes.
 * During a drag, `targetAt` picks the nearest column and builds a `Drag` with unsnapped minutes;
 * `previewSpan` and `writeOf` both take that value and snap it through the same helpers, so the
 * preview and the stored result agree. Everything here is a pure calculation except
 * `VelocityTracker`, which keeps recent pointer samples.
 */
#include "ui/calendar/grid_geometry.h"

#include "core/date_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvarin::grid {

QString Drag::toString() const {
    QString s = taskId + QLatin1Char(' ') + day + QLatin1Char(' ') + QString::number(minutes);
    if (resize)
        s += QStringLiteral(" resize");
    if (allDay)
        s += QStringLiteral(" all-day");
    return s;
}

int firstScroll(const QStringList& days, const QDateTime& now) {
    // At 10:00 today the target is 510 minutes, which is 476 px; without today it is 420 minutes,
    // or 392 px. Before 01:30 the target is negative and the clamp gives 0.
    const int target =
        days.contains(formatDate(now)) ? now.time().hour() * 60 + now.time().minute() - 90 : 420;
    return int(std::clamp(std::lround(yOf(target)), 0L, long(kMaxFirstScroll)));
}

int slotMinutes(double y) {
    // For y = 150 this is floor(160.7 / 15) = 10 bands, so the slot is 150 minutes, 02:30.
    const double bands = std::floor(minutesAt(y) / kSlotStep);
    return int(std::clamp(bands * kSlotStep, 0.0, double(kLatestStart)));
}

// With y = 600 and a grab of 40 px, the block's top is at 560 px, which gives 600 minutes.
int dropMinutes(double y, double grab) {
    // std::round takes halves away from zero; the range keeps the int conversion defined.
    return int(std::clamp(std::round(minutesAt(y - grab)), -1.0e6, 1.0e6));
}

std::optional<int> dueMinutes(const Task& task) {
    return minutesOf(task.dueTime);
}

BlockSpan spanOf(const Task& task) {
    std::optional<int> duration;
    // The stored duration is 64-bit, so it is limited to the range of int before narrowing.
    if (task.durationMinutes)
        duration = int(std::clamp<qint64>(*task.durationMinutes, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max()));
    return blockSpan(dueMinutes(task).value_or(0), duration);
}

int nearestColumn(double x, const QList<ColumnBox>& columns) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const QRectF& b = columns[i].box;
        const double d = x < b.left() ? b.left() - x : (x > b.right() ? x - b.right() : 0.0);
        // The strict comparison keeps the earlier column on a tie, such as x on an edge two
        // columns share.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<Drag> targetAt(const QPointF& pointer, const QString& taskId, bool resize, int start,
                             double grab, const QList<ColumnBox>& columns,
                             const std::optional<QRectF>& allDay) {
    const int i = nearestColumn(pointer.x(), columns);
    if (i < 0)
        return std::nullopt;
    const ColumnBox& column = columns[i];
    // A resize ignores the strip and keeps targeting a time. Over the strip the minutes are
    // `start`, not the pointer's height, so moving within one day's strip yields an equal `Drag`.
    if (!resize && allDay) {
        const double y = pointer.y() - allDay->top();
        if (y >= 0 && y <= allDay->height())
            return Drag{taskId, false, column.day, start, true};
    }
    return Drag{taskId, resize, column.day, dropMinutes(pointer.y() - column.box.top(), grab), false};
}

double edgeScrollDelta(double y, double top, double height) {
    double delta = 0;
    // The speed falls linearly: -14 at the top edge, -7 at 28 px below it, 0 at 56 px.
    if (y >= top && y < top + kEdgeZone)
        delta = -(1 - (y - top) / kEdgeZone) * kEdgeSpeed;
    if (y > top + height - kEdgeZone) {
        // Below the bottom edge the ratio would be negative; clamping it to 0 holds the speed at
        // 14.
        const double c = std::clamp((top + height - y) / kEdgeZone, 0.0, 1.0);
        delta = (1 - c) * kEdgeSpeed;
    }
    return delta;
}

int flingShift(double velocity) {
    if (std::abs(velocity) <= kFlingSpeed)
        return 0;
    return velocity >= 0 ? -1 : 1;
}

void VelocityTracker::reset() {
    m_samples.clear();
}

void VelocityTracker::add(quint64 timestampMs, const QPointF& pos) {
    m_samples.append({timestampMs, pos});
    // At least two samples stay, even when they lie more than 100 ms apart.
    while (m_samples.size() > 2 && m_samples.last().t - m_samples.first().t > 100)
        m_samples.removeFirst();
}

QPointF VelocityTracker::velocity(quint64 releaseMs) const {
    if (m_samples.size() < 2)
        return {};
    const Sample& last = m_samples.last();
    // The order test comes first because the timestamps are unsigned: an earlier release would
    // wrap to a huge difference.
    if (releaseMs > last.t && releaseMs - last.t >= 40)
        return {};
    const Sample* first = &m_samples.first();
    for (const Sample& s : m_samples) {
        // Two samples 150 ms apart leave only the last one in the window, so `dt` is 0 and the
        // speed is zero. A move of 35 px in 50 ms gives 700 px/s.
        if (last.t - s.t <= 100) {
            first = &s;
            break;
        }
    }
    const double dt = double(last.t - first->t) / 1000.0;
    if (dt <= 0)
        return {};
    return (last.pos - first->pos) / dt;
}

std::optional<BlockSpan> previewSpan(const BlockSpan& span, const Drag& drag) {
    if (drag.allDay)
        return std::nullopt;
    int start = span.start;
    int end = 0;
    if (drag.resize) {
        end = span.start + resizeDuration(span.start, drag.minutes);
    } else {
        start = minutesOf(dropAt(drag.day, drag.minutes).time).value_or(0);
        // A 90-minute block whose start snaps to 1410 would end at 1500; the clamp to 1440 leaves
        // a 30-minute preview.
        end = std::clamp(start + (span.end - span.start), 0, 1440);
    }
    const int length = std::clamp(end - start, 15, 1440);
    return BlockSpan{start, start + length};
}

QString GridWrite::toString() const {
    if (kind == Kind::duration)
        return QStringLiteral("duration ") + QString::number(duration);
    return QStringLiteral("due ") + date + QLatin1Char(' ') + time.value_or(QStringLiteral("-"));
}

std::optional<GridWrite> writeOf(const Task& task, const Drag& target) {
    const BlockSpan span = spanOf(task);
    if (target.resize) {
        const int duration = resizeDuration(span.start, target.minutes);
        // Kept in 64 bits so that a large stored duration is compared unnarrowed.
        const qint64 stored = task.durationMinutes.value_or(30);
        if (duration == stored)
            return std::nullopt;
        return GridWrite{GridWrite::Kind::duration, duration, {}, std::nullopt};
    }
    const DropTarget drop = target.allDay ? dropAt(target.day) : dropAt(target.day, target.minutes);
    // Dropping a task back on its own date and time writes nothing.
    if (task.dueDate == drop.date && task.dueTime == drop.time)
        return std::nullopt;
    return GridWrite{GridWrite::Kind::due, 0, drop.date, drop.time};
}

QRectF blockRect(const PlacedItem& item, double width) {
    // The lower limit of 1 prevents a division by zero. In a 200 px column split in two, the
    // second block starts at x = 102 and is 96 px wide.
    const double share = width / std::max(1, item.columns);
    return QRectF(item.column * share + 2, yOf(item.start), share - 4, yOf(item.end - item.start) - 2);
}

int allDayHeight(int mostChips) {
    // One chip needs 26 px, so the minimum of 28 applies; two chips need 50.
    return std::max(kAllDayMin, kChipGap + mostChips * (kChipHeight + kChipGap));
}

QRectF chipRect(const QRectF& cell, int index) {
    // Uses the same 24 px step as `allDayHeight`, so the last chip ends one gap above the strip's
    // bottom once the minimum no longer applies.
    return QRectF(cell.left() + 3, cell.top() + kChipGap + index * (kChipHeight + kChipGap), cell.width() - 5,
                  kChipHeight);
}

} // namespace kelvarin::grid
