#include "ui/settings/pin_dialogs.h"

#include "security/app_lock.h"
#include "ui/kit/feedback.h"
#include "ui/kit/overlay_host.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/settings_texts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

using Answer = std::optional<QString>;

// Gives the first answer only.
struct Reply {
    QPromise<Answer> promise;
    Reply() { promise.start(); }
    void give(const Answer& answer) {
        if (promise.future().isFinished())
            return;
        promise.addResult(answer);
        promise.finish();
    }
};

std::optional<QFuture<Answer>> hooked(const QString& title, bool mustBeValid) {
    PromptRequest request;
    request.kind = PromptRequest::Kind::text;
    request.title = title;
    request.hint = QStringLiteral("PIN");
    request.action = mustBeValid ? QStringLiteral("Save") : QStringLiteral("OK");
    const std::optional<PromptAnswer> a = askPromptHook(request);
    if (!a)
        return std::nullopt;
    const bool take = !a->dismissed && (!mustBeValid || AppLock::validPin(a->text));
    return QtFuture::makeReadyFuture(take ? Answer(a->text) : Answer());
}

} // namespace

QLineEdit* pinField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    // Each character shows as U+2022, whatever the style's own choice.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setMaxLength(12);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumWidth(280);
    return field;
}

QFuture<std::optional<QString>> askPin(QWidget* context, const QString& title) {
    if (auto answer = hooked(title, false))
        return *answer;
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return QtFuture::makeReadyFuture(Answer());
    auto reply = std::make_shared<Reply>();
    auto* card = new DialogCard(title);
    QLineEdit* field = pinField(QStringLiteral("PIN"), card);
    card->body()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(ok);
    field->setFocus(Qt::PopupFocusReason);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, reply] {
        reply->give(Answer());
        overlay->finish();
    });
    // Enter in the field clicks the default button, "OK".
    QObject::connect(ok, &QPushButton::clicked, overlay, [overlay, reply, field] {
        reply->give(field->text());
        overlay->finish();
    });
    QObject::connect(overlay, &Overlay::closed, qApp, [reply] { reply->give(Answer()); });
    return reply->promise.future();
}

QFuture<std::optional<QString>> askNewPin(QWidget* context, const QString& title) {
    if (auto answer = hooked(title, true))
        return *answer;
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return QtFuture::makeReadyFuture(Answer());
    auto reply = std::make_shared<Reply>();
    auto* card = new DialogCard(title);
    card->setPreferredWidth(360);
    card->body()->addWidget(
        textLabel(QStringLiteral(
                      "4 to 12 digits. If you forget it, the only way back in is to reinstall the app, which "
                      "removes the tasks on this device (they stay on the server if you use sync)."),
                  card));
    QLineEdit* first = pinField(QStringLiteral("PIN"), card);
    QLineEdit* second = pinField(QStringLiteral("Repeat the PIN"), card);
    card->body()->addWidget(first);
    card->body()->addWidget(second);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* save = card->addButton(QStringLiteral("Save"), true);
    const auto follow = [first, second, save] {
        save->setEnabled(settings_text::newPinAcceptable(first->text(), second->text()));
    };
    follow();
    QObject::connect(first, &QLineEdit::textChanged, save, follow);
    QObject::connect(second, &QLineEdit::textChanged, save, follow);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(save);
    // Neither field takes the focus on opening.
    cancel->setFocus(Qt::PopupFocusReason);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, reply] {
        reply->give(Answer());
        overlay->finish();
    });
    QObject::connect(save, &QPushButton::clicked, overlay, [overlay, reply, first, second] {
        if (!settings_text::newPinAcceptable(first->text(), second->text()))
            return;
        reply->give(first->text());
        overlay->finish();
    });
    QObject::connect(overlay, &Overlay::closed, qApp, [reply] { reply->give(Answer()); });
    return reply->promise.future();
}

} // namespace kelvarin
