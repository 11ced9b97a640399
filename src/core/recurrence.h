// Repeat rules: reading a rule written in words ("every other week", "every mon, fri at 9am",
// "after 3 days") and the dates it yields.
//
// A rule is stored as the text the user typed and read again with parseRecurrence whenever
// it is needed. Refusals are RecurrenceException (core/recurrence_exception.h) with an English guidance
// message shown unchanged. Occurrences work on calendar dates in local time: day steps are
// calendar days (QDate::addDays), so daylight-saving changes never repeat or skip a date.
// Every forward scan is capped at 4392 days; occurrencesBetween at 3000 dates.
#pragma once

#include "core/errors.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace kelvarin {

enum class RecurKind {
    days,
    weeks,
    months,
    years,
    hours,
    weekdaySet,
    monthDays,
    yearDates,
    nthWeekday,
    workdayInterval,
    workdayOrdinal,
};

// A parsed rule. Fields a kind does not use are null or empty.
struct Recurrence {
    QString text; // the input trimmed, lower-cased, white space collapsed (aliases kept)
    RecurKind kind = RecurKind::days;
    bool afterCompletion = false; // counts from the day of completion, not from the due date
    int interval = 1;             // days, weeks, months, years, hours or workdays; weeks for weekdaySet
    QSet<int> weekdays;           // weekdaySet: 1 (Monday) .. 7 (Sunday)
    QList<int> monthDays;         // monthDays: in the order written, -1 is the last day
    QList<std::pair<int, int>> yearDates; // yearDates: (month, day) in the order written
    std::optional<int> nth;               // nthWeekday: 1..5, -1 for the last
    std::optional<int> weekday;           // nthWeekday
    std::optional<int> month;             // nthWeekday: the only month, or every month
    std::optional<int> workdayOrdinal;    // workdayOrdinal: 1 = first, -1 = last
    std::optional<int> timeOfDay;         // minutes after midnight
    std::optional<QDate> start;           // first day the rule may yield (inclusive)
    std::optional<QDate> end;             // last day the rule may yield (inclusive)

    // Whether day `d` belongs to the rule counted from `anchor`. Hourly rules match no day.
    [[nodiscard]] bool matches(const QDate& d, const QDate& anchor) const;
    [[nodiscard]] bool matches(const QDateTime& d, const QDateTime& anchor) const {
        return matches(d.date(), anchor.date());
    }

    friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

// A rule found in a line; [start, end) in UTF-16 code units of the line.
struct RecurrenceMatch {
    Recurrence recurrence;
    int start = 0;
    int end = 0;
    friend bool operator==(const RecurrenceMatch&, const RecurrenceMatch&) = default;
};

// At most one of the two is set; the empty search has neither.
struct RecurrenceSearch {
    std::optional<RecurrenceMatch> match;
    std::optional<QString> error; // the message of a rule that was clearly meant but failed
    friend bool operator==(const RecurrenceSearch&, const RecurrenceSearch&) = default;
};

// Reads one rule text. `now` anchors only the words of the start and end bounds and the
// "for N units" bound. Throws RecurrenceException with the guidance message.
[[nodiscard]] Recurrence parseRecurrence(const QString& input, const QDateTime& now);

// Finds the first rule in a longer line (a quick-add line, an imported text). Refusals become
// a shorter candidate, nothing, or the search's error when "every" is followed by a word that
// clearly starts a rule. Exceptions other than RecurrenceException pass through.
[[nodiscard]] RecurrenceSearch findRecurrence(const QString& line, const QDateTime& now);

// Whether a word may stand inside a rule (ignoring case and one trailing comma or full stop).
[[nodiscard]] bool isRepeatWord(const QString& word);

// The words that may stand inside a rule, in lower case.
[[nodiscard]] const QSet<QString>& repeatVocabulary();

// The first date of a new repeating task: today, or the rule's later start, or the first
// matching day from there; never null.
[[nodiscard]] QDate firstOccurrence(const Recurrence& rule, const QDateTime& now);
[[nodiscard]] QDate firstOccurrence(const Recurrence& rule, const QDate& today);

// The date a repeating task moves to when completed: the first matching day after the later
// of today and the due date (after today for after-completion rules), or null when the rule
// has ended or 4392 days hold no match. Throws std::invalid_argument for an hourly rule.
[[nodiscard]] std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDate& today,
                                                  const QDate& due);
[[nodiscard]] std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now,
                                                  const QDate& due);
[[nodiscard]] std::optional<QDate> nextOccurrence(const Recurrence& rule, const QDateTime& now,
                                                  const QDateTime& due);

// The next due moment of an hourly rule: the due moment (or now, for after-completion rules)
// plus whole steps until it lies after now; null when it falls after the end day.
[[nodiscard]] std::optional<QDateTime> nextMoment(const Recurrence& rule, const QDateTime& now,
                                                  const QDateTime& dueMoment);

// The dates of the rule after `first` up to and including `last`, each step anchored on the
// previous date; at most 3000. Empty for hourly and after-completion rules.
[[nodiscard]] QList<QDate> occurrencesBetween(const Recurrence& rule, const QDate& first, const QDate& last);
[[nodiscard]] QList<QDate> occurrencesBetween(const Recurrence& rule, const QDateTime& first,
                                              const QDateTime& last);

} // namespace kelvarin
