#include "core/date_parser.h"
#include "ui/editing/task_detail_parts.h"

namespace kelvarin::detail_page {

QString timeLabel(const QString& storedTime, bool use24h) {
    const std::optional<int> minutes = parseClock(storedTime);
    return minutes ? formatTime(*minutes, use24h) : storedTime;
}

QFuture<std::optional<int>> askTime(QWidget*, std::optional<int>) {
    return QtFuture::makeReadyFuture(std::optional<int>());
}

QFuture<std::optional<QString>> askRepeat(QWidget*, const QString&) {
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

QFuture<std::optional<int>> askDuration(QWidget*, std::optional<int>) {
    return QtFuture::makeReadyFuture(std::optional<int>());
}

QFuture<std::optional<ReminderSpec>> askReminder(QWidget*, bool) {
    return QtFuture::makeReadyFuture(std::optional<ReminderSpec>());
}

} // namespace kelvarin::detail_page
