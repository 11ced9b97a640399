/*
 * Turns stored date and time text into the short English labels shown to the user, and picks
 * priority colours. dueLabel does the main work by measuring the distance in days from `now`;
 * dueText adds a time to its result and dayHeading borrows its words for today and tomorrow.
 * Nothing is kept between calls.
 */
#include "ui/kit/date_text.h"

#include "core/date_parser.h"
#include "ui/theme.h"

#include <array>

namespace kelvarin {

namespace {

// Names count from 1, so index 1 reads element 0. An index outside the table, such as 0 or month
// 13, gives an empty string instead of reading past the array.
template <std::size_t N> QString nameAt(const std::array<const char*, N>& names, int index) {
    return index >= 1 && index <= int(N) ? QString::fromLatin1(names[index - 1]) : QString();
}

// Monday comes first to match QDate::dayOfWeek.
constexpr std::array<const char*, 7> kShortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};

} // namespace

QString shortWeekday(int weekday) {
    return nameAt(kShortDays, weekday);
}
QString longWeekday(int weekday) {
    return nameAt(kLongDays, weekday);
}
QString shortMonth(int month) {
    return nameAt(kShortMonths, month);
}
QString longMonth(int month) {
    return nameAt(kLongMonths, month);
}

QString dueLabel(const QString& dueDate, const QDateTime& now) {
    const std::optional<QDate> due = parseIsoDate(dueDate);
    if (!due)
        return dueDate;
    const QDate today = dateOnly(now);
    // Julian day numbers count calendar days, so a 23- or 25-hour day counts as one.
    const qint64 d = today.daysTo(*due);
    if (d == 0)
        return QStringLiteral("Today");
    if (d == 1)
        return QStringLiteral("Tomorrow");
    if (d == -1)
        return QStringLiteral("Yesterday");
    const QString dayMonth = QString::number(due->day()) + u' ' + shortMonth(due->month());
    // The weekday stops at 6 days because day 7 falls on today's weekday again. This test comes
    // before the year test, so 2 January 2026 seen from 30 December 2025 (d = 3) reads "Fri 2 Jan"
    // without a year.
    if (d >= 2 && d <= 6)
        return shortWeekday(due->dayOfWeek()) + u' ' + dayMonth;
    if (due->year() != today.year())
        return dayMonth + u' ' + QString::number(due->year());
    return dayMonth;
}

QString dueText(const QString& dueDate, const std::optional<QString>& dueTime, const QDateTime& now,
                bool use24h) {
    QString text = dueLabel(dueDate, now);
    if (dueTime) {
        // Unreadable clock text adds nothing, and the date label stands alone.
        if (const std::optional<int> minutes = parseClock(*dueTime))
            text += u' ' + formatTime(*minutes, use24h);
    }
    return text;
}

QString dayHeading(const QString& date, const QDateTime& now) {
    const std::optional<QDate> day = parseIsoDate(date);
    if (!day)
        return date;
    QString text = QString::number(day->day()) + u' ' + longMonth(day->month()) + QStringLiteral(" · ") +
                   longWeekday(day->dayOfWeek());
    const QString label = dueLabel(date, now);
    // This compares the wording dueLabel returns, so a change to those two words there must be
    // made here as well. Yesterday gets no suffix.
    if (label == QLatin1String("Today") || label == QLatin1String("Tomorrow"))
        text += QStringLiteral(" · ") + label;
    return text;
}

// The constants are in AARRGGBB order with full alpha, and they stay the same in every scheme;
// only the fallback follows `scheme`.
QColor priorityColor(int priority, const ColorScheme& scheme) {
    switch (priority) {
    case 1:
        return QColor::fromRgba(0xFFD1453B);
    case 2:
        return QColor::fromRgba(0xFFEB8909);
    case 3:
        return QColor::fromRgba(0xFF246FE0);
    default:
        return scheme.outline;
    }
}

} // namespace kelvarin
