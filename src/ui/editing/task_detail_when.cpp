/*
 * Passes the task detail page's questions about time, repeat, duration and reminder on to the
 * shared dialogs, filling in a starting value or turning an empty one into none where those expect
 * it.
 */
#include "ui/editing/task_detail_parts.h"
#include "ui/editing/when_dialogs.h"

namespace kelvarin::detail_page {

QString timeLabel(const QWidget* context, const QString& storedTime) {
    return timeText(context, storedTime);
}

QFuture<std::optional<int>> askTime(QWidget* context, std::optional<int> minutes) {
    return pickTimeMinutes(context, minutes.value_or(kDefaultTimeMinutes));
}

// An empty rule, the page's form of "does not repeat", goes in as none.
QFuture<std::optional<QString>> askRepeat(QWidget* context, const QString& rule) {
    return showRepeatDialog(context, rule.isEmpty() ? std::nullopt : std::optional<QString>(rule));
}

QFuture<std::optional<int>> askDuration(QWidget* context, std::optional<int> minutes) {
    return showDurationDialog(context, minutes);
}

QFuture<std::optional<ReminderSpec>> askReminder(QWidget* context, bool hasDueTime) {
    return showReminderDialog(context, hasDueTime);
}

} // namespace kelvarin::detail_page
