// The app-lock rows and their flows. The PIN checks here are attempts of the lock: a wrong
// PIN counts and can start the wait, as on the lock screen.
#include "platform/coro_future.h"
#include "security/app_lock.h"
#include "ui/kit/feedback.h"
#include "ui/kit/widgets.h"
#include "ui/settings/pin_dialogs.h"
#include "ui/settings/settings_parts.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// Shared by changeFlow() and turnOffFlow(), so a refused PIN reads the same in both.
const QString kNotYourPin = QStringLiteral("That is not your PIN");

// Our own failures (a secure store that cannot be used) say why; anything else is passed on.
QString failureText(const std::exception& e) {
    // A dynamic_cast of a pointer gives null for a foreign exception instead of throwing, so both
    // kinds end in a text to show.
    const auto* ours = dynamic_cast<const KelvarinException*>(&e);
    return ours ? ours->message() : QString::fromUtf8(e.what());
}

// Asks for the new PIN, then whether the device can check a fingerprint or face, and hands both to
// enable() in one call. Nothing is caught here, so a failure of either lock call leaves through
// the returned future. The QPointer is taken by value: the coroutine keeps its own copy across the
// waits, and it turns null when the widget is deleted.
QCoro::Task<void> turnOnFlow(QPointer<QWidget> ctx, AppLock* lock) {
    QFuture<std::optional<QString>> asked = askNewPin(ctx);
    const std::optional<QString> pin = co_await asked;
    if (!pin)
        co_return;
    QFuture<bool> can = lock->canUseBiometric();
    const bool biometric = co_await can;
    // No check of the widget comes before this: once a PIN was given the lock is turned on, even
    // if the row has gone meanwhile. Only the message needs the widget.
    QFuture<void> enabled = lock->enable(*pin, biometric);
    co_await enabled;
    if (isShown(ctx))
        showMessage(ctx, biometric ? QStringLiteral("App lock is on. Fingerprint or face unlock is on too.")
                                   : QStringLiteral("App lock is on"));
}

// The current PIN goes through unlock(), and the new one is asked for only after an ok. enable()
// is the last step, so leaving at an earlier one, by cancelling or by a wrong PIN, keeps the old
// PIN.
QCoro::Task<void> changeFlow(QPointer<QWidget> ctx, AppLock* lock) {
    QFuture<std::optional<QString>> asked = askPin(ctx, QStringLiteral("Enter your current PIN"));
    const std::optional<QString> current = co_await asked;
    if (!current || !isShown(ctx))
        co_return;
    UnlockResult result = UnlockResult::wrong;
    try {
        QFuture<UnlockResult> checked = lock->unlock(*current);
        result = co_await checked;
    } catch (const std::exception& e) {
        if (isShown(ctx))
            showMessage(ctx, failureText(e));
        co_return;
    }
    if (result != UnlockResult::ok) {
        if (isShown(ctx))
            showMessage(ctx, kNotYourPin);
        co_return;
    }
    // The check of the PIN was a wait too; without this the second dialog could open for a page
    // the user has left.
    if (!isShown(ctx))
        co_return;
    QFuture<std::optional<QString>> chosen = askNewPin(ctx, QStringLiteral("Choose a new PIN"));
    const std::optional<QString> next = co_await chosen;
    if (!next)
        co_return;
    // biometricOn() is read here, after the last dialog, so that the choice in force now is
    // carried over to the new PIN.
    QFuture<void> stored = lock->enable(*next, lock->biometricOn());
    co_await stored;
}

// Needs no unlock() first: disable() takes the PIN itself and answers false when it refuses it.
QCoro::Task<void> turnOffFlow(QPointer<QWidget> ctx, AppLock* lock) {
    QFuture<std::optional<QString>> asked = askPin(ctx);
    const std::optional<QString> pin = co_await asked;
    if (!pin || !isShown(ctx))
        co_return;
    bool off = false;
    try {
        QFuture<bool> disabled = lock->disable(*pin);
        off = co_await disabled;
    } catch (const std::exception& e) {
        // The PIN could not be checked: the lock stays on, and the message says why.
        if (isShown(ctx))
            showMessage(ctx, failureText(e));
        co_return;
    }
    if (isShown(ctx))
        showMessage(ctx, off ? QStringLiteral("App lock is off") : kNotYourPin);
}

// Null when the catalog has no lock; callers must check before use.
AppLock* lockOf(QWidget* context) {
    return AppScope::of(context).lock;
}

} // namespace

// Without a lock the future is ready at once, so a caller can wait for it in the same way. The
// plain pointer becomes a QPointer as it enters the flow.
QFuture<void> turnOnAppLock(QWidget* context) {
    AppLock* lock = lockOf(context);
    return lock ? toFuture(turnOnFlow(context, lock)) : QtFuture::makeReadyFuture();
}

QFuture<void> changePin(QWidget* context) {
    AppLock* lock = lockOf(context);
    return lock ? toFuture(changeFlow(context, lock)) : QtFuture::makeReadyFuture();
}

QFuture<void> turnOffAppLock(QWidget* context) {
    AppLock* lock = lockOf(context);
    return lock ? toFuture(turnOffFlow(context, lock)) : QtFuture::makeReadyFuture();
}

AppLockTiles::AppLockTiles(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("appLockTiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AppLock* lock = lockOf(this);
    // From here on the row pointers stay null. That holds because render() and askBiometric()
    // return without a lock, and the signal that calls them is connected only further down.
    if (!lock) {
        hide();
        return;
    }
    m_turnOn = new SettingsRow(
        this, RowIcon::lock, QStringLiteral("Turn on app lock"),
        QStringLiteral("Ask for a PIN when the app opens or comes back after a minute away."));
    m_turnOn->setOnTap([this] { guarded(this, [this] { return turnOnAppLock(this); }); });
    layout->addWidget(m_turnOn);
    m_isOn =
        new SettingsRow(this, RowIcon::lock, QStringLiteral("App lock is on"),
                        QStringLiteral("Locks when the app opens and after a minute in the background."));
    auto* lockNow = new QPushButton(QStringLiteral("Lock now"));
    lockNow->setProperty("kind", QStringLiteral("text"));
    lockNow->setAccessibleName(QStringLiteral("Lock now"));
    // The lock is looked up at the click instead of being captured, so no pointer to it is kept in
    // the handler.
    connect(lockNow, &QPushButton::clicked, this, [this] {
        if (AppLock* l = lockOf(this))
            l->lockNow();
    });
    m_isOn->setTrailing(lockNow);
    layout->addWidget(m_isOn);
    m_biometric = new SwitchRow(QStringLiteral("Unlock with fingerprint or face"), false, this);
    connect(m_biometric, &SwitchRow::toggled, this, [this](bool on) {
        if (AppLock* l = lockOf(this))
            quiet(this, [l, on] { return l->setBiometric(on); });
    });
    layout->addWidget(m_biometric);
    m_change = new SettingsRow(this, RowIcon::none, QStringLiteral("Change PIN"));
    m_change->setOnTap([this] { guarded(this, [this] { return changePin(this); }); });
    layout->addWidget(m_change);
    m_turnOff = new SettingsRow(this, RowIcon::none, QStringLiteral("Turn off app lock"));
    m_turnOff->setOnTap([this] { guarded(this, [this] { return turnOffAppLock(this); }); });
    layout->addWidget(m_turnOff);
    // The device is asked again with each change, while render() shows the new state at once with
    // the last known answer.
    connect(lock, &AppLock::changed, this, [this] {
        askBiometric();
        render();
    });
    askBiometric();
    render();
}

// Asks without blocking and renders again when the answer comes. A failed ask is swallowed and
// leaves m_canBiometric as it was.
void AppLockTiles::askBiometric() {
    AppLock* lock = lockOf(this);
    if (!lock)
        return;
    // Only the newest ask may answer. If ask 1 is still open when ask 2 starts, m_asks is 2, so
    // the late answer with ticket 1 is dropped.
    const int ticket = ++m_asks;
    QPointer<AppLockTiles> self(this);
    lock->canUseBiometric()
        .then(this,
              [self, ticket](bool can) {
                  if (!self || ticket != self->m_asks)
                      return;
                  self->m_canBiometric = can;
                  self->render();
              })
        .onFailed(this, [] {});
}

void AppLockTiles::render() {
    AppLock* lock = lockOf(this);
    if (!lock)
        return;
    // Either the "turn on" row shows or the rows of an active lock do, never both.
    const bool on = lock->enabled();
    m_turnOn->setVisible(!on);
    m_isOn->setVisible(on);
    m_change->setVisible(on);
    m_turnOff->setVisible(on);
    // Shown only once the device said it can check a fingerprint or face.
    m_biometric->setVisible(on && m_canBiometric.value_or(false));
    m_biometric->setOn(lock->biometricOn());
}

} // namespace kelvarin
