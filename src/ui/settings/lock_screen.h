// The lock screen: the PIN keypad that the lock gate puts over the whole app while the app
// lock is locked. `LockPad` is its behaviour in plain C++ (the entered digits, the message
// line, what the keys may do, given the lock's wait); `LockScreen` draws it and asks the
// lock. The keypad answers taps (and clicks) only: typed digits and shortcuts do nothing.
#pragma once

#include "security/app_lock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace kelvarin {

class LockPad {
public:
    static constexpr int kMaxDigits = 12;
    static constexpr int kMinDigits = 4;

    // Appends the digit unless a wait is in force or 12 digits are entered; clears the
    // message. True when it was taken (the key clicks).
    bool press(QChar digit, int waitSeconds);
    // Removes the last digit; works during a wait and leaves the message as it is.
    void erase();
    // "Unlock" is offered: at least 4 digits and no wait.
    [[nodiscard]] bool canSubmit(int waitSeconds) const;
    // The lock's answer to the digits: they are cleared; a wrong PIN shows "Wrong PIN"
    // (unless it started a wait, whose countdown takes the line and leaves it empty when
    // it ends), a PIN that could not be checked says so, anything else clears the message.
    // `keyringRuns` false: no keyring service runs here, which the message then says.
    void answered(UnlockResult result, int waitSeconds = 0, bool keyringRuns = true);
    // The check itself failed (a store that cannot be read, a damaged record): the digits
    // are cleared and the message tells the PIN could not be checked, and why.
    void failed(const QString& why, bool keyringRuns = true);

    [[nodiscard]] const QString& digits() const { return m_digits; }
    // As many dots as digits, at least 4; the first `filledDots` are filled.
    [[nodiscard]] int dotCount() const;
    [[nodiscard]] int filledDots() const { return int(m_digits.size()); }
    // The message line: the wait's countdown while one is in force, else the error, or "".
    [[nodiscard]] QString message(int waitSeconds) const;
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    QString m_digits;
    QString m_error;
};

// "The PIN cannot be checked right now" and the reason; without a keyring service that one,
// with the way back in for a PIN that stays out of reach.
[[nodiscard]] QString uncheckablePinText(const QString& why, bool keyringRuns = true);

class LockScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKeyWidth = 88;
    static constexpr int kKeyHeight = 72;

    LockScreen(QWidget* parent, AppLock& lock);

    [[nodiscard]] const LockPad& pad() const { return m_pad; }
    // The keypad's actions, as the keys run them.
    void press(QChar digit);
    void erase();
    void submit();
    void biometric();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void tick();

    AppLock& m_lock;
    LockPad m_pad;
    QWidget* m_dots = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_unlock = nullptr;
    QWidget* m_fingerprint = nullptr;
    QTimer* m_tick = nullptr;
    bool m_showedWait = false;
    bool m_checking = false;
    bool m_offeredBiometric = false;
};

} // namespace kelvarin
