// The date picker: a month calendar in an in-window dialog, limited to a range of days.
#pragma once

#include <QDate>
#include <QFuture>
#include <QString>

#include <optional>

class QCalendarWidget;
class QWidget;

namespace kelvarin {

// Opens on `initial` (moved to the nearest end of [first, last] when outside it) and
// answers the chosen day, or none when cancelled or when `context` is in no window. Its weeks
// start on `weekStart` (1 Monday to 7 Sunday, the setting's numbering).
// `helpText` heads the dialog ("Select date" when empty). A test's `PromptHook` is asked
// (kind `date`) once it is open: the answer's day is selected and "OK" pressed; a day
// outside the range closes it unanswered.
QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last,
                                       int weekStart, const QString& helpText = {});

// Dresses a calendar in the current scheme: the month and year header, drawn arrows, the days
// and the selection in the scheme's colours, every day in the same ink.
void styleCalendar(QCalendarWidget* calendar);

// `initial` held inside [first, last]; `first` when the range is empty or `initial` invalid.
[[nodiscard]] QDate clampDate(QDate initial, QDate first, QDate last);

} // namespace kelvarin
