// Calendar dates, clock text and dates and times in words.
//
// Stored forms: a calendar date is "YYYY-MM-DD", a time of day "HH:MM" (kept as minutes
// after midnight, 0 to 1439). Readers never throw: text that is not exactly in the stored
// form, or names no real date or time, gives nothing. Day steps are calendar days.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvarin {

// A date found in a text; [start, end) in UTF-16 code units of the searched text.
struct DateMatch {
    QDate value;
    int start = 0;
    int end = 0;
    [[nodiscard]] QString toString() const;
    friend bool operator==(const DateMatch&, const DateMatch&) = default;
};

// A time of day found in a text.
struct TimeMatch {
    int minutes = 0;
    int start = 0;
    int end = 0;
    [[nodiscard]] QString toString() const;
    friend bool operator==(const TimeMatch&, const TimeMatch&) = default;
};

[[nodiscard]] std::optional<QDate> parseIsoDate(const QString& text);
[[nodiscard]] QString formatDate(const QDate& d);
[[nodiscard]] inline QString formatDate(const QDateTime& d) { return formatDate(d.date()); }
[[nodiscard]] QDate dateOnly(const QDateTime& d);
[[nodiscard]] std::optional<int> parseClock(const QString& text);
[[nodiscard]] QString formatTime(int minutes, bool use24h = true);
// Due date at its time, or at 23:59:59 when there is no (readable) time.
[[nodiscard]] QDateTime dueMoment(const QString& dueDate, const std::optional<QString>& dueTime);
[[nodiscard]] QString formatDuration(int minutes);
[[nodiscard]] QDate addMonths(const QDate& d, int months);
// The time of day is dropped.
[[nodiscard]] inline QDate addMonths(const QDateTime& d, int months) { return addMonths(d.date(), months); }

// The first date phrase in the text, relative to the day of `now`.
[[nodiscard]] std::optional<DateMatch> parseDate(const QString& text, const QDateTime& now, int weekStart = 1);
// The first time-of-day phrase in the text.
[[nodiscard]] std::optional<TimeMatch> parseTime(const QString& text);

// Weekday (1 = Monday .. 7 = Sunday) and month (1 .. 12) of a lower-case name, or nothing.
[[nodiscard]] std::optional<int> weekdayNumber(const QString& lowerName);
[[nodiscard]] std::optional<int> monthNumber(const QString& lowerName);

namespace detail {
// Minutes after midnight from an hour, a minute and an optional "am"/"pm"; nothing when
// out of range.
[[nodiscard]] std::optional<int> clock(int hour, int minute, const std::optional<QString>& meridiem);
} // namespace detail

} // namespace kelvarin
