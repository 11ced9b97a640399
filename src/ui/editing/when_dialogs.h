// The dialogs for when a task happens: a time of day, one reminder, a repeat rule and a
// duration. Each opens as an in-window overlay and answers through a future; every way of
// closing it other than its own buttons answers none. Times are shown in the clock format
// of the Catalog's `use24h` (24-hour when the widget has no app scope), never the desktop's.
//
// In tests an installed `PromptHook` is asked once the dialog is open, and its answer fills
// the dialog's inputs and presses its buttons (kit/feedback.h `answerByButtons`):
// - pickTimeMinutes: kind text, title "Select time", initial the start as "HH:MM"; the
//   answer is 24-hour clock text, set on the hours and minutes before "OK".
// - showReminderDialog: kind pick, title "Add a reminder", the seven row labels (the note
//   is no row); a relative row while the task has no time is disabled and answers none,
//   "At a time of day…" and "Custom…" go on to their own prompts.
// - showRepeatDialog: kind text, title "Repeat", initial the current rule; the answer is
//   typed into the field before "Save" (a rule that does not read leaves it disabled and
//   answers none). The buttons are Cancel, Remove (when a rule existed) and Save.
// - showDurationDialog: kind text, title "Duration", initial the current minutes; the
//   answer is typed as minutes before "Save" (1 to 14400, else none). The buttons are
//   Cancel, Remove (when a duration existed), Save and the chips "15m" to "1d".
#pragma once

#include "core/recurrence.h"
#include "core/reminder.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace kelvarin {

inline constexpr int kDefaultTimeMinutes = 540;
inline constexpr int kMaxDurationMinutes = 14400;

// The clock format of the app scope above `context` (true without one).
[[nodiscard]] bool use24hOf(const QWidget* context);

// A time of day in minutes after midnight, opened at `initial`; none when cancelled.
QFuture<std::optional<int>> pickTimeMinutes(QWidget* context, int initial = kDefaultTimeMinutes);

// Stored clock text ("14:00") in the user's clock format; other text comes back unchanged.
[[nodiscard]] QString timeText(const QWidget* context, const QString& text);

// One new reminder: relative to the due moment (offered only when `hasTime`), at a time
// of day, or typed in words. Unreadable typed text shows a message and answers none.
QFuture<std::optional<ReminderSpec>> showReminderDialog(QWidget* context, bool hasTime);

// Edits a repeat rule. Answers the trimmed text as typed after Save or Enter, "" after
// Remove (offered only when `current` is not empty), none after Cancel. Every check and
// preview counts from the moment the dialog opened.
QFuture<std::optional<QString>> showRepeatDialog(QWidget* context, const std::optional<QString>& current);

// Up to three next dates of the rule from `now`; none for an hourly rule, fewer when the
// rule ends first.
[[nodiscard]] QList<QDate> previewDates(const Recurrence& rule, const QDateTime& now);

// How long a task takes. Answers 1 to 14400 minutes, 0 after Remove (offered only when
// `currentMinutes` is set), none after Cancel.
QFuture<std::optional<int>> showDurationDialog(QWidget* context, std::optional<int> currentMinutes);

// What the dialogs compute, apart from their widgets.
namespace when_detail {

// The repeat field's state: both none for empty text, else exactly one set.
struct RepeatCheck {
    std::optional<Recurrence> rule;
    std::optional<QString> error;
};
[[nodiscard]] RepeatCheck checkRepeat(const QString& text, const QDateTime& now);
// The line under a valid rule: "Repeats every 2 hours" or "Next: Today, Tomorrow, Wed 5 Mar".
[[nodiscard]] QString repeatSummary(const Recurrence& rule, const QDateTime& now);

// The number field and unit ("minutes", "hours", "days") a duration opens with.
struct DurationInput {
    QString number;
    QString unit;
    friend bool operator==(const DurationInput&, const DurationInput&) = default;
};
[[nodiscard]] DurationInput durationStart(std::optional<int> initialMinutes);
// The minutes the field and unit stand for; none unless 1 to 14400.
[[nodiscard]] std::optional<int> durationMinutes(const QString& number, const QString& unit);

} // namespace when_detail

} // namespace kelvarin
