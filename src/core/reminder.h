// Reminders of a task, the notifications they schedule, and the two date questions the
// rest of the system asks about a task: where a completed repeating task moves next, and
// whether a task is overdue.
//
// Stored form of a reminder (reminders.spec, backups, sync): minutes before the due moment
// as decimal digits and "m" ("30m", "0m"), or an absolute time on the due date as 24-hour
// clock text ("09:00"). Readers never throw; text they cannot read gives nothing.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvarin {

struct Recurrence;

// One reminder. Exactly one of the two fields is set by every producer.
struct ReminderSpec {
    // At that many minutes after midnight on the due date.
    std::optional<int> atMinutes;
    // That many minutes before the due moment; 0 is "when due".
    std::optional<int> minutesBefore;

    [[nodiscard]] static ReminderSpec at(int minutes) { return {minutes, std::nullopt}; }
    [[nodiscard]] static ReminderSpec before(int minutes) { return {std::nullopt, minutes}; }

    // The stored text.
    [[nodiscard]] QString encode() const;
    // The stored text read back; nothing for anything else, including a digit run too
    // long for an int.
    [[nodiscard]] static std::optional<ReminderSpec> decode(const QString& text);
    // "When due", "15 minutes before", "1 hour before", "2 days before", "At 09:00".
    [[nodiscard]] QString describe(bool use24h = true) const;

    friend bool operator==(const ReminderSpec&, const ReminderSpec&) = default;
};

// A reminder as a user types it: "30m", "2 hrs before", "1 day", "at 5pm", "17:30".
// A time must make up the whole text; nothing for anything else (and for offsets that
// do not fit an int of minutes).
[[nodiscard]] std::optional<ReminderSpec> parseReminderText(const QString& text);

// A task as the scheduler sees it.
struct ReminderTask {
    QString id;
    QString title;
    std::optional<QString> dueDate; // YYYY-MM-DD
    std::optional<QString> dueTime; // HH:MM
    QList<ReminderSpec> specs;
    std::optional<QDateTime> snoozedUntil;

    friend bool operator==(const ReminderTask&, const ReminderTask&) = default;
};

// One notification to schedule.
struct Fire {
    QString taskId;
    QDateTime at; // local moment
    QString title;
    // The reminder that caused it; a snooze fire carries "when due" (0 minutes before).
    ReminderSpec spec;
    // Made from the default reminder setting.
    bool isDefault = false;
    // Made from the task's snooze; keeps its id apart from a "when due" reminder.
    bool isSnooze = false;

    // A number that identifies the same fire across computations: a 30-bit hash of the
    // task id, the spec's stored text and the fire's origin (custom, default or snooze).
    [[nodiscard]] int stableId() const;

    friend bool operator==(const Fire&, const Fire&) = default;
};

inline constexpr int maxUpcomingFires = 48;

// Every fire after `now` of the given tasks, earliest first, at most maxUpcomingFires.
// Per task: the snooze (when after now); each absolute spec at its time on the due date;
// each relative spec before the due moment (only when the task has a due time); and the
// default reminder `defaultMinutes` before the due moment unless one of the task's own
// specs fires at that same moment. Tasks whose dates do not read, and offsets that would
// leave the range of a date-time, give no fires.
[[nodiscard]] QList<Fire> upcomingFires(const QList<ReminderTask>& tasks, const QDateTime& now,
                                        std::optional<int> defaultMinutes);

struct NextDue {
    QString dueDate;                // YYYY-MM-DD
    std::optional<QString> dueTime; // HH:MM

    friend bool operator==(const NextDue&, const NextDue&) = default;
};

// Where a repeating task moves when completed (or skipped) at `now`. Hourly rules step
// from the due moment (00:00 without a readable time); other rules from the due date,
// keeping the task's time unless the rule names one. Nothing when the due date does not
// read or the rule yields nothing more.
[[nodiscard]] std::optional<NextDue> nextDueAfterCompletion(const QDateTime& now, const QString& dueDate,
                                                            const std::optional<QString>& dueTime,
                                                            const Recurrence& rule);

// True when the task's due moment (its time, or 23:59:59 of the due date) lies before
// `now`; false without a readable due date.
[[nodiscard]] bool isOverdue(const std::optional<QString>& dueDate, const std::optional<QString>& dueTime,
                             const QDateTime& now);

namespace detail {
// h = (31 * h + c) & 0x3fffffff over the UTF-16 code units of the text.
[[nodiscard]] int stableHash(const QString& text);
} // namespace detail

} // namespace kelvarin
