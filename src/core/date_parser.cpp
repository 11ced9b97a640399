/*
 * Finds dates and times in free text, and converts between dates, clock times and their text
 * forms. parseDate and parseTime run their share of the patterns over the text, turn each usable
 * match into a Candidate through dateFor or minutesFor, and let firstCandidate choose by position.
 * The Pattern values tie re, needsDigit, dateFor and minutesFor together, so a new pattern has to
 * be considered in all four. Times are minutes after midnight, and weekdays run from 1 for Monday
 * to 7 for Sunday, as in QDate.
 */
#include "core/date_parser.h"

#include "core/local_time.h"
#include "core/regex.h"

#include <QList>

#include <algorithm>
#include <array>

namespace kelvarin {

namespace {

// Modulo that never goes negative, so weekday arithmetic holds for any week start.
int floorMod(int a, int b) {
    // The % operator keeps the sign of its left side: -4 % 7 is -4, which becomes 3 here. The
    // divisor must be positive.
    const int r = a % b;
    return r < 0 ? r + b : r;
}

// Pads but never cuts: a value longer than the width is kept whole.
QString pad(qint64 value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

// Days from `from` forward to weekday `target`; a result of 0 means a full week.
int daysUntilWeekday(int from, int target) {
    // From Friday (5) to Monday (1) the difference is -4, which gives 3 days. The same weekday
    // gives 7, so "monday" said on a Monday means the one a week later.
    const int d = floorMod(target - from, 7);
    return d == 0 ? 7 : d;
}

// Serves dates and times alike: parseDate fills `value`, parseTime fills `minutes`, and the other
// member goes unused. The span runs from `start` up to but not including `end`.
struct Candidate {
    QDate value;
    int minutes = 0;
    int start = 0;
    int end = 0;
};

// Earliest start first, then the longer span; ties keep the order they were found in.
std::optional<Candidate> firstCandidate(QList<Candidate>& found) {
    if (found.isEmpty())
        return std::nullopt;
    // The sort must be stable for ties to keep the order in which they were found, which is the
    // order of the Pattern values.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return (a.end - a.start) > (b.end - b.start);
    });
    return found.front();
}

QDate offset(const QDate& today, int count, const QString& unit) {
    // The patterns match without regard to case, so "Days" must read as days too.
    const QString u = unit.toLower();
    if (u.startsWith(QLatin1String("day")))
        return today.addDays(count);
    // "day" and "week" also cover their plurals. Whatever is neither counts as months, which holds
    // because the two count patterns let no other unit through.
    if (u.startsWith(QLatin1String("week")))
        return today.addDays(qint64(count) * 7);
    return addMonths(today, count);
}

std::optional<QDate> monthDay(const QDate& today, const QString& monthName, const QString& dayText,
                              const QString& yearText) {
    const std::optional<int> month = monthNumber(monthName.toLower());
    if (!month)
        return std::nullopt;
    const int day = dayText.toInt();
    if (day < 1 || day > 31)
        return std::nullopt;
    // A null year text means that the optional year group took no part in the match. A year that
    // is given is used as it stands, even when the date has passed.
    if (!yearText.isNull()) {
        const QDate d(yearText.toInt(), *month, day);
        if (!d.isValid())
            return std::nullopt;
        return d;
    }
    const QDate thisYear(today.year(), *month, day);
    if (!thisYear.isValid())
        return std::nullopt;
    // Without a year the date is the next one to come, today included. On 2024-05-10, "may 10"
    // gives that same day and "may 3" gives 2025-05-03.
    if (thisYear >= today)
        return thisYear;
    const QDate nextYear(today.year() + 1, *month, day);
    if (!nextYear.isValid())
        return std::nullopt;
    return nextYear;
}

// The array is indexed by Pattern, so its order must be that of the enum. Being static, the
// patterns are built once, on the first call, and shared by all later ones.
const Regex& re(int which) {
    static const std::array<Regex, 14> patterns = {
        Regex(QStringLiteral("\\b\\d{4}-\\d{2}-\\d{2}\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\btoday\\b|\\btonight\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\btomorrow\\b|\\btmrw\\b|\\btmr\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\bnext\\s+week\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\bnext\\s+month\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\bend\\s+of\\s+(?:the\\s+)?month\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\bin\\s+(\\d{1,3})\\s+(day|days|week|weeks|month|months)\\b"),
              Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(\\d{1,3})\\s+(day|days|week|weeks|month|months)\\s+from\\s+now\\b"),
              Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(next\\s+)?(monday|mon|tuesday|tues|tue|wednesday|wed|thursday|thurs|thur|"
                             "thu|friday|fri|saturday|sat|sunday|sun)\\b"),
              Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(?:on\\s+)?(january|jan|february|feb|march|mar|april|apr|may|june|jun|july|"
                             "jul|august|aug|september|sept|sep|october|oct|november|nov|december|dec)\\.?"
                             "\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?\\b"),
              Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(?:on\\s+)?(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?(january|jan|february|"
                             "feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sept|sep|"
                             "october|oct|november|nov|december|dec)\\b(?:,?\\s+(\\d{4}))?"),
              Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(?:at\\s+)?(noon|midday|midnight)\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(?:at\\s+)?(\\d{1,2}):(\\d{2})(?:\\s*(am|pm))?\\b"), Regex::CaseInsensitive),
        Regex(QStringLiteral("\\b(?:at\\s+)?(\\d{1,2})\\s*(am|pm)\\b"), Regex::CaseInsensitive),
    };
    return patterns[std::size_t(which)];
}

// The date patterns come first and the time patterns start at NamedTime, so DatePatternCount ends
// parseDate's loop and NamedTime begins parseTime's. A pattern put in the wrong group would be run
// by the wrong parser, whose switch gives nothing for it.
enum Pattern {
    IsoDate,
    Today,
    Tomorrow,
    NextWeek,
    NextMonth,
    EndOfMonth,
    InCount,
    CountFromNow,
    Weekday,
    MonthThenDay,
    DayThenMonth,
    NamedTime,
    ClockTime,
    HourMeridiem,
    DatePatternCount = NamedTime,
};

// Every pattern that reads a number needs an ASCII digit; most task lines have none, and
// skipping those patterns outright saves a regex pass each.
bool hasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Leaving a pattern out of this list only costs a needless pass. Listing one that can match
// without a digit would lose matches.
bool needsDigit(int pattern) {
    switch (pattern) {
    case IsoDate:
    case InCount:
    case CountFromNow:
    case MonthThenDay:
    case DayThenMonth:
    case ClockTime:
    case HourMeridiem:
        return true;
    default:
        return false;
    }
}

std::optional<QDate> dateFor(int pattern, const RegexMatch& m, const QDate& today, int weekStart) {
    const int w = today.dayOfWeek();
    switch (pattern) {
    case IsoDate:
        return parseIsoDate(m.captured());
    case Today:
        return today;
    case Tomorrow:
        return today.addDays(1);
    case NextWeek:
        // Gives the first day of the coming week, never today. On a Wednesday (3) with weeks
        // starting on Monday (1) that is 5 days ahead.
        return today.addDays(daysUntilWeekday(w, weekStart));
    case NextMonth:
        return addMonths(today, 1);
    case EndOfMonth:
        return QDate(today.year(), today.month(), today.daysInMonth());
    case InCount:
    case CountFromNow:
        return offset(today, m.captured(1).toInt(), m.captured(2));
    case Weekday: {
        const std::optional<int> t = weekdayNumber(m.captured(2).toLower());
        if (!t)
            return std::nullopt;
        if (!m.hasCaptured(1))
            return today.addDays(daysUntilWeekday(w, *t));
        // With "next", the day is sought in the week after this one: first the days to that week's
        // start, then the day's place within it. On a Wednesday with weeks starting on Monday,
        // "next friday" is 5 + 4 = 9 days ahead, while a plain "friday" is 2.
        return today.addDays(daysUntilWeekday(w, weekStart) + floorMod(*t - weekStart, 7));
    }
    case MonthThenDay:
        return monthDay(today, m.captured(1), m.captured(2), m.captured(3));
    case DayThenMonth:
        // Here the day is the first group and the month the second, so they are passed the other
        // way round from the case above.
        return monthDay(today, m.captured(2), m.captured(1), m.captured(3));
    default:
        return std::nullopt;
    }
}

std::optional<int> minutesFor(int pattern, const RegexMatch& m) {
    switch (pattern) {
    case NamedTime:
        // The pattern allows only three words, so whatever is not midnight is noon or midday, 720
        // minutes.
        return m.captured(1).toLower() == QLatin1String("midnight") ? 0 : 720;
    case ClockTime: {
        const QString meridiem = m.captured(3);
        return detail::clock(m.captured(1).toInt(), m.captured(2).toInt(),
                             meridiem.isNull() ? std::nullopt : std::optional<QString>(meridiem));
    }
    case HourMeridiem: {
        const int hour = m.captured(1).toInt();
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool pm = m.captured(2).toLower() == QLatin1String("pm");
        // The remainder turns 12 into 0 before the half day is added: "12am" gives 0, "12pm" gives
        // 720 and "3pm" gives 900.
        return (hour % 12 + (pm ? 12 : 0)) * 60;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString DateMatch::toString() const {
    return QStringLiteral("DateMatch(%1, %2-%3)").arg(formatDate(value)).arg(start).arg(end);
}

QString TimeMatch::toString() const {
    return QStringLiteral("TimeMatch(%1, %2-%3)").arg(formatTime(minutes)).arg(start).arg(end);
}

std::optional<QDate> parseIsoDate(const QString& text) {
    // QDate refuses a day the month lacks instead of rolling it over, which is the check wanted.
    auto valid = [](int y, int m, int d) -> std::optional<QDate> {
        const QDate date(y, m, d);
        if (!date.isValid())
            return std::nullopt;
        return date;
    };
    // Stored dates have exactly this form: read it without the pattern.
    auto digits = [&](qsizetype from, qsizetype n) {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            const char16_t c = text[i].unicode();
            // A negative result marks a character that is no ASCII digit. Real values cannot be
            // negative, so the caller can tell the two apart.
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    // The length test comes first and keeps the fixed positions within the text. If a digit test
    // fails, the text goes on to the pattern below; a well-formed but impossible date such as
    // 2024-02-30 is refused right here.
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        const int y = digits(0, 4);
        const int m = digits(5, 2);
        const int d = digits(8, 2);
        if (y >= 0 && m >= 0 && d >= 0)
            return valid(y, m, d);
    }
    static const Regex iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const RegexMatch m = iso.match(text);
    if (!m)
        return std::nullopt;
    return valid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString formatDate(const QDate& d) {
    // An invalid date gives an empty string, so callers that store the result must be ready for
    // one.
    if (!d.isValid())
        return {};
    return pad(d.year(), 4) + u'-' + pad(d.month(), 2) + u'-' + pad(d.day(), 2);
}

QDate dateOnly(const QDateTime& d) {
    return d.date();
}

// Takes exactly two digits on each side, unlike the free-text patterns: "09:30" gives 570, while
// "9:30" and "24:00" give nothing.
std::optional<int> parseClock(const QString& text) {
    static const Regex hhmm(QStringLiteral("^(\\d{2}):(\\d{2})$"));
    const RegexMatch m = hhmm.match(text);
    if (!m)
        return std::nullopt;
    const int hours = m.captured(1).toInt();
    const int minutes = m.captured(2).toInt();
    if (hours >= 24 || minutes >= 60)
        return std::nullopt;
    return hours * 60 + minutes;
}

QString formatTime(int minutes, bool use24h) {
    const int h = minutes / 60;
    const int m = floorMod(minutes, 60);
    if (use24h)
        return pad(h, 2) + u':' + pad(m, 2);
    // A twelve-hour clock shows 12 where the remainder is 0. So 0 minutes reads "12:00 AM", 720
    // reads "12:00 PM" and 780 reads "1:00 PM".
    const int shown = floorMod(h, 12) == 0 ? 12 : floorMod(h, 12);
    return QString::number(shown) + u':' + pad(m, 2) +
           (h >= 12 ? QLatin1String(" PM") : QLatin1String(" AM"));
}

QDateTime dueMoment(const QString& dueDate, const std::optional<QString>& dueTime) {
    const std::optional<QDate> date = parseIsoDate(dueDate);
    if (!date)
        return {};
    // A time that cannot be read is treated like a missing one, not as an error.
    const std::optional<int> minutes = dueTime ? parseClock(*dueTime) : std::nullopt;
    if (minutes)
        return localMoment(*date, *minutes);
    // Without a time the moment is the last second of the day, so a task due today does not count
    // as past while the day lasts.
    return localMoment(*date, 23 * 60 + 59, 59);
}

QString formatDuration(int minutes) {
    // Days are used only for whole multiples: 2880 gives "2d", but 1500 gives "25h" and 1530 gives
    // "25h 30m".
    if (minutes >= 1440 && minutes % 1440 == 0)
        return QString::number(minutes / 1440) + u'd';
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    if (minutes % 60 == 0)
        return QString::number(minutes / 60) + u'h';
    return QString::number(minutes / 60) + QLatin1String("h ") + QString::number(minutes % 60) + u'm';
}

QDate addMonths(const QDate& d, int months) {
    if (!d.isValid())
        return {};
    // Counts months from year 0, so that a step across a year's end needs no special case. From
    // 2024-01-31, one month on gives 24289, which is year 2024 and month 2; the day is then cut to
    // 29. Because of that cut, repeated steps can drift, so a series should count from its first
    // date.
    const qint64 t = qint64(d.year()) * 12 + (d.month() - 1) + months;
    // Division rounds toward zero, so a negative count needs its own form to round down: -1 must
    // give year -1 and month 12.
    const qint64 year = t >= 0 ? t / 12 : -((-t + 11) / 12);
    const int month = int(t - year * 12) + 1;
    const QDate first(int(year), month, 1);
    // QDate has no year 0 and a limited range, so a result that falls outside gives an invalid
    // date.
    if (!first.isValid())
        return {};
    return QDate(int(year), month, std::min(d.day(), first.daysInMonth()));
}

std::optional<DateMatch> parseDate(const QString& text, const QDateTime& now, int weekStart) {
    const QDate today = dateOnly(now);
    if (!today.isValid())
        return std::nullopt;
    QList<Candidate> found;
    const bool digits = hasDigit(text);
    for (int p = 0; p < DatePatternCount; ++p) {
        if (!digits && needsDigit(p))
            continue;
        for (const RegexMatch& m : re(p).matchAll(text)) {
            // A match that makes no real date, such as "june 31", is dropped here and so cannot
            // hide a usable date later in the text.
            if (const std::optional<QDate> d = dateFor(p, m, today, weekStart); d && d->isValid())
                found.append({*d, 0, m.start(), m.end()});
        }
    }
    const std::optional<Candidate> first = firstCandidate(found);
    if (!first)
        return std::nullopt;
    return DateMatch{first->value, first->start, first->end};
}

std::optional<TimeMatch> parseTime(const QString& text) {
    QList<Candidate> found;
    const bool digits = hasDigit(text);
    for (int p = NamedTime; p <= HourMeridiem; ++p) {
        if (!digits && needsDigit(p))
            continue;
        // Overlapping matches are all collected, and position settles them. In "at 5:10 pm" the
        // clock pattern takes the whole phrase and the hour pattern finds "10 pm" inside it; the
        // earlier start wins, giving 17:10.
        for (const RegexMatch& m : re(p).matchAll(text)) {
            if (const std::optional<int> minutes = minutesFor(p, m))
                found.append({QDate(), *minutes, m.start(), m.end()});
        }
    }
    const std::optional<Candidate> first = firstCandidate(found);
    if (!first)
        return std::nullopt;
    return TimeMatch{first->minutes, first->start, first->end};
}

std::optional<int> weekdayNumber(const QString& lowerName) {
    struct Name {
        const char* name;
        int number;
    };
    // Should cover every spelling the weekday pattern accepts, since dateFor drops a match whose
    // name is not found. The comparison is exact, so callers lower the case first.
    static const Name names[] = {
        {"mon", 1},       {"monday", 1}, {"tue", 2},      {"tues", 2},  {"tuesday", 2},  {"wed", 3},
        {"wednesday", 3}, {"thu", 4},    {"thur", 4},     {"thurs", 4}, {"thursday", 4}, {"fri", 5},
        {"friday", 5},    {"sat", 6},    {"saturday", 6}, {"sun", 7},   {"sunday", 7},
    };
    for (const Name& n : names) {
        if (lowerName == QLatin1String(n.name))
            return n.number;
    }
    return std::nullopt;
}

std::optional<int> monthNumber(const QString& lowerName) {
    struct Name {
        const char* name;
        int number;
    };
    // The same holds here for the two month patterns. Their optional full stop lies outside the
    // captured name, so "jan." arrives as "jan".
    static const Name names[] = {
        {"jan", 1},  {"january", 1},  {"feb", 2},    {"february", 2},  {"mar", 3},  {"march", 3},
        {"apr", 4},  {"april", 4},    {"may", 5},    {"jun", 6},       {"june", 6}, {"jul", 7},
        {"july", 7}, {"aug", 8},      {"august", 8}, {"sep", 9},       {"sept", 9}, {"september", 9},
        {"oct", 10}, {"october", 10}, {"nov", 11},   {"november", 11}, {"dec", 12}, {"december", 12},
    };
    for (const Name& n : names) {
        if (lowerName == QLatin1String(n.name))
            return n.number;
    }
    return std::nullopt;
}

namespace detail {

std::optional<int> clock(int hour, int minute, const std::optional<QString>& meridiem) {
    if (minute > 59 || minute < 0 || hour < 0)
        return std::nullopt;
    // Without am or pm the hour is read on the 24-hour clock, 0 to 23. With one it must be 1 to
    // 12, so "13:00 pm" is refused rather than guessed at.
    if (!meridiem) {
        if (hour > 23)
            return std::nullopt;
        return hour * 60 + minute;
    }
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool pm = meridiem->toLower() == QLatin1String("pm");
    // As for whole hours, 12 counts as 0 first: 12:30 am gives 30, 12:30 pm gives 750 and 5:10 pm
    // gives 1030.
    return (hour % 12 + (pm ? 12 : 0)) * 60 + minute;
}

} // namespace detail

} // namespace kelvarin
