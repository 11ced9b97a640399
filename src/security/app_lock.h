// `AppLock`: keeps the app behind a PIN of 4 to 12 digits. The PIN itself is never stored,
// only a salted, iterated SHA-256 record of it in the secure store; from the fifth wrong
// PIN in a row each attempt waits for a time that doubles up to 15 minutes. The lock
// closes at start, by hand, and when the app comes back after 60 seconds away.
//
// It fails closed: while the lock is on, a PIN record that is missing or cannot be read
// answers `unavailable` (without counting a try), and a record that cannot be read at
// start keeps the app locked. A broken or locked keyring never opens the app. With a
// `LockMark` (a non-secret note outside the keyring that a lock was set), a record that is
// unreadable or absent at start locks exactly when the mark says so: a locked keyring may
// report its items as not found, so "absent" with the mark on is a failed read. Only when
// the keyring then stores and gives back a probe value is the record gone for good (a new
// keyring): the lock is off and its mark cleared, as no PIN could open it again. Otherwise
// only `disable` clears the mark. A machine without a keyring and without a lock still starts.
#pragma once

#include "platform/app_lifecycle.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kelvarin {

class Repo;

// Whether a lock was set, kept beside the secret record. `read` answers none when nothing
// was noted yet; a failing read counts as on.
struct LockMark {
    std::function<QFuture<std::optional<bool>>()> read;
    std::function<QFuture<void>(bool on)> write;
};

// The mark in the settings table (key `lock.on`, "true" or "false").
[[nodiscard]] LockMark settingsLockMark(Repo& repo);

// `unavailable`: the lock is on but its record cannot be read now (a locked keyring).
enum class UnlockResult { ok, wrong, waiting, unavailable };

// The record text "v1:<n>:<Base64 salt>:<Base64 digest>" of `pin` with `salt` over `n`
// rounds: d1 = SHA-256(salt + UTF-8 PIN), dk = SHA-256(salt + dk-1); n <= 1 gives d1.
[[nodiscard]] QString pinRecord(const QString& pin, const QByteArray& salt, qint64 n);

class AppLock : public QObject {
    Q_OBJECT
public:
    static constexpr int relockAfterSeconds = 60;
    static constexpr int iterations = 20000;
    static constexpr int minFailsForWait = 5;
    static constexpr int maxWaitSeconds = 900;
    // Rounds beyond this mark a damaged record instead of stalling the unlock.
    static constexpr qint64 maxRecordIterations = 10000000;
    // Why a PIN could not be checked (`unavailable`, and the failure of `disable`).
    static constexpr const char* uncheckableText =
        "The PIN cannot be checked right now. Unlock the system keyring, then try again.";
    // The same where no keyring service runs at all: there is nothing to unlock.
    static constexpr const char* noKeyringText =
        "The PIN cannot be checked right now: no keyring service is running. Start the system keyring, "
        "then try again.";

    // `secrets` and `biometric` must outlive the lock; `lifecycle` may be null (no relock).
    AppLock(SecureSecretStore& secrets, DeviceBiometric& biometric, AppLifecycle* lifecycle = nullptr,
            QObject* parent = nullptr);
    ~AppLock() override;

    // Set before `init`. `enable` notes the lock before storing the record and `disable`
    // clears it afterwards, so a crash between the two leaves the mark on (fail closed).
    void setMark(LockMark mark) { m_mark = std::move(mark); }

    // Reads the stored state and locks when a PIN is set; starts following the lifecycle.
    QFuture<void> init();
    // The part of `init` that needs no keyring: reads the mark alone and, when it is on (or
    // cannot be read), locks at once, so that a window shown before the keyring answers opens
    // locked. True when the mark decided what the first frame shows: on, or off as `disable`
    // or a keyring without the record left it. False without a mark (never noted yet): only
    // the keyring can tell, so `init` must end before a window shows. `init` afterwards
    // settles the lock from the keyring as always and reuses this read.
    QFuture<bool> initFromMark();
    // After `init`, for a file whose lock was never noted: with no PIN set in a keyring that
    // works (it takes and gives back a probe value), notes the mark off, so that the next
    // start can show its first frame before the keyring answers. A record found after all
    // notes the mark on and locks. Does nothing while the lock is on, with a mark, or when
    // the keyring fails.
    QFuture<void> noteOffWhenUnset();
    // The PIN check; `ok` also opens the lock. A damaged record fails the future
    // (FormatException); failing store writes fail it too.
    QFuture<UnlockResult> unlock(const QString& pin);
    // Stores a new record (this is also how the PIN is changed) and the biometric switch,
    // clears the counters and leaves the app unlocked. RuleException for an invalid PIN.
    QFuture<void> enable(const QString& pin, bool biometric);
    // Removes the lock when the PIN is right; false otherwise (a wrong PIN counts). A record
    // that cannot be read fails the future (SecureStoreException with `uncheckableText`).
    QFuture<bool> disable(const QString& pin);
    // Only while the lock is on.
    QFuture<void> setBiometric(bool on);
    [[nodiscard]] QFuture<bool> canUseBiometric();
    QFuture<bool> unlockWithBiometric();
    // Locks at once when the lock is on.
    void lockNow();
    // Stops following the lifecycle and drops every listener of changed().
    void dispose();

    // The whole text is 4 to 12 ASCII digits; nothing else, not even a trailing newline.
    [[nodiscard]] static bool validPin(const QString& text);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // False when no keyring service runs here: a PIN that cannot be checked then has nothing
    // to unlock.
    [[nodiscard]] bool keyringRuns() const;
    [[nodiscard]] bool locked() const { return m_locked; }
    [[nodiscard]] bool biometricOn() const { return m_biometricOn; }
    [[nodiscard]] int fails() const { return m_fails; }
    [[nodiscard]] const std::optional<QDateTime>& lockedUntil() const { return m_lockedUntil; }
    [[nodiscard]] const std::optional<QDateTime>& pausedAt() const { return m_pausedAt; }
    // Whole seconds to the end of the wait, truncated, plus one: 1 from the last second
    // before the end until one second after it, 0 without a wait.
    [[nodiscard]] int waitSeconds() const;
    // The wait that the given count of wrong PINs in a row starts, in seconds.
    [[nodiscard]] static int waitAfter(int fails);

    // The lifecycle callback: notes the first moment away and relocks on return (shown
    // again, with or without the focus) after `relockAfterSeconds` or more. Ignored while
    // the lock is off.
    void onLifecycleChange(AppLifecycleState state);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> initTask();
    QCoro::Task<bool> initFromMarkTask();
    QCoro::Task<void> noteOffWhenUnsetTask();
    QCoro::Task<UnlockResult> unlockTask(QString pin);
    QCoro::Task<UnlockResult> verify(QString pin);
    QCoro::Task<bool> check(QString pin, QString record);
    QCoro::Task<void> resetFailures();
    QCoro::Task<void> enableTask(QString pin, bool biometric);
    QCoro::Task<bool> disableTask(QString pin);
    QCoro::Task<void> setBiometricTask(bool on);
    QCoro::Task<bool> canUseBiometricTask();
    QCoro::Task<bool> unlockWithBiometricTask();
    void observe();
    // The mark as read first (none: not noted yet; a failed read counts as on).
    QCoro::Task<std::optional<bool>> readMark();
    // The PIN record; `unreadable` when the store failed.
    struct PinRead {
        std::optional<QString> record;
        bool unreadable = false;
    };
    QCoro::Task<PinRead> readPin();
    // Whether the keyring stores a value and gives it back now (it is unlocked and working).
    QCoro::Task<bool> keyringAnswers();
    // Reads the wrong-PIN count and the wait; false, changing nothing, while the store fails.
    QCoro::Task<bool> readCounters();
    QCoro::Task<void> noteMark(bool on);

    SecureSecretStore& m_secrets;
    LockMark m_mark;
    DeviceBiometric& m_biometric;
    QPointer<AppLifecycle> m_lifecycle;
    bool m_enabled = false;
    bool m_locked = false;
    bool m_biometricOn = false;
    int m_fails = 0;
    std::optional<QDateTime> m_lockedUntil;
    // Whether the counters above are the stored ones (the store could be read).
    bool m_countersRead = false;
    std::optional<QDateTime> m_pausedAt;
    bool m_observing = false;
    // What initFromMark read, for `init` to reuse; and whether it locked on that alone.
    std::optional<std::optional<bool>> m_markRead;
    bool m_presumedLocked = false;
};

} // namespace kelvarin
