/*
 * Turns reminder text into ReminderSpec values and those, together with a task's due date and
 * time, into a sorted list of notifications. User input enters through parseReminderText and
 * stored text through ReminderSpec::decode; both yield the same kind of value, which encode writes
 * back. upcomingFires computes moments from the specs afresh on each call and keeps no state, so
 * Fire::stableId is what links a fire to the same one in an earlier result. The remaining
 * functions answer where a repeating task moves and whether a task is late. Unreadable dates and
 * numbers lead to an empty result or a skipped entry.
 */
#include "core/reminder.h"

#include "core/date_parser.h"
#include "core/local_time.h"
#include "core/recurrence.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>
#include <limits>

namespace kelvarin {

namespace {

// Digit runs arrive from sync and restore as well as from the keyboard: anything that
// does not fit an int is no reminder at all.
std::optional<int> toInt(const QString& digits) {
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

QString plural(qint64 count, const char* unit) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(unit) +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" before");
}

// The moment `minutes` before `moment`, or nothing when it would leave the range of a
// date-time.
std::optional<QDateTime> minutesBeforeMoment(const QDateTime& moment, int minutes) {
    // Widening to qint64 comes before the multiplication, since a large int of minutes times 60
    // would overflow an int.
    const QDateTime at = moment.addSecs(-qint64(minutes) * 60);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at;
}

} // namespace

// atMinutes wins if both fields are set, and a spec with neither encodes as "0m". The text also
// feeds Fire::stableId, so a change of format changes the ids.
QString ReminderSpec::encode() const {
    if (atMinutes) {
        return formatTime(*atMinutes);
    }
    return QString::number(minutesBefore.value_or(0)) + QLatin1Char('m');
}

std::optional<ReminderSpec> ReminderSpec::decode(const QString& text) {
    // The translated $ matches at the very end, so "30m" followed by a newline is not taken as an
    // offset.
    static const Regex relative(QStringLiteral("^(\\d+)m$"));
    if (const RegexMatch m = relative.match(text)) {
        const std::optional<int> minutes = toInt(m.captured(1));
        if (!minutes) {
            return std::nullopt;
        }
        return before(*minutes);
    }
    if (const std::optional<int> clock = parseClock(text)) {
        return at(*clock);
    }
    return std::nullopt;
}

QString ReminderSpec::describe(bool use24h) const {
    if (atMinutes) {
        return QStringLiteral("At ") + formatTime(*atMinutes, use24h);
    }
    const qint64 minutes = minutesBefore.value_or(0);
    // Zero has to be handled before the remainder tests, because 0 % 1440 is 0 and would read as
    // "0 days before". The largest unit that divides evenly is used: 2880 gives "2 days before",
    // 120 "2 hours before", and 90 stays "90 minutes before".
    if (minutes == 0) {
        return QStringLiteral("When due");
    }
    if (minutes % 1440 == 0) {
        return plural(minutes / 1440, "day");
    }
    if (minutes % 60 == 0) {
        return plural(minutes / 60, "hour");
    }
    if (minutes == 1) {
        return QStringLiteral("1 minute before");
    }
    return QString::number(minutes) + QStringLiteral(" minutes before");
}

std::optional<ReminderSpec> parseReminderText(const QString& text) {
    static const Regex offset(
        QStringLiteral("^(\\d+)\\s*(min|mins|minute|minutes|m|hour|hours|hr|hrs|h|day|days|d)"
                       "(?:\\s+before)?$"));
    const QString t = trimmed(text).toLower();
    if (const RegexMatch m = offset.match(t)) {
        const std::optional<int> count = toInt(m.captured(1));
        if (!count) {
            return std::nullopt;
        }
        const QString unit = m.captured(2);
        // The first letter is enough to tell the units apart, as the pattern admits only minute,
        // hour and day words. "2 hrs before" gives 2 * 60 = 120 minutes.
        const qint64 factor = unit.startsWith(QLatin1Char('d'))   ? 1440
                              : unit.startsWith(QLatin1Char('h')) ? 60
                                                                  : 1;
        const qint64 minutes = qint64(*count) * factor;
        // The count fits an int but the product may not: 1491308 days is 2147483520 minutes and
        // passes, while one day more exceeds the limit of 2147483647.
        if (minutes > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return ReminderSpec::before(int(minutes));
    }
    if (const std::optional<TimeMatch> time = parseTime(t)) {
        if (time->start == 0 && time->end == t.size()) {
            return ReminderSpec::at(time->minutes);
        }
    }
    return std::nullopt;
}

// Hashes text such as "t1|30m|c". The moment and title are left out, so moving the due date or
// renaming the task keeps the id.
int Fire::stableId() const {
    const QLatin1String origin = isSnooze    ? QLatin1String("s")
                                 : isDefault ? QLatin1String("a")
                                             : QLatin1String("c");
    return detail::stableHash(taskId + QLatin1Char('|') + spec.encode() + QLatin1Char('|') + origin);
}

QList<Fire> upcomingFires(const QList<ReminderTask>& tasks, const QDateTime& now,
                          std::optional<int> defaultMinutes) {
    QList<Fire> fires;
    for (const ReminderTask& task : tasks) {
        // Handled before the due date is read, so a snoozed task without a date still fires.
        if (task.snoozedUntil && task.snoozedUntil->isValid() && *task.snoozedUntil > now) {
            fires.append(Fire{task.id, *task.snoozedUntil, task.title, ReminderSpec::before(0), false, true});
        }
        const std::optional<QDate> dueDate = task.dueDate ? parseIsoDate(*task.dueDate) : std::nullopt;
        if (!dueDate) {
            continue;
        }
        const std::optional<int> dueClock = task.dueTime ? parseClock(*task.dueTime) : std::nullopt;
        const std::optional<QDateTime> due =
            dueClock ? std::optional<QDateTime>(localMoment(*dueDate, *dueClock)) : std::nullopt;

        // Moments at which the task's own specs fire, kept to suppress a default reminder at the
        // same time.
        QList<QDateTime> fired;
        for (const ReminderSpec& spec : task.specs) {
            std::optional<QDateTime> at;
            if (spec.atMinutes) {
                // A spec can be built with any int, so a clock value outside 0 to 1439 is skipped
                // before a moment is made from it.
                if (*spec.atMinutes < 0 || *spec.atMinutes >= 1440) {
                    continue;
                }
                at = localMoment(*dueDate, *spec.atMinutes);
            } else if (spec.minutesBefore && due) {
                at = minutesBeforeMoment(*due, *spec.minutesBefore);
            }
            // `at` is still empty here for a relative spec on a task without a readable due time.
            // A moment equal to `now` is dropped too.
            if (!at || !(*at > now)) {
                continue;
            }
            fires.append(Fire{task.id, *at, task.title, spec, false, false});
            fired.append(*at);
        }

        if (due && defaultMinutes) {
            const std::optional<QDateTime> at = minutesBeforeMoment(*due, *defaultMinutes);
            // With a due time of 09:00 and a default of 30, an own spec of either "30m" or "08:30"
            // leaves just the own fire.
            if (at && *at > now && !fired.contains(*at)) {
                fires.append(
                    Fire{task.id, *at, task.title, ReminderSpec::before(*defaultMinutes), true, false});
            }
        }
    }
    // Sorting precedes the cut so that the latest fires are the ones lost. Being stable, it keeps
    // equal moments in the order they were added: by task, then snooze, own specs and default.
    std::stable_sort(fires.begin(), fires.end(), [](const Fire& a, const Fire& b) { return a.at < b.at; });
    if (fires.size() > maxUpcomingFires) {
        fires.resize(maxUpcomingFires);
    }
    return fires;
}

std::optional<NextDue> nextDueAfterCompletion(const QDateTime& now, const QString& dueDate,
                                              const std::optional<QString>& dueTime, const Recurrence& rule) {
    const std::optional<QDate> due = parseIsoDate(dueDate);
    if (!due) {
        return std::nullopt;
    }
    // An hourly step can change the date as well as the time, so both parts of the result come
    // from the computed moment.
    if (rule.kind == RecurKind::hours) {
        const std::optional<int> clock = dueTime ? parseClock(*dueTime) : std::nullopt;
        const std::optional<QDateTime> next = nextMoment(rule, now, localMoment(*due, clock.value_or(0)));
        if (!next) {
            return std::nullopt;
        }
        const QTime at = next->time();
        return NextDue{formatDate(*next), formatTime(at.hour() * 60 + at.minute())};
    }
    const std::optional<QDate> next = nextOccurrence(rule, now, *due);
    if (!next) {
        return std::nullopt;
    }
    // The existing dueTime text is passed on unchanged, even if it does not read as a clock time.
    return NextDue{formatDate(*next),
                   rule.timeOfDay ? std::optional<QString>(formatTime(*rule.timeOfDay)) : dueTime};
}

bool isOverdue(const std::optional<QString>& dueDate, const std::optional<QString>& dueTime,
               const QDateTime& now) {
    if (!dueDate || !parseIsoDate(*dueDate)) {
        return false;
    }
    // The comparison is strict: a task due exactly at `now` is not yet overdue.
    return dueMoment(*dueDate, dueTime) < now;
}

namespace detail {

int stableHash(const QString& text) {
    quint32 h = 0;
    for (const QChar c : text) {
        // Unsigned arithmetic lets the product wrap without undefined behaviour, and the wrap does
        // not disturb the low 30 bits that the mask keeps. The result therefore fits a
        // non-negative int. For "ab" it is 31 * 97 + 98 = 3105; empty text gives 0.
        h = (31u * h + c.unicode()) & 0x3fffffffu;
    }
    return int(h);
}

} // namespace detail

} // namespace kelvarin
