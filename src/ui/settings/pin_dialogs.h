// The two PIN dialogs of the app-lock settings. Their fields take digits only, at most 12,
// shown as "•". Both answer through a future; every way of closing them other than their
// own buttons answers none.
//
// In tests an installed `PromptHook` is asked once the dialog is open: kind text with the
// dialog's title and the hint "PIN". Its text is typed into the field (into both fields of
// `askNewPin`, whose "Save" takes only a valid PIN) before the button is pressed.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace kelvarin {

// The text entered (possibly empty or short) after "OK" or Enter; none after "Cancel".
QFuture<std::optional<QString>> askPin(QWidget* context,
                                       const QString& title = QStringLiteral("Enter your PIN"));
// A valid PIN entered twice after "Save"; none after "Cancel".
QFuture<std::optional<QString>> askNewPin(QWidget* context,
                                          const QString& title = QStringLiteral("Choose a PIN"));

// A PIN field: digits only, at most 12, obscured with "•", a numeric keyboard.
[[nodiscard]] QLineEdit* pinField(const QString& label, QWidget* parent);

// The label above a dialog's field: it stays in view while the field holds text, as a
// placeholder would not. Its buddy is the field.
[[nodiscard]] QLabel* fieldCaption(const QString& text, QWidget* field, QWidget* parent);

} // namespace kelvarin
