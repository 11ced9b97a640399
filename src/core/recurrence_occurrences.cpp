// The dates a parsed repeat rule yields.
//
// Everything here works on calendar dates: a day step is QDate::addDays, and day counts
// come from Julian day numbers, so daylight-saving changes never repeat or skip a date.
// Scans move forward one day at a time and stop after kScanCap days.
#include "core/recurrence.h"

#include "core/date_parser.h"
#include "core/local_time.h"

#include <algorithm>
#include <stdexcept>

namespace kelvarin {

namespace {

constexpr int kScanCap = 4392; // 12 × 366 days
constexpr int kMaxOccurrences = 3000;

qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 dayNumber(const QDate& d) {
    return d.toJulianDay();
}

// Weeks run Monday to Sunday; Julian day 0 was a Monday.
qint64 weekIndex(const QDate& d) {
    return floorDiv(dayNumber(d), 7);
}

int clampDay(int day, int year, int month) {
    return std::min(day, QDate(year, month, 1).daysInMonth());
}

bool isWorkday(const QDate& d) {
    return d.dayOfWeek() <= 5;
}

// Workdays from Julian day 0 up to and including `d`.
qint64 workdaysUpTo(const QDate& d) {
    const qint64 jd = dayNumber(d);
    const qint64 weeks = floorDiv(jd, 7);
    const qint64 dayInWeek = jd - weeks * 7; // 0 = Monday
    return weeks * 5 + std::min<qint64>(dayInWeek + 1, 5);
}

// Workdays among the days after `a` up to and including `b`.
qint64 workdaysBetween(const QDate& a, const QDate& b) {
    return b > a ? workdaysUpTo(b) - workdaysUpTo(a) : 0;
}

bool isLastDayOfMonth(const QDate& d) {
    return d.day() == d.daysInMonth();
}

// The first day from `from` on (included) that passes `test`, within the scan cap.
template <typename Test> std::optional<QDate> scanFrom(const QDate& from, Test test) {
    for (int i = 0; i < kScanCap; ++i) {
        const QDate day = from.addDays(i);
        if (test(day))
            return day;
    }
    return std::nullopt;
}

} // namespace

bool Recurrence::matches(const QDate& d, const QDate& anchor) const {
    if (!d.isValid() || !anchor.isValid())
        return false;
    if (end && d > *end)
        return false;
    if (start && d < *start)
        return false;

    const qint64 every = std::max(interval, 1);
    switch (kind) {
    case RecurKind::days: {
        const qint64 n = dayNumber(d) - dayNumber(anchor);
        return n > 0 && n % every == 0;
    }
    case RecurKind::weeks: {
        const qint64 n = dayNumber(d) - dayNumber(anchor);
        return n > 0 && n % (7 * every) == 0;
    }
    case RecurKind::months: {
        const qint64 m = (qint64(d.year()) - anchor.year()) * 12 + d.month() - anchor.month();
        return m > 0 && m % every == 0 && d.day() == clampDay(anchor.day(), d.year(), d.month());
    }
    case RecurKind::years: {
        const qint64 y = qint64(d.year()) - anchor.year();
        return y > 0 && y % every == 0 && d.month() == anchor.month() &&
               d.day() == clampDay(anchor.day(), d.year(), d.month());
    }
    case RecurKind::hours:
        return false;
    case RecurKind::weekdaySet: {
        if (!weekdays.contains(d.dayOfWeek()))
            return false;
        const qint64 w = weekIndex(d) - weekIndex(anchor);
        return w >= 0 && w % every == 0;
    }
    case RecurKind::monthDays:
        return monthDays.contains(d.day()) || (monthDays.contains(-1) && isLastDayOfMonth(d));
    case RecurKind::yearDates:
        return std::any_of(yearDates.begin(), yearDates.end(), [&](const std::pair<int, int>& md) {
            return md.first == d.month() && md.second == d.day();
        });
    case RecurKind::nthWeekday: {
        if (!weekday || d.dayOfWeek() != *weekday)
            return false;
        if (month && *month != d.month())
            return false;
        if (nth == -1)
            return d.day() + 7 > d.daysInMonth();
        return nth.has_value() && (d.day() - 1) / 7 + 1 == *nth;
    }
    case RecurKind::workdayInterval: {
        if (!isWorkday(d))
            return false;
        const qint64 n = workdaysBetween(anchor, d);
        return n > 0 && n % every == 0;
    }
    case RecurKind::workdayOrdinal: {
        if (!isWorkday(d) || !workdayOrdinal)
            return false;
        if (*workdayOrdinal == -1) {
            const QDate nextWorkday = d.addDays(d.dayOfWeek() == 5 ? 3 : 1);
            return nextWorkday.month() != d.month();
        }
        const QDate first(d.year(), d.month(), 1);
        return workdaysBetween(first.addDays(-1), d) == *workdayOrdinal;
    }
    }
    return false;
}

QDate firstOccurrence(const Recurrence& rule, const QDate& today) {
    QDate base = today;
    if (rule.start && *rule.start > today)
        base = *rule.start;

    switch (rule.kind) {
    case RecurKind::days:
    case RecurKind::weeks:
    case RecurKind::months:
    case RecurKind::years:
    case RecurKind::hours:
        return base;
    case RecurKind::weekdaySet: {
        QDate first = scanFrom(base, [&](const QDate& d) {
                          return rule.weekdays.contains(d.dayOfWeek());
                      }).value_or(base);
        // "every other mon" without a start begins one week after the coming Monday.
        if (rule.interval >= 2 && !rule.start)
            first = first.addDays((qint64(rule.interval) - 1) * 7);
        return first;
    }
    case RecurKind::workdayInterval:
        return scanFrom(base, isWorkday).value_or(base);
    case RecurKind::monthDays:
    case RecurKind::yearDates:
    case RecurKind::nthWeekday:
    case RecurKind::workdayOrdinal:
        return scanFrom(base, [&](const QDate& d) { return rule.matches(d, base); }).value_or(base);
    }
    return base;
}

QDate firstOccurrence(const Recurrence& rule, const QDateTime& now) {
    return firstOccurrence(rule, dateOnly(now));
}

std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDate& today, const QDate& due) {
    if (rule.kind == RecurKind::hours)
        throw std::invalid_argument("Use nextMoment for hourly repeats");
    if (!today.isValid())
        return std::nullopt;
    // An overdue task keeps its cadence from the due date and lands on its first date after
    // today; an after-completion rule counts from today.
    const QDate anchor = rule.afterCompletion || !due.isValid() ? today : due;
    const QDate from = (rule.afterCompletion || !due.isValid() ? today : std::max(today, due)).addDays(1);
    for (int i = 0; i < kScanCap; ++i) {
        const QDate candidate = from.addDays(i);
        if (rule.end && candidate > *rule.end)
            return std::nullopt;
        if (rule.matches(candidate, anchor))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now, const QDate& due) {
    return nextOccurrence(rule, dateOnly(now), due);
}

std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now, const QDateTime& due) {
    return nextOccurrence(rule, dateOnly(now), dateOnly(due));
}

std::optional<QDateTime> nextMoment(const Recurrence& rule, const QDateTime& now,
                                    const QDateTime& dueMoment) {
    const QDateTime from = rule.afterCompletion ? now : dueMoment;
    if (!from.isValid() || !now.isValid())
        return std::nullopt;
    // Hours are real elapsed hours, so a fixed number of seconds per step is right here.
    const qint64 step = qint64(std::max(rule.interval, 1)) * 3600;
    const qint64 behind = from.secsTo(now);
    const qint64 steps = behind < 0 ? 1 : behind / step + 1;
    const QDateTime candidate = from.addSecs(steps * step);
    // The end day is included whole, up to the start of the following calendar day.
    if (rule.end && candidate > startOfDay(rule.end->addDays(1)))
        return std::nullopt;
    return candidate;
}

QList<QDate> occurrencesBetween(const Recurrence& rule, const QDate& first, const QDate& last) {
    QList<QDate> dates;
    if (rule.kind == RecurKind::hours || rule.afterCompletion || !first.isValid() || !last.isValid())
        return dates;
    QDate occurrence = first;
    while (dates.size() < kMaxOccurrences && occurrence < last) {
        const auto next = nextOccurrence(rule, occurrence, occurrence);
        if (!next || *next > last)
            break;
        dates.append(*next);
        occurrence = *next;
    }
    return dates;
}

QList<QDate> occurrencesBetween(const Recurrence& rule, const QDateTime& first, const QDateTime& last) {
    return occurrencesBetween(rule, dateOnly(first), dateOnly(last));
}

} // namespace kelvarin
