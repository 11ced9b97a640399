/*
 * Scores completed tasks and derives the streaks and chart series from one snapshot. The
 * constructor folds the completions into a map of counts keyed by ISO date text, and the goal
 * bonuses, streaks and charts read that map; base points come from the completion list and
 * penalties from the open tasks. The keys sort as text in date order, so the first readable key is
 * the earliest day and a text prefix selects a month. Today comes from the `now` passed in, so the
 * same facts give the same figures.
 */
#include "core/progress.h"

#include "core/date_parser.h"
#include "core/text.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace kelvarin {

namespace {

// Remainder in 0..b-1 for a positive b. C++ gives the remainder the sign of the dividend, so -4 %
// 7 is -4 and becomes 3 here.
int floorMod(int a, int b) {
    const int r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

bool Goals::isFrozen(const QDate& date) const {
    if (daysOff.contains(date.dayOfWeek()))
        return true;
    const QString iso = formatDate(date);
    // ISO dates of equal width compare as text in date order, so nothing is parsed per day. A
    // range whose end lies before its start matches no day.
    return std::any_of(vacations.begin(), vacations.end(), [&](const VacationRange& v) {
        return iso >= v.start && (!v.end || iso <= *v.end);
    });
}

QString Goals::encodeVacations(const QList<VacationRange>& ranges) {
    QStringList parts;
    parts.reserve(ranges.size());
    for (const VacationRange& r : ranges)
        parts.append(r.start + QLatin1String("..") + r.end.value_or(QString()));
    return parts.join(u',');
}

QList<VacationRange> Goals::parseVacations(const std::optional<QString>& text) {
    QList<VacationRange> out;
    if (!text || trimmed(*text).isEmpty())
        return out;
    for (const QString& part : text->split(u',')) {
        const QStringList pieces = trimmed(part).split(QLatin1String(".."));
        if (!parseIsoDate(pieces.at(0)))
            continue;
        VacationRange range{pieces.at(0), std::nullopt};
        // A part without ".." has a single piece and is kept as an open vacation, the same as
        // "start..".
        if (pieces.size() > 1 && !pieces.at(1).isEmpty() && parseIsoDate(pieces.at(1)))
            range.end = pieces.at(1);
        out.append(range);
    }
    return out;
}

const QList<KarmaLevel>& karmaLevels() {
    static const QList<KarmaLevel> levels = {
        {QStringLiteral("Beginner"), 0},       {QStringLiteral("Novice"), 500},
        {QStringLiteral("Intermediate"), 2500}, {QStringLiteral("Professional"), 5000},
        {QStringLiteral("Expert"), 7500},      {QStringLiteral("Master"), 10000},
        {QStringLiteral("Grandmaster"), 20000}, {QStringLiteral("Enlightened"), 30000},
    };
    return levels;
}

Progress::Progress(QList<CompletionFact> completions, Goals goals, QList<OpenFact> open, const QDateTime& now)
    : m_completions(std::move(completions)), m_open(std::move(open)), m_goals(std::move(goals)),
      m_today(dateOnly(now)) {
    for (const CompletionFact& c : m_completions)
        ++m_perDate[formatDate(c.completedAt.date())];
}

int Progress::countOn(const QDate& day) const { return m_perDate.value(formatDate(day), 0); }

int Progress::countInWeek(const QDate& weekStart) const {
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += countOn(weekStart.addDays(i));
    return sum;
}

QDate Progress::weekStartOf(const QDate& day) const {
    // The weekday difference is negative when the week starts later in the numbering. With weeks
    // starting on Sunday (7), a Wednesday gives 3 - 7 = -4, so 3 days back to Sunday; a day that
    // is itself the week start stays put.
    return day.addDays(-floorMod(day.dayOfWeek() - m_goals.weekStart, 7));
}

QDate Progress::earliestDate() const {
    // QMap iterates in ascending key order, so the first key that parses is the earliest date.
    for (auto it = m_perDate.constBegin(); it != m_perDate.constEnd(); ++it) {
        if (const std::optional<QDate> d = parseIsoDate(it.key()))
            return *d;
    }
    return {};
}

int Progress::pointsFor(const CompletionFact& c) const {
    // Compares calendar dates as text, so finishing at any hour of the due day still counts as on
    // time.
    const bool onTime = !c.dueDate || formatDate(c.completedAt.date()) <= *c.dueDate;
    int points = onTime ? 15 : 10;
    // Priority 1 adds 9, 2 adds 6 and 3 adds 3; an on-time priority 1 task thus earns 24.
    if (c.priority >= 1 && c.priority <= 3)
        points += 3 * (4 - c.priority);
    return points;
}

int Progress::karmaPoints() const {
    // Summed in 64 bits and clamped only at the end: the running total may pass the int range or
    // drop below zero before it is narrowed.
    qint64 total = 0;
    for (const CompletionFact& c : m_completions)
        total += pointsFor(c);

    if (m_goals.dailyGoal > 0) {
        for (auto it = m_perDate.constBegin(); it != m_perDate.constEnd(); ++it) {
            const std::optional<QDate> d = parseIsoDate(it.key());
            if (d && it.value() >= m_goals.dailyGoal && !m_goals.isFrozen(*d))
                total += 20;
        }
    }

    // Active days are first reduced to their week starts; the set makes a week with several active
    // days pay its 50 once. Days off and vacations play no part in this bonus.
    if (m_goals.weeklyGoal > 0) {
        QSet<QDate> weeks;
        for (auto it = m_perDate.constBegin(); it != m_perDate.constEnd(); ++it) {
            if (const std::optional<QDate> d = parseIsoDate(it.key()))
                weeks.insert(weekStartOf(*d));
        }
        for (const QDate& week : weeks) {
            if (countInWeek(week) >= m_goals.weeklyGoal)
                total += 50;
        }
    }

    // Lateness counts calendar days, so a span across a clock change is not a day short.
    for (const OpenFact& o : m_open) {
        if (!o.dueDate)
            continue;
        const std::optional<QDate> due = parseIsoDate(*o.dueDate);
        if (!due)
            continue;
        const qint64 days = due->daysTo(m_today);
        // The first three days late are free and the cost per task is capped: 3 days late costs 0,
        // 4 days cost 1, 17 days or more cost 14.
        if (days > 3)
            total -= std::min<qint64>(days - 3, 14);
    }

    return int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
}

KarmaStatus Progress::karma() const {
    const int points = karmaPoints();
    const QList<KarmaLevel>& levels = karmaLevels();
    qsizetype at = 0;
    // Relies on the levels being sorted by `min`: the last one reached wins. The first starts at 0
    // and points are never negative, so `at` is always valid.
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (levels[i].min <= points)
            at = i;
    }
    KarmaStatus status;
    status.points = points;
    status.level = levels[at];
    if (at + 1 < levels.size()) {
        status.next = levels[at + 1];
        // Held as a double so that the division keeps its fraction: 3000 points lie 500 into the
        // 2500 between Intermediate and Professional, which gives 0.2.
        const double span = status.next->min - status.level.min;
        status.progress = std::clamp((points - status.level.min) / span, 0.0, 1.0);
    } else {
        status.progress = 1.0;
    }
    return status;
}

Streak Progress::dailyStreak() const {
    Streak s;
    const QDate first = earliestDate();
    if (m_goals.dailyGoal < 1 || !first.isValid() || !m_today.isValid())
        return s;
    // Walks every calendar day, not just the keys of the map, so that a day without completions
    // breaks the run. Completions dated after today are never reached.
    for (QDate day = first; day <= m_today; day = day.addDays(1)) {
        if (m_goals.isFrozen(day))
            continue;
        // Today can still be filled, so falling short today leaves the run as it stood. With a
        // goal of 2 and counts 2, 3 and, today, 1, the current streak is 2.
        if (countOn(day) >= m_goals.dailyGoal) {
            ++s.current;
            s.longest = std::max(s.longest, s.current);
        } else if (day != m_today) {
            s.current = 0;
        }
    }
    return s;
}

Streak Progress::weeklyStreak() const {
    Streak s;
    const QDate first = earliestDate();
    if (m_goals.weeklyGoal < 1 || !first.isValid() || !m_today.isValid())
        return s;
    const QDate thisWeek = weekStartOf(m_today);
    for (QDate week = weekStartOf(first); week <= thisWeek; week = week.addDays(7)) {
        bool allFrozen = true;
        // A week is passed over only when all seven days are frozen; one with a single working day
        // must still meet the full weekly goal. The loop stops at the first day that is not
        // frozen.
        for (int i = 0; i < 7 && allFrozen; ++i)
            allFrozen = m_goals.isFrozen(week.addDays(i));
        if (allFrozen)
            continue;
        if (countInWeek(week) >= m_goals.weeklyGoal) {
            ++s.current;
            s.longest = std::max(s.longest, s.current);
        } else if (week != thisWeek) {
            s.current = 0;
        }
    }
    return s;
}

QList<DayCount> Progress::perDay() const {
    QList<DayCount> out;
    out.reserve(14);
    for (int i = 13; i >= 0; --i) {
        const QDate day = m_today.addDays(-i);
        out.append({day, countOn(day)});
    }
    return out;
}

QList<DayCount> Progress::perWeek() const {
    QList<DayCount> out;
    out.reserve(12);
    const QDate thisWeek = weekStartOf(m_today);
    for (int i = 11; i >= 0; --i) {
        const QDate week = thisWeek.addDays(-7 * i);
        out.append({week, countInWeek(week)});
    }
    return out;
}

QList<DayCount> Progress::perMonth() const {
    QList<DayCount> out;
    out.reserve(12);
    // Months are stepped from the first, a day that every month has.
    const QDate thisMonth(m_today.year(), m_today.month(), 1);
    for (int i = 11; i >= 0; --i) {
        const QDate month = addMonths(thisMonth, -i);
        const QString prefix = formatDate(month).left(8); // "YYYY-MM-"
        int sum = 0;
        // The sorted keys put a month's days next to each other: lowerBound jumps to the first and
        // the scan stops at the first key outside the month.
        for (auto it = m_perDate.lowerBound(prefix); it != m_perDate.constEnd() && it.key().startsWith(prefix); ++it)
            sum += it.value();
        out.append({month, sum});
    }
    return out;
}

} // namespace kelvarin
