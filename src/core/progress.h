// Karma points and levels, daily and weekly goals with their streaks, and the completion
// counts behind the progress charts.
//
// A `Progress` is an immutable snapshot: today and the per-day counts are fixed when it is
// built from the facts, the goals and `now`; build a new one when any of them or the day
// changes. Days are counted in calendar days, also across daylight-saving changes.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace kelvarin {

// One completion record: when it happened, the due date the completed occurrence had, and
// the task's priority (4 when the task is gone).
struct CompletionFact {
    QDateTime completedAt;
    std::optional<QString> dueDate;
    int priority = 4;
    friend bool operator==(const CompletionFact&, const CompletionFact&) = default;
};

// An open, undeleted task with a due date.
struct OpenFact {
    std::optional<QString> dueDate;
    friend bool operator==(const OpenFact&, const OpenFact&) = default;
};

// A vacation from `start` to `end`, both ISO dates and inclusive; no end means open-ended.
struct VacationRange {
    QString start;
    std::optional<QString> end;
    friend bool operator==(const VacationRange&, const VacationRange&) = default;
};

struct Goals {
    int dailyGoal = 0;  // 0 or less: no daily goal
    int weeklyGoal = 0; // 0 or less: no weekly goal
    QSet<int> daysOff;  // weekdays, 1 Monday .. 7 Sunday
    QList<VacationRange> vacations;
    int weekStart = 1;

    // A day off or a vacation day: it earns no daily bonus and does not break the daily streak.
    [[nodiscard]] bool isFrozen(const QDate& date) const;

    // The text of the `vacations` setting: "start..end" or "start..", joined by ",".
    [[nodiscard]] static QString encodeVacations(const QList<VacationRange>& ranges);
    // Reads that text; parts whose start is no ISO date are dropped, an unreadable end
    // gives an open vacation. Null or blank text gives no vacations.
    [[nodiscard]] static QList<VacationRange> parseVacations(const std::optional<QString>& text);
};

struct KarmaLevel {
    QString name;
    int min = 0;
    friend bool operator==(const KarmaLevel&, const KarmaLevel&) = default;
};

// The eight levels, lowest first.
[[nodiscard]] const QList<KarmaLevel>& karmaLevels();

struct KarmaStatus {
    int points = 0;
    KarmaLevel level;
    std::optional<KarmaLevel> next; // none at the top level
    double progress = 0;            // 0..1 from this level to the next; 1 at the top
};

struct Streak {
    int current = 0;
    int longest = 0;
    friend bool operator==(const Streak&, const Streak&) = default;
};

// A chart bar: a day, the first day of a week or the first day of a month, and its count.
struct DayCount {
    QDate day;
    int count = 0;
    friend bool operator==(const DayCount&, const DayCount&) = default;
};

class Progress {
public:
    Progress(QList<CompletionFact> completions, Goals goals, QList<OpenFact> open, const QDateTime& now);

    [[nodiscard]] const QList<CompletionFact>& completions() const { return m_completions; }
    [[nodiscard]] const QList<OpenFact>& open() const { return m_open; }
    [[nodiscard]] const Goals& goals() const { return m_goals; }
    [[nodiscard]] const QDate& today() const { return m_today; }
    // Completions per local date, keyed by its ISO text.
    [[nodiscard]] const QMap<QString, int>& perDate() const { return m_perDate; }

    // Completion points, goal bonuses and the penalty for long-overdue open tasks; never below 0.
    [[nodiscard]] int karmaPoints() const;
    // 15 on time or without a due date, 10 late, plus 3 x (4 - priority) for priorities 1 to 3.
    [[nodiscard]] int pointsFor(const CompletionFact& c) const;
    [[nodiscard]] KarmaStatus karma() const;

    [[nodiscard]] Streak dailyStreak() const;  // in days
    [[nodiscard]] Streak weeklyStreak() const; // in weeks

    // Oldest first: the last 14 days, the last 12 weeks and the last 12 months up to today.
    [[nodiscard]] QList<DayCount> perDay() const;
    [[nodiscard]] QList<DayCount> perWeek() const;
    [[nodiscard]] QList<DayCount> perMonth() const;

private:
    [[nodiscard]] int countOn(const QDate& day) const;
    [[nodiscard]] int countInWeek(const QDate& weekStart) const;
    [[nodiscard]] QDate weekStartOf(const QDate& day) const;
    // The earliest completion date that reads as an ISO date, or an invalid date.
    [[nodiscard]] QDate earliestDate() const;

    QList<CompletionFact> m_completions;
    QList<OpenFact> m_open;
    Goals m_goals;
    QDate m_today;
    QMap<QString, int> m_perDate;
};

} // namespace kelvarin
