// Building local moments from calendar fields. Day steps move by calendar days
// (QDate::addDays), never by adding 24 hours to a local date-time: on the autumn
// change 24 hours after midnight is still the same date.
#pragma once

#include <QDate>
#include <QDateTime>

namespace kelvarin {

// The local moment at `minutes` after midnight of `date`. A wall time inside the
// spring-forward gap moves forward by the gap (02:30 becomes 03:30 where the clocks
// jump from 02:00 to 03:00); in the autumn overlap the earlier moment is taken.
[[nodiscard]] QDateTime localMoment(const QDate& date, int minutes);
[[nodiscard]] QDateTime localMoment(const QDate& date, int minutes, int seconds);

// Pins the process's zone before the first local-time conversion: with TZ unset, glibc
// looks at /etc/localtime again on every conversion. Sets TZ=":/etc/localtime", which
// keeps the system zone (and Qt's IANA id for it) but has it read once. Leaves a set TZ
// alone. Call at the start of main, before any thread starts.
void pinLocalTimeZone();

// Local midnight of `date` (or the first moment of the day where midnight is skipped).
[[nodiscard]] inline QDateTime startOfDay(const QDate& date) {
    return localMoment(date, 0);
}

} // namespace kelvarin
