/*
 * Computes the days a calendar view shows, moves between pages of them, and turns times of day
 * into minutes, snapped drops and side-by-side blocks. Day functions read ISO text into a QDate,
 * do the calendar arithmetic there and write text again. The grid functions share three limits:
 * the day's end, the latest start and the shortest block, where the latest start is the end minus
 * the shortest block. Changing one of the three alone breaks the bounds that blockSpan relies on.
 */
#include "core/time_grid.h"

#include "core/date_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvarin {

namespace {

constexpr int kDayEnd = 1440;
constexpr int kLatestStart = 1425; // a block starts no later than 23:45
constexpr int kMinBlock = 15;

// Narrows to int by pinning to the nearest int bound instead of wrapping round.
int saturate(qint64 v) {
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// First day of the week holding `d`.
QDate weekStartOn(const QDate& d, int weekStart) {
    // Qt numbers days from Monday 1 to Sunday 7; adding 7 keeps the remainder from going negative.
    // For a Wednesday and a week starting on Sunday, (3 - 7 + 7) % 7 = 3 days back.
    return d.addDays(-((d.dayOfWeek() - weekStart + 7) % 7));
}

QStringList formatRun(const QDate& first, int count) {
    QStringList days;
    days.reserve(count);
    for (int i = 0; i < count; ++i)
        days.append(formatDate(first.addDays(i)));
    return days;
}

} // namespace

QString nameOf(CalendarMode mode) {
    switch (mode) {
    case CalendarMode::day:
        return QStringLiteral("day");
    case CalendarMode::threeDays:
        return QStringLiteral("threeDays");
    case CalendarMode::week:
        return QStringLiteral("week");
    case CalendarMode::month:
        return QStringLiteral("month");
    }
    return {};
}

std::optional<CalendarMode> calendarModeNamed(const QString& name) {
    for (const CalendarMode m :
         {CalendarMode::day, CalendarMode::threeDays, CalendarMode::week, CalendarMode::month}) {
        // Names match exactly, upper and lower case included.
        if (nameOf(m) == name)
            return m;
    }
    return std::nullopt;
}

QString PlacedItem::toString() const {
    // One pass, so that a "%" in the key is never read as a marker.
    return QStringLiteral("%1 %2-%3 col %4/%5")
        .arg(key, QString::number(start), QString::number(end), QString::number(column),
             QString::number(columns));
}

size_t qHash(const PlacedItem& item, size_t seed) {
    return qHashMulti(seed, item.key, item.start, item.end, item.column, item.columns);
}

QStringList daysOf(CalendarMode mode, const QString& anchor, int weekStart) {
    const std::optional<QDate> d = parseIsoDate(anchor);
    if (!d)
        return {};
    switch (mode) {
    case CalendarMode::day:
        return formatRun(*d, 1);
    case CalendarMode::threeDays:
        return formatRun(*d, 3);
    case CalendarMode::week:
        return formatRun(weekStartOn(*d, weekStart), 7);
    case CalendarMode::month:
        // Six full weeks hold any month: at most 6 days come before the first, and 6 + 31 = 37 is
        // below 42.
        return formatRun(weekStartOn(QDate(d->year(), d->month(), 1), weekStart), 42);
    }
    return {};
}

QString shiftAnchor(CalendarMode mode, const QString& anchor, int steps) {
    const std::optional<QDate> d = parseIsoDate(anchor);
    if (!d)
        return anchor;
    QDate moved;
    switch (mode) {
    case CalendarMode::day:
        moved = d->addDays(qint64(steps));
        break;
    case CalendarMode::threeDays:
        // Widened before the multiplication, so a large step count cannot overflow int.
        moved = d->addDays(3 * qint64(steps));
        break;
    case CalendarMode::week:
        moved = d->addDays(7 * qint64(steps));
        break;
    case CalendarMode::month:
        moved = addMonths(*d, steps);
        break;
    }
    // Paging beyond what QDate can hold leaves the anchor where it was.
    return moved.isValid() ? formatDate(moved) : anchor;
}

std::optional<int> minutesOf(const std::optional<QString>& text) {
    // "H:MM" or "HH:MM" in ASCII digits; read by hand, since a grid reads every task's time on
    // each render.
    if (!text)
        return std::nullopt;
    const qsizetype n = text->size();
    if (n != 4 && n != 5)
        return std::nullopt;
    const QChar* c = text->constData();
    const auto digit = [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); };
    // The colon stands third from the end in both forms: index 1 in "9:05", which gives 9 * 60 + 5
    // = 545, and index 2 in "09:05".
    const qsizetype colon = n - 3;
    for (qsizetype i = 0; i < n; ++i)
        if (i == colon ? c[i] != QLatin1Char(':') : !digit(c[i]))
            return std::nullopt;
    const int h = colon == 1 ? c[0].unicode() - '0' : (c[0].unicode() - '0') * 10 + (c[1].unicode() - '0');
    const int min = (c[n - 2].unicode() - '0') * 10 + (c[n - 1].unicode() - '0');
    if (h >= 24 || min >= 60)
        return std::nullopt;
    return h * 60 + min;
}

QString formatMinutes(int minutes) {
    // The end of the day, 1440, is written as "23:59", not "24:00".
    const int m = std::clamp(minutes, 0, kDayEnd - 1);
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

int snap(int minutes) {
    // std::round rounds halves away from zero.
    const qint64 snapped = qint64(std::round(double(minutes) / 15.0)) * 15;
    return int(std::clamp<qint64>(snapped, 0, kDayEnd));
}

BlockSpan blockSpan(int start, std::optional<int> duration) {
    const int s = std::clamp(start, 0, kLatestStart);
    const int length = (!duration || *duration < 1) ? 30 : *duration;
    // std::clamp needs its lower bound not above the upper one; s is at most 1425, so s + 15
    // reaches 1440 at most. The sum is taken in 64 bits because a duration may be near the int
    // limit. A start of 1435 without a duration becomes 1425 to 1440.
    const qint64 end = std::clamp<qint64>(qint64(s) + length, s + kMinBlock, kDayEnd);
    return {s, int(end)};
}

DropTarget dropAt(const QString& day, std::optional<int> minutes) {
    if (!minutes)
        return {day, std::nullopt};
    // Snapping can give 1440, which is no valid start: 1438 snaps to 1440 and is then cut to 1425,
    // "23:45".
    return {day, formatMinutes(std::clamp(snap(*minutes), 0, kLatestStart))};
}

int resizeDuration(int start, int droppedEnd) {
    // For a start after 23:45 the two bounds cross; the minimum length wins.
    const qint64 end = std::max<qint64>(std::min(snap(droppedEnd), kDayEnd), qint64(start) + kMinBlock);
    // Start 600 dropped at 700 snaps to 705 and gives 105; start 1435 dropped at 1440 gives 1450 -
    // 1435 = 15.
    return saturate(end - start);
}

// Blocks 540-660, 570-600 and 600-630 take columns 0, 1 and 1, the third reusing the column freed
// at 600. A block 660-700 then starts a new cluster, so the first three are drawn in 2 columns and
// the last in 1.
QList<PlacedItem> layoutDay(const QList<GridItem>& items) {
    QList<GridItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const GridItem& a, const GridItem& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end > b.end;
    });

    QList<PlacedItem> placed;
    placed.reserve(sorted.size());
    qsizetype clusterBegin = 0; // the cluster is placed[clusterBegin..]
    // For each column of the open cluster, the end of the block last put there.
    QList<int> columnEnds;
    qint64 clusterEnd = -1;

    // The width of a cluster is known only once its last block is placed, so blocks are added with
    // 0 columns and filled in here.
    const auto closeCluster = [&] {
        const int used = int(columnEnds.size());
        for (qsizetype i = clusterBegin; i < placed.size(); ++i)
            placed[i].columns = used;
        clusterBegin = placed.size();
        columnEnds.clear();
        clusterEnd = -1;
    };

    for (const GridItem& item : sorted) {
        // Items come by ascending start, so one that starts at or after the greatest end so far
        // overlaps nothing placed before it, and neither does any later item. The first test keeps
        // an empty cluster from being closed.
        if (clusterBegin < placed.size() && item.start >= clusterEnd)
            closeCluster();
        int column = 0;
        while (column < columnEnds.size() && columnEnds[column] > item.start)
            ++column;
        if (column < columnEnds.size())
            columnEnds[column] = item.end;
        else
            columnEnds.append(item.end);
        placed.append(PlacedItem{item.key, item.start, item.end, column, 0});
        clusterEnd = std::max<qint64>(clusterEnd, item.end);
    }
    // No later item closes the last cluster; without this call its blocks would keep 0 columns.
    closeCluster();
    return placed;
}

} // namespace kelvarin
