// Arithmetic of the calendar views: the days a mode shows, paging, and the blocks of the
// time grid. Times of day are whole minutes after midnight (0 to 1440), days ISO date
// text; day steps are calendar days. Everything clamps instead of failing.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarin {

enum class CalendarMode { day, threeDays, week, month };

// Stored name of a mode (the setting "calendarMode"), and the mode of a name.
[[nodiscard]] QString nameOf(CalendarMode mode);
[[nodiscard]] std::optional<CalendarMode> calendarModeNamed(const QString& name);

// One block of a day to lay out; key is the task id, or "repeat:" and the task id.
struct GridItem {
    QString key;
    int start = 0;
    int end = 0;
};

// A laid-out block: drawn in column `column` of `columns` equal widths, where `columns`
// is the number of columns its overlap cluster uses.
struct PlacedItem {
    QString key;
    int start = 0;
    int end = 0;
    int column = 0;
    int columns = 0;

    // "key start-end col column/columns"
    [[nodiscard]] QString toString() const;
    friend bool operator==(const PlacedItem&, const PlacedItem&) = default;
};

[[nodiscard]] size_t qHash(const PlacedItem& item, size_t seed = 0);

struct BlockSpan {
    int start = 0;
    int end = 0;
    friend bool operator==(const BlockSpan&, const BlockSpan&) = default;
};

struct DropTarget {
    QString date;
    std::optional<QString> time; // HH:MM, null for a drop without a time
    friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

// The days the view shows for an anchor day: the anchor (day), the anchor and the two
// after it (threeDays), the week holding the anchor from `weekStart` (week), or 42 days
// from the week start on or before the first of the anchor's month (month). An anchor
// that is not an ISO date gives no days.
[[nodiscard]] QStringList daysOf(CalendarMode mode, const QString& anchor, int weekStart);
// The anchor after paging `steps` times: 1, 3 or 7 days per step, or whole months with
// the day cut to the target month's last day. An unreadable anchor is returned as it is.
[[nodiscard]] QString shiftAnchor(CalendarMode mode, const QString& anchor, int steps);

// Minutes of "H:MM" or "HH:MM" (hour below 24, minute below 60), else nothing.
[[nodiscard]] std::optional<int> minutesOf(const std::optional<QString>& text);
// "HH:MM" of the minutes clamped to 0..1439.
[[nodiscard]] QString formatMinutes(int minutes);
// The nearest multiple of 15 (halves away from zero), within 0..1440.
[[nodiscard]] int snap(int minutes);

// Start clamped to 0..1425; end after the duration (30 when missing or below 1), at least
// 15 minutes after the start and at most 1440.
[[nodiscard]] BlockSpan blockSpan(int start, std::optional<int> duration);
// Date and time of a drop on `day`; with minutes the time is snapped and at most 23:45.
[[nodiscard]] DropTarget dropAt(const QString& day, std::optional<int> minutes = std::nullopt);
// Duration after dragging a block's lower edge to `droppedEnd`: the snapped end, no later
// than 1440, minus the start; never below 15.
[[nodiscard]] int resizeDuration(int start, int droppedEnd);

// Places one day's blocks side by side. Sorted by start, longer first on equal starts;
// transitively overlapping blocks form a cluster, and each takes the first column that is
// free at its start. Blocks that only touch do not overlap. Result in sorted order.
[[nodiscard]] QList<PlacedItem> layoutDay(const QList<GridItem>& items);

} // namespace kelvarin
