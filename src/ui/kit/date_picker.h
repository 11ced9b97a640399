// The date picker: a month calendar in an in-window dialog, limited to a range of days.
#pragma once

#include <QDate>
#include <QFuture>
#include <QString>

#include <optional>

class QWidget;

namespace kelvarin {

// Opens on `initial` (moved to the nearest end of [first, last] when outside it) and
// answers the chosen day, or none when cancelled or when `context` is in no window.
// `helpText` heads the dialog ("Select date" when empty). A `PromptHook` answers it in
// tests (kind `date`; an answer outside the range counts as cancelled).
QFuture<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last,
                                       const QString& helpText = {});

// `initial` held inside [first, last]; `first` when the range is empty or `initial` invalid.
[[nodiscard]] QDate clampDate(QDate initial, QDate first, QDate last);

} // namespace kelvarin
