/*
 * Asks for a PIN in a dialog over the app, either an existing one or a new one typed twice. Both
 * functions return a future at once and resolve it when the dialog is answered; an empty optional
 * means that no PIN was given. Each builds a card, opens it on the context's overlay host, and
 * hands answerByButtons the buttons together with a text request that describes the same question.
 * The callback given there reads the fields and completes the answer.
 */
#include "ui/settings/pin_dialogs.h"

#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/settings_texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kelvarin {

namespace {
using Answer = std::optional<QString>;
} // namespace

// The caller has to check the length: the field limits input to at most 12 digits, the same
// maximum as the lock screen's keypad, but accepts fewer, even none.
QLineEdit* pinField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    // Each character shows as U+2022, whatever the style's own choice.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setMaxLength(12);
    // The lower bound of 0 keeps an empty or half-typed PIN valid while the user edits. The field
    // owns the validator, which goes away with it.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), field));
    // These only advise on-screen keyboards and input methods; the validator is what keeps other
    // characters out.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumWidth(280);
    return field;
}

QLabel* fieldCaption(const QString& text, QWidget* field, QWidget* parent) {
    QLabel* label = textLabel(text, parent, TextStyle::labelLarge);
    label->setProperty("muted", true);
    // The caption needs its field to exist, so callers create the field first even though the
    // caption is laid out above it.
    label->setBuddy(field);
    return label;
}

// The typed PIN is returned without a length check: OK on an empty field gives an empty string,
// which differs from the empty optional of a cancelled dialog.
QFuture<std::optional<QString>> askPin(QWidget* context, const QString& title) {
    auto answer = makeAnswer<Answer>();
    OverlayHost* host = OverlayHost::of(context);
    // Without an overlay host there is nowhere to show the dialog, so the future is completed at
    // once and the caller does not wait forever.
    if (!host) {
        answer->give(Answer());
        return answer->future();
    }
    auto* card = new DialogCard(title);
    QLineEdit* field = pinField(QStringLiteral("PIN"), card);
    card->body()->addWidget(fieldCaption(QStringLiteral("PIN"), field, card));
    card->body()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    // Enter in the field clicks the default button, "OK".
    overlay->setDefaultButton(ok);
    field->setFocus(Qt::PopupFocusReason);
    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = title;
    request.hint = QStringLiteral("PIN");
    request.action = QStringLiteral("OK");
    QPointer<QLineEdit> typed = field;
    // Index 1 is "OK", the second of the listed buttons. Any other index, or a field that is
    // already gone, counts as no PIN.
    answerByButtons(
        overlay, request, {cancel, ok}, 1,
        [answer, typed](int i) { answer->give(i == 1 && typed ? Answer(typed->text()) : Answer()); },
        typeInto(field));
    return answer->future();
}

// Completes with a PIN only if both fields hold the same acceptable text at the moment of saving;
// otherwise the optional is empty.
QFuture<std::optional<QString>> askNewPin(QWidget* context, const QString& title) {
    auto answer = makeAnswer<Answer>();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        answer->give(Answer());
        return answer->future();
    }
    auto* card = new DialogCard(title);
    card->setPreferredWidth(360);
    card->body()->addWidget(textLabel(settings_text::newPinNote(), card));
    QLineEdit* first = pinField(QStringLiteral("PIN"), card);
    QLineEdit* second = pinField(QStringLiteral("Repeat the PIN"), card);
    card->body()->addWidget(fieldCaption(QStringLiteral("PIN"), first, card));
    card->body()->addWidget(first);
    card->body()->addWidget(fieldCaption(QStringLiteral("Repeat the PIN"), second, card));
    card->body()->addWidget(second);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* save = card->addButton(QStringLiteral("Save"), true);
    const auto follow = [first, second, save] {
        save->setEnabled(settings_text::newPinAcceptable(first->text(), second->text()));
    };
    // Sets the button's first state, since textChanged does not fire for fields that start empty.
    follow();
    // textChanged also fires when code sets the text, so a PIN filled in by the prompt handler
    // below updates "Save" as typing does. With `save` as the context, the connection ends when
    // the button is destroyed.
    QObject::connect(first, &QLineEdit::textChanged, save, follow);
    QObject::connect(second, &QLineEdit::textChanged, save, follow);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(save);
    // Neither field takes the focus on opening.
    cancel->setFocus(Qt::PopupFocusReason);
    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = title;
    request.hint = QStringLiteral("PIN");
    request.action = QStringLiteral("Save");
    QPointer<QLineEdit> pin = first;
    QPointer<QLineEdit> again = second;
    // Save stays disabled until both fields hold the same valid PIN.
    answerByButtons(
        overlay, request, {cancel, save}, 1,
        [answer, pin, again](int i) {
            // Checked again here, so the result does not depend on the button's enabled state
            // alone.
            const bool chosen =
                i == 1 && pin && again && settings_text::newPinAcceptable(pin->text(), again->text());
            answer->give(chosen ? Answer(pin->text()) : Answer());
        },
        [pin, again](const PromptAnswer& a) {
            if (!pin || !again)
                return false;
            // The prompt's answer holds a single text, so it goes into both fields. After the
            // first setText the two may differ and "Save" turns off; the second makes them equal
            // and the button is judged again.
            pin->setText(a.text);
            again->setText(a.text);
            return true;
        });
    return answer->future();
}

} // namespace kelvarin
