#include "security/app_lock.h"

#include "core/clock.h"
#include "core/format_exception.h"
#include "core/job_pool.h"
#include "core/rule_exception.h"
#include "core/text.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "platform/coro_future.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDebug>
#include <QRandomGenerator>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <limits>
#include <utility>

namespace kelvarin {

namespace {

const QString kPin = QString::fromLatin1(SecureSecretStore::pinKey);
const QString kBiometric = QString::fromLatin1(SecureSecretStore::biometricKey);
const QString kFails = QString::fromLatin1(SecureSecretStore::failsKey);
const QString kUntil = QString::fromLatin1(SecureSecretStore::untilKey);

FormatException damagedRecord() {
    return FormatException(
        QStringLiteral("The stored PIN record is damaged. Remove the app lock's entries from "
                       "the system keyring to reset the lock."));
}

// Equal texts give true; the time taken depends on the lengths only.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

std::optional<int> readCount(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const auto n = readInteger(*text);
    if (!n || *n < 0 || *n > std::numeric_limits<int>::max() / 2)
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<QDateTime> readMoment(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const auto ms = readInteger(*text);
    if (!ms)
        return std::nullopt;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*ms);
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

struct RecordParts {
    qint64 rounds = 0;
    QByteArray salt;
};

// A record that no PIN can match (cut short, overwritten, of another version) is damaged:
// taken as not this PIN, the right PIN would count as wrong and wait, again and again.
RecordParts recordParts(const QString& record) {
    const QStringList parts = record.split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != QStringLiteral("v1"))
        throw damagedRecord();
    const auto n = readInteger(parts[1]);
    if (!n || *n > AppLock::maxRecordIterations)
        throw damagedRecord();
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto digest =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !digest || digest.decoded.size() != 32)
        throw damagedRecord();
    return {*n, *salt};
}

} // namespace

LockMark settingsLockMark(Repo& repo) {
    const QString key = settings::keys::lockOn;
    return LockMark{
        [&repo, key] {
            return repo.getSetting(key).then([](const std::optional<QString>& text) -> std::optional<bool> {
                if (!text)
                    return std::nullopt;
                return *text != QStringLiteral("false");
            });
        },
        [&repo, key](bool on) { return repo.setSetting(key, settings::flagText(on)); },
    };
}

QString pinRecord(const QString& pin, const QByteArray& salt, qint64 n) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(pin.toUtf8());
    QByteArray digest = hash.result();
    for (qint64 k = 2; k <= n; ++k) {
        hash.reset();
        hash.addData(salt);
        hash.addData(digest);
        digest = hash.result();
    }
    return QStringLiteral("v1:") + QString::number(n) + QLatin1Char(':') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char(':') + QString::fromLatin1(digest.toBase64());
}

AppLock::AppLock(SecureSecretStore& secrets, DeviceBiometric& biometric, AppLifecycle* lifecycle,
                 QObject* parent)
    : QObject(parent)
    , m_secrets(secrets)
    , m_biometric(biometric)
    , m_lifecycle(lifecycle) {}

AppLock::~AppLock() = default;

bool AppLock::validPin(const QString& text) {
    if (text.size() < 4 || text.size() > 12)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

int AppLock::waitAfter(int fails) {
    if (fails < minFailsForWait)
        return 0;
    const int doublings = fails - minFailsForWait;
    return doublings >= 5 ? maxWaitSeconds : std::min(maxWaitSeconds, 30 << doublings);
}

int AppLock::waitSeconds() const {
    if (!m_lockedUntil)
        return 0;
    // Truncated toward zero, so the last second before the end and the first after it read 1.
    const qint64 s = Clock::now().msecsTo(*m_lockedUntil) / 1000;
    return s >= 0 ? static_cast<int>(s) + 1 : 0;
}

void AppLock::lockNow() {
    if (!m_enabled)
        return;
    m_locked = true;
    Q_EMIT changed();
}

void AppLock::dispose() {
    if (m_observing && m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
    m_observing = false;
    disconnect(this, &AppLock::changed, nullptr, nullptr);
}

void AppLock::observe() {
    if (m_observing || !m_lifecycle)
        return;
    m_observing = true;
    connect(m_lifecycle, &AppLifecycle::stateChanged, this, &AppLock::onLifecycleChange);
}

void AppLock::onLifecycleChange(AppLifecycleState state) {
    if (!m_enabled)
        return;
    const QDateTime now = Clock::now();
    if (state == AppLifecycleState::paused || state == AppLifecycleState::hidden) {
        if (!m_pausedAt)
            m_pausedAt = now;
    } else if (state == AppLifecycleState::inactive || state == AppLifecycleState::resumed) {
        // Decided as soon as the window is shown again, before it is painted: the focus may
        // come later, or not at all (a window restored behind another app's).
        const auto away = std::exchange(m_pausedAt, std::nullopt);
        if (away && away->secsTo(now) >= relockAfterSeconds && !m_locked) {
            m_locked = true;
            Q_EMIT changed();
        }
    }
}

QFuture<void> AppLock::init() {
    return toFuture(initTask());
}

QFuture<bool> AppLock::initFromMark() {
    return toFuture(initFromMarkTask());
}

QCoro::Task<bool> AppLock::initFromMarkTask() {
    QPointer<AppLock> self(this);
    if (!m_mark.read)
        co_return false;
    QCoro::Task<std::optional<bool>> reading = readMark();
    const std::optional<bool> mark = co_await reading;
    if (!self)
        co_return false;
    m_markRead.emplace(mark);
    if (mark && *mark && !m_locked) {
        m_enabled = true;
        m_locked = true;
        m_presumedLocked = true;
        Q_EMIT changed();
    }
    co_return mark.has_value();
}

QCoro::Task<void> AppLock::initTask() {
    QPointer<AppLock> self(this);
    PinRead pin = co_await readPin();
    if (!self)
        co_return;
    std::optional<QString>& record = pin.record;
    bool& unreadable = pin.unreadable;
    // Read once: by initFromMark, or here.
    std::optional<bool> mark;
    if (m_mark.read) {
        if (m_markRead) {
            mark = *std::exchange(m_markRead, std::nullopt);
        } else {
            QCoro::Task<std::optional<bool>> reading = readMark();
            mark = co_await reading;
            if (!self)
                co_return;
        }
    }
    const bool marked = mark.value_or(false);
    if (record) {
        m_enabled = true;
        // A lock set before the mark existed gets its mark.
        if (m_mark.read) {
            if (!marked) {
                QCoro::Task<void> noting = noteMark(true);
                co_await noting;
                if (!self)
                    co_return;
            }
        }
    } else {
        // Absent or unreadable: a locked keyring may say either, so the mark decides and
        // stays as it is. Without a mark only a failing read keeps the app closed.
        m_enabled = unreadable;
        if (m_mark.read)
            m_enabled = marked;
        // Absent from a keyring that takes and gives back a value is gone for good (a new
        // keyring, the file moved to another computer): kept closed, no PIN could open it.
        if (m_enabled && !unreadable) {
            QCoro::Task<bool> probing = keyringAnswers();
            const bool answers = co_await probing;
            if (!self)
                co_return;
            if (answers) {
                // Asked again: the probe may have been what unlocked the keyring.
                pin = co_await readPin();
                if (!self)
                    co_return;
            }
            if (answers && !record && !unreadable) {
                qWarning().noquote() << "The app lock's PIN is no longer in the system keyring; "
                                        "the lock is off.";
                m_enabled = false;
                QCoro::Task<void> noting = noteMark(false);
                co_await noting;
                if (!self)
                    co_return;
            }
        }
    }
    bool biometricOn = false;
    if (record)
        biometricOn = (co_await m_secrets.read(kBiometric)) == QStringLiteral("1");
    if (!self)
        co_return;
    QCoro::Task<bool> counting = readCounters();
    co_await counting;
    if (!self)
        co_return;
    m_biometricOn = biometricOn;
    // Locked from the mark alone: it stays as the user left it since (an unlock may have come
    // first), unless the record turned out to be gone for good.
    if (!m_presumedLocked || !m_enabled)
        m_locked = m_enabled;
    m_presumedLocked = false;
    observe();
    Q_EMIT changed();
}

QCoro::Task<bool> AppLock::readCounters() {
    QPointer<AppLock> self(this);
    SecureSecretStore& secrets = m_secrets;
    std::optional<QString> fails;
    std::optional<QString> until;
    try {
        fails = co_await secrets.readChecked(kFails);
        until = co_await secrets.readChecked(kUntil);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!self)
        co_return false;
    m_fails = readCount(fails).value_or(0);
    m_lockedUntil = readMoment(until);
    m_countersRead = true;
    co_return true;
}

QFuture<void> AppLock::noteOffWhenUnset() {
    return toFuture(noteOffWhenUnsetTask());
}

QCoro::Task<void> AppLock::noteOffWhenUnsetTask() {
    QPointer<AppLock> self(this);
    if (m_enabled || !m_mark.read || !m_mark.write)
        co_return;
    QCoro::Task<std::optional<bool>> reading = readMark();
    const std::optional<bool> mark = co_await reading;
    if (!self || mark)
        co_return;
    PinRead pin = co_await readPin();
    if (!self || pin.unreadable)
        co_return;
    if (!pin.record) {
        // Only a keyring that works says "no PIN": a locked one may report the record as
        // absent. Asked again after the probe, which may have been what unlocked it.
        QCoro::Task<bool> probing = keyringAnswers();
        const bool answers = co_await probing;
        if (!self || !answers)
            co_return;
        pin = co_await readPin();
        if (!self || pin.unreadable)
            co_return;
    }
    if (m_enabled)
        co_return;
    QCoro::Task<void> noting = noteMark(pin.record.has_value());
    co_await noting;
    // A record that turned up (the probe unlocked the keyring) locks as init would have.
    if (self && pin.record && !m_enabled) {
        m_enabled = true;
        m_locked = true;
        Q_EMIT changed();
    }
}

QCoro::Task<std::optional<bool>> AppLock::readMark() {
    try {
        QFuture<std::optional<bool>> read = m_mark.read();
        const std::optional<bool> on = co_await read;
        co_return on;
    } catch (const std::exception& e) {
        qWarning().noquote() << "The app lock's mark could not be read:" << QString::fromUtf8(e.what());
        co_return true;
    }
}

QCoro::Task<AppLock::PinRead> AppLock::readPin() {
    SecureSecretStore& secrets = m_secrets;
    PinRead read;
    try {
        read.record = co_await secrets.readChecked(kPin);
    } catch (const std::exception&) {
        read.unreadable = true;
    }
    co_return read;
}

bool AppLock::keyringRuns() const {
    return m_secrets.serviceRuns();
}

QCoro::Task<bool> AppLock::keyringAnswers() {
    // The store outlives the lock, which may go while this waits.
    SecureSecretStore& secrets = m_secrets;
    const QString key = QStringLiteral("kelvarin.lock.probe");
    const QString value = QString::number(QRandomGenerator::system()->generate64(), 36);
    try {
        co_await secrets.write(key, value);
        const std::optional<QString> back = co_await secrets.readChecked(key);
        co_await secrets.remove(key);
        co_return back == value;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Best effort: the keyring stays the authority whenever it can be read.
QCoro::Task<void> AppLock::noteMark(bool on) {
    if (!m_mark.write)
        co_return;
    try {
        QFuture<void> written = m_mark.write(on);
        co_await written;
    } catch (const std::exception& e) {
        qWarning().noquote() << "The app lock's mark could not be written:" << QString::fromUtf8(e.what());
    }
}

QFuture<UnlockResult> AppLock::unlock(const QString& pin) {
    return toFuture(unlockTask(pin));
}

QCoro::Task<UnlockResult> AppLock::unlockTask(QString pin) {
    QPointer<AppLock> self(this);
    const UnlockResult result = co_await verify(pin);
    if (self && result == UnlockResult::ok) {
        m_locked = false;
        Q_EMIT changed();
    }
    co_return result;
}

QCoro::Task<UnlockResult> AppLock::verify(QString pin) {
    QPointer<AppLock> self(this);
    // Counters that the keyring kept back at start are read before any try counts, so that
    // a wait or a count stored earlier is neither skipped nor written over.
    if (!m_countersRead) {
        QCoro::Task<bool> counting = readCounters();
        const bool read = co_await counting;
        if (!self)
            co_return UnlockResult::wrong;
        if (!read && m_enabled)
            co_return UnlockResult::unavailable;
    }
    if (m_lockedUntil && Clock::now() < *m_lockedUntil)
        co_return UnlockResult::waiting;
    const PinRead stored = co_await readPin();
    if (!self)
        co_return UnlockResult::wrong;
    const std::optional<QString>& record = stored.record;
    // Off means no record was ever found: nothing to check. On, a missing record is one the
    // keyring does not give now, which is no wrong try of the user's.
    if (!record)
        co_return m_enabled ? UnlockResult::unavailable : UnlockResult::ok;
    (void)recordParts(*record); // a damaged record fails before anything is counted
    // The try is stored as wrong before the PIN is looked at, and taken back when it was
    // right: a keyring that reads but refuses writes must not give free tries, whose count
    // and wait would live in memory only and be gone at the next start.
    const int counted = m_fails + 1;
    const int wait = waitAfter(counted);
    const std::optional<QDateTime> until =
        wait > 0 ? std::optional<QDateTime>(Clock::now().addSecs(wait)) : std::nullopt;
    bool countStored = true;
    try {
        co_await m_secrets.write(kFails, QString::number(counted));
        if (self && until)
            co_await m_secrets.write(kUntil, QString::number(until->toMSecsSinceEpoch()));
    } catch (const std::exception& e) {
        qWarning().noquote() << "The wrong-PIN count could not be stored:" << QString::fromUtf8(e.what());
        countStored = false;
    }
    if (!self)
        co_return UnlockResult::wrong;
    if (!countStored)
        co_return UnlockResult::unavailable;
    const bool right = co_await check(pin, *record);
    if (!self)
        co_return UnlockResult::wrong;
    if (right) {
        co_await resetFailures();
        co_return UnlockResult::ok;
    }
    m_fails = counted;
    if (until)
        m_lockedUntil = until;
    Q_EMIT changed();
    co_return UnlockResult::wrong;
}

QCoro::Task<bool> AppLock::check(QString pin, QString record) {
    const RecordParts parts = recordParts(record);
    // Up to millions of rounds: off the interface thread.
    const QString computed = co_await QtConcurrent::run(&jobPool(), pinRecord, pin, parts.salt, parts.rounds);
    co_return sameText(computed, record);
}

QCoro::Task<void> AppLock::resetFailures() {
    QPointer<AppLock> self(this);
    m_fails = 0;
    m_lockedUntil.reset();
    co_await m_secrets.remove(kFails);
    if (self)
        co_await m_secrets.remove(kUntil);
}

QFuture<void> AppLock::enable(const QString& pin, bool biometric) {
    return toFuture(enableTask(pin, biometric));
}

QCoro::Task<void> AppLock::enableTask(QString pin, bool biometric) {
    if (!validPin(pin))
        throw RuleException(QStringLiteral("The PIN must be 4 to 12 digits"));
    QPointer<AppLock> self(this);
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const QString record = co_await QtConcurrent::run(&jobPool(), pinRecord, pin, salt, qint64(iterations));
    if (!self)
        co_return;
    // Noted first: the mark without a record only keeps a broken keyring locked, while a
    // record without the mark would let one open the app.
    if (m_mark.write) {
        QFuture<void> marked = m_mark.write(true);
        co_await marked;
        if (!self)
            co_return;
    }
    // A first PIN the keyring refused takes its mark back: the mark alone would keep the app
    // closed at the next start with no PIN that could open it. A changed PIN keeps the mark.
    const bool wasOn = m_enabled;
    std::exception_ptr refused;
    try {
        co_await m_secrets.write(kPin, record);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (self && !wasOn) {
            QCoro::Task<void> undoing = noteMark(false);
            co_await undoing;
        }
        std::rethrow_exception(refused);
    }
    if (!self)
        co_return;
    co_await m_secrets.write(kBiometric, biometric ? QStringLiteral("1") : QStringLiteral("0"));
    if (!self)
        co_return;
    co_await resetFailures();
    if (!self)
        co_return;
    m_enabled = true;
    m_biometricOn = biometric;
    m_locked = false;
    Q_EMIT changed();
}

QFuture<bool> AppLock::disable(const QString& pin) {
    return toFuture(disableTask(pin));
}

QCoro::Task<bool> AppLock::disableTask(QString pin) {
    QPointer<AppLock> self(this);
    const UnlockResult checked = co_await verify(pin);
    if (checked == UnlockResult::unavailable)
        throw SecureStoreException(
            QString::fromLatin1(self && !self->keyringRuns() ? noKeyringText : uncheckableText));
    if (checked != UnlockResult::ok || !self)
        co_return false;
    co_await m_secrets.remove(kPin);
    if (!self)
        co_return false;
    co_await m_secrets.remove(kBiometric);
    if (!self)
        co_return false;
    co_await resetFailures();
    if (!self)
        co_return false;
    QCoro::Task<void> noting = noteMark(false);
    co_await noting;
    if (!self)
        co_return false;
    m_enabled = false;
    m_biometricOn = false;
    m_locked = false;
    Q_EMIT changed();
    co_return true;
}

QFuture<void> AppLock::setBiometric(bool on) {
    return toFuture(setBiometricTask(on));
}

QCoro::Task<void> AppLock::setBiometricTask(bool on) {
    if (!m_enabled)
        co_return;
    QPointer<AppLock> self(this);
    co_await m_secrets.write(kBiometric, on ? QStringLiteral("1") : QStringLiteral("0"));
    if (!self)
        co_return;
    m_biometricOn = on;
    Q_EMIT changed();
}

QFuture<bool> AppLock::canUseBiometric() {
    return toFuture(canUseBiometricTask());
}

QCoro::Task<bool> AppLock::canUseBiometricTask() {
    try {
        co_return co_await m_biometric.available();
    } catch (...) {
        co_return false;
    }
}

QFuture<bool> AppLock::unlockWithBiometric() {
    return toFuture(unlockWithBiometricTask());
}

QCoro::Task<bool> AppLock::unlockWithBiometricTask() {
    if (!m_biometricOn)
        co_return false;
    QPointer<AppLock> self(this);
    bool passed = false;
    try {
        passed = co_await m_biometric.authenticate(QStringLiteral("Unlock Vemra"));
    } catch (...) {
        passed = false;
    }
    if (!self)
        co_return false;
    if (passed) {
        m_locked = false;
        Q_EMIT changed();
    }
    co_return passed;
}

} // namespace kelvarin
