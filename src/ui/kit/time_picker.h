// The time-of-day dialog: hours and minutes (with AM and PM in the 12-hour format), opened
// as an in-window overlay; every way of closing it other than its own buttons answers none.
//
// In tests an installed `PromptHook` is asked once it is open: kind text, title "Select
// time", initial the start as "HH:MM". The answer, read as 24-hour clock text, is set on
// the hours, minutes (and AM or PM) before "OK" is pressed; anything else closes it
// unanswered.
#pragma once

#include <QFuture>

#include <optional>

class QWidget;

namespace kelvarin {

// Minutes after midnight, opened at `initial` and shown in the given clock format.
QFuture<std::optional<int>> pickTimeOfDay(QWidget* context, int initial, bool use24h);

} // namespace kelvarin
