/*
 * Checks the app lock over a store in memory: the PIN record, the count of wrong tries and their
 * waits, relocking after time away, and starts with a keyring that fails. The tests plant and read
 * the raw stored values, and build a second lock over the same store to act out a restart.
 * AppLockTest steers the clock and the lifecycle by hand. AppLockMarkTest adds the "lock.on"
 * setting, which says whether a lock was on while the keyring cannot, and which init() corrects
 * once the keyring answers.
 */
#include "core/format_exception.h"
#include "core/rule_exception.h"
#include "security/app_lock.h"

#include "core/clock.h"
#include "platform/platform_fixture.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;

// The names under which the lock keeps its values, used here to reach into the store without going
// through the lock.
const QString kPin = QString::fromLatin1(SecureSecretStore::pinKey);
const QString kBio = QString::fromLatin1(SecureSecretStore::biometricKey);
const QString kFails = QString::fromLatin1(SecureSecretStore::failsKey);
const QString kUntil = QString::fromLatin1(SecureSecretStore::untilKey);

// A biometric device steered by three switches. When throws is set, both methods fail, whatever
// the other two say.
class FakeBiometric : public DeviceBiometric {
public:
    bool canCheck = true;
    bool passes = true;
    bool throws = false;
    // One entry for each call of authenticate, so an empty list proves that the user was not
    // asked.
    QStringList reasons;
    QFuture<bool> available() override {
        // The failure travels inside the future and is not thrown by the call itself, so the lock
        // meets it when it takes the result.
        if (throws)
            return QtFuture::makeExceptionalFuture<bool>(
                std::make_exception_ptr(std::runtime_error("platform")));
        return QtFuture::makeReadyFuture(canCheck);
    }
    QFuture<bool> authenticate(const QString& reason) override {
        // Noted before the failure branch, so a failed attempt is in the list too.
        reasons << reason;
        if (throws)
            return QtFuture::makeExceptionalFuture<bool>(
                std::make_exception_ptr(std::runtime_error("platform")));
        return QtFuture::makeReadyFuture(passes);
    }
};

// Holds what outlives a restart: the store, the time and the lifecycle. The clock reads now afresh
// whenever it is asked, so advance() moves the time for locks that already exist. It is declared
// after now and therefore built later and destroyed earlier than the value it reads.
class AppLockTest : public ::testing::Test {
protected:
    AppLockTest()
        : m_clock([this] { return now; }) {}

    // A new lock over the same store, as after a restart.
    std::unique_ptr<AppLock> restart() {
        // In "lock = restart()" the old lock is destroyed after the new one is ready, so for a
        // moment both are attached to the same lifecycle and store.
        auto lock = std::make_unique<AppLock>(secrets, biometric, &lifecycle);
        await(lock->init());
        return lock;
    }
    void advance(qint64 ms) { now = now.addMSecs(ms); }

    // A fixed time on a whole second, so the expected waits do not depend on when the test runs or
    // on a fraction.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    MemorySecureStore store;
    SecureSecretStore secrets{store};
    FakeBiometric biometric;
    AppLifecycle lifecycle;

private:
    ScopedClock m_clock;
};

// The limits are tested on both sides, 3 and 4 as well as 12 and 13. Digits of other scripts must
// be refused although Unicode counts them as digits, and a space or line break is not trimmed
// away.
TEST(AppLockPin, ValidPinTakesFourToTwelveAsciiDigitsAndNothingElse) {
    struct Case {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"1234", true},
        {u"123456789012", true},
        {u"123", false},
        {u"1234567890123", false},
        {u"12a4", false},
        {u" 1234", false},
        {u"1234 ", false},
        {u"1234\n", false},
        {u"\u0661\u0662\u0663\u0664", false}, // Arabic-Indic digits
        {u"\uFF11\uFF12\uFF13\uFF14", false}, // full-width digits
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(AppLock::validPin(QString::fromUtf16(c.text)), c.valid);
    }
}

TEST(AppLockPin, WaitDoublesFromTheFifthWrongPinUpToFifteenMinutes) {
    // The index is the number of wrong tries: 5 gives 30 seconds, 6 gives 60 and 9 gives 480. Ten
    // would give 960, which the limit of 900 cuts off.
    const int expected[] = {0, 0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900, 900};
    for (int fails = 0; fails < 13; ++fails)
        EXPECT_EQ(AppLock::waitAfter(fails), expected[fails]) << fails;
    // Doubling this often would overflow an int many times over, so the limit has to hold for huge
    // counts as well.
    EXPECT_EQ(AppLock::waitAfter(1'000'000), 900);
}

TEST_F(AppLockTest, SetChangeAndRemoveThePin) {
    auto lock = restart();
    EXPECT_FALSE(lock->enabled());
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::ok) << "no lock, nothing to check";

    await(lock->enable(QStringLiteral("1234"), false));
    EXPECT_TRUE(lock->enabled());
    EXPECT_FALSE(lock->locked());
    // The record has four parts between colons: version, number of hash rounds, salt and digest.
    const QStringList parts = store.values().value(kPin).split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("v1"));
    EXPECT_EQ(parts[1], QStringLiteral("20000"));
    // In Base64, 24 characters stand for the 16 bytes of the salt and 44 for the 32 bytes of a
    // SHA-256 digest.
    EXPECT_EQ(parts[2].size(), 24);
    EXPECT_EQ(parts[3].size(), 44);
    EXPECT_FALSE(store.values().value(kPin).contains(QStringLiteral("1234")));
    EXPECT_EQ(store.values().value(kBio), QStringLiteral("0"));

    // Two records of one PIN differ by their salt.
    const QString first = store.values().value(kPin);
    // enable() on a lock that is already on replaces the record and does not ask for the old PIN.
    await(lock->enable(QStringLiteral("1234"), false));
    EXPECT_NE(store.values().value(kPin), first);

    lock = restart();
    EXPECT_TRUE(lock->locked()) << "a set PIN locks at start";
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
    EXPECT_FALSE(lock->locked());

    await(lock->enable(QStringLiteral("98765"), true));
    EXPECT_TRUE(lock->biometricOn());
    // The lock is open at this point, yet unlock() still compares the PIN with the record, so the
    // replaced PIN counts as wrong and is not waved through.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::wrong);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("98765"))), UnlockResult::ok);

    // A wrong PIN makes disable() answer false without an exception, and the lock stays on.
    EXPECT_FALSE(await(lock->disable(QStringLiteral("1234"))));
    EXPECT_TRUE(lock->enabled());
    EXPECT_TRUE(await(lock->disable(QStringLiteral("98765"))));
    EXPECT_FALSE(lock->enabled());
    EXPECT_FALSE(lock->biometricOn());
    EXPECT_TRUE(store.values().isEmpty()) << "record, switch and counters are gone";
    EXPECT_FALSE(restart()->locked());
}

TEST_F(AppLockTest, InvalidPinIsRefusedAndChangesNothing) {
    auto lock = restart();
    // Written out as a try block because the message is checked too, which EXPECT_THROW cannot do.
    try {
        await(lock->enable(QStringLiteral("12a4"), false));
        FAIL() << "accepted";
    } catch (const RuleException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The PIN must be 4 to 12 digits"));
    }
    EXPECT_FALSE(lock->enabled());
    EXPECT_TRUE(store.values().isEmpty());
}

TEST_F(AppLockTest, RecordsOfAnyIterationCountVerify) {
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // Built independently of the lock's own hashing.
    auto digest = [&](const QByteArray& pin, int n) {
        // The first round hashes salt and PIN, and each later one hashes the salt and the digest
        // before it. The salt is copied first because append() changes the array it is called on.
        QByteArray d = QCryptographicHash::hash(QByteArray(salt).append(pin), QCryptographicHash::Sha256);
        for (int k = 2; k <= n; ++k)
            d = QCryptographicHash::hash(QByteArray(salt).append(d), QCryptographicHash::Sha256);
        return d;
    };
    // The first round runs in any case, so stored counts of 0 and -3 verify like 1. From 1 upwards
    // the stored count is the number of rounds.
    struct Case {
        int stored;
        int rounds;
    } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 2}, {7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store.values()[kPin] = QStringLiteral("v1:%1:%2:%3")
                                   .arg(c.stored)
                                   .arg(QString::fromLatin1(salt.toBase64()),
                                        QString::fromLatin1(digest("4711", c.rounds).toBase64()));
        auto lock = restart();
        // The right PIN that follows clears this wrong try; otherwise the five cases would add up
        // to a wait and spoil the last one.
        EXPECT_EQ(await(lock->unlock(QStringLiteral("4712"))), UnlockResult::wrong);
        EXPECT_EQ(await(lock->unlock(QStringLiteral("4711"))), UnlockResult::ok);
        EXPECT_FALSE(lock->locked());
    }
}

// No PIN can match a damaged record: each try fails with the message that says so, and none
// counts as a wrong PIN, so the right one never leads to a wait.
TEST_F(AppLockTest, DamagedRecordFailsTheUnlockAndKeepsTheAppLocked) {
    // A digest of the proper 32 bytes, so the records that use it whole are damaged in their other
    // parts alone.
    const QString digest = QString::fromLatin1(QByteArray(32, 'd').toBase64());
    // Each record breaks in another place: a count that is no number or too large for an int, bad
    // Base64, a digest cut short, a part left out, an unknown version. Even the empty text counts
    // as a record that exists, so the app locks at start.
    const QString records[] = {
        QStringLiteral("v1:many:AAAAAAAAAAAAAAAAAAAAAA==:") + digest,
        QStringLiteral("v1:20000:not base64!:") + digest,
        QStringLiteral("v1:99999999999:AAAAAAAAAAAAAAAAAAAAAA==:") + digest,
        QStringLiteral("v1:20000:AAAAAAAAAAAAAAAAAAAAAA==:") + digest.left(20), // cut short
        QStringLiteral("v1:20000:AAAAAAAAAAAAAAAAAAAAAA==:not base64!"),
        QStringLiteral("v1:20000:AAAAAAAAAAAAAAAAAAAAAA=="),
        QStringLiteral("v2:1:AAAA:BBBB"),
        QStringLiteral("garbage"),
        QString(),
    };
    for (const QString& record : records) {
        SCOPED_TRACE(record.toStdString());
        store.values()[kPin] = record;
        store.values().remove(kFails);
        auto lock = restart();
        // One try more than minFailsForWait: if these failures were counted, a wait would have
        // begun and unlock() would stop throwing.
        for (int i = 0; i < AppLock::minFailsForWait + 1; ++i)
            EXPECT_THROW(await(lock->unlock(QStringLiteral("1234"))), FormatException);
        EXPECT_TRUE(lock->locked());
        EXPECT_EQ(lock->fails(), 0);
        EXPECT_EQ(lock->waitSeconds(), 0);
        EXPECT_FALSE(store.values().contains(kFails));
    }
}

TEST_F(AppLockTest, WrongPinsStartDoublingWaitsThatOnlyTheRightPinClears) {
    auto lock = restart();
    await(lock->enable(QStringLiteral("2468"), false));
    lock->lockNow();
    const QString wrong = QStringLiteral("1111");

    // The first four wrong tries are free of any wait, and no end time is stored for them.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(await(lock->unlock(wrong)), UnlockResult::wrong);
        EXPECT_EQ(lock->waitSeconds(), 0);
    }
    EXPECT_EQ(store.values().value(kFails), QStringLiteral("4"));
    EXPECT_FALSE(store.values().contains(kUntil));

    // Waits for the fifth to the eleventh wrong try; the index i stands for try i + 5.
    const int waits[] = {30, 60, 120, 240, 480, 900, 900};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 5);
        EXPECT_EQ(await(lock->unlock(wrong)), UnlockResult::wrong) << "the try that starts a wait";
        EXPECT_EQ(lock->fails(), i + 5);
        // The wait runs from the moment of the wrong try. Memory and store must agree on its end,
        // as a restart knows nothing but the stored one.
        EXPECT_EQ(*lock->lockedUntil(), now.addSecs(waits[i]));
        EXPECT_EQ(store.values().value(kUntil), QString::number(now.addSecs(waits[i]).toMSecsSinceEpoch()));
        EXPECT_EQ(lock->waitSeconds(), waits[i] + 1) << "the partial second counts";
        // During the wait the PIN is not looked at, the right one included, and not counted.
        EXPECT_EQ(await(lock->unlock(QStringLiteral("2468"))), UnlockResult::waiting);
        // disable() checks a PIN as well, so it is held back by the same wait and cannot serve as
        // a way to go on trying.
        EXPECT_FALSE(await(lock->disable(QStringLiteral("2468"))));
        EXPECT_EQ(lock->fails(), i + 5);
        // Moves exactly to the end of the wait, where the next try is accepted again.
        advance(waits[i] * 1000LL);
    }
    // Counters survive a restart.
    lock = restart();
    // Four free tries and seven with a wait make eleven.
    EXPECT_EQ(lock->fails(), 11);
    // The stored end has been reached by now, but it is kept until a right PIN clears it.
    EXPECT_TRUE(lock->lockedUntil().has_value());

    EXPECT_EQ(await(lock->unlock(QStringLiteral("2468"))), UnlockResult::ok);
    EXPECT_EQ(lock->fails(), 0);
    EXPECT_FALSE(lock->lockedUntil().has_value());
    EXPECT_FALSE(store.values().contains(kFails));
    EXPECT_FALSE(store.values().contains(kUntil));
}

TEST_F(AppLockTest, WaitSecondsRoundsUpAroundTheEndOfTheWait) {
    // Plants the state after a fifth wrong try directly, so the end of the wait is known to the
    // millisecond.
    store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 'x'), 3);
    store.values()[kFails] = QStringLiteral("5");
    const QDateTime end = now.addSecs(30);
    store.values()[kUntil] = QString::number(end.toMSecsSinceEpoch());
    auto lock = restart();
    // The result is the whole seconds left plus one: 29,999 ms give 29 + 1 = 30, and 30,000 ms
    // give 31. Just after the end the whole seconds are still 0, so it shows 1 until a full second
    // has passed.
    struct Case {
        qint64 offsetMs;
        int seconds;
    } cases[] = {{-30000, 31}, {-29999, 30}, {-1000, 2}, {-999, 1}, {-500, 1},
                 {0, 1},       {500, 1},     {999, 1},   {1000, 0}};
    for (const auto& c : cases) {
        now = end.addMSecs(c.offsetMs);
        EXPECT_EQ(lock->waitSeconds(), c.seconds) << c.offsetMs;
    }
    // The try itself goes by the exact end, not by the shown seconds: one millisecond before it
    // must wait, while at the end a PIN is accepted although waitSeconds() still says 1.
    now = end.addMSecs(-1);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::waiting);
    now = end;
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
}

// Decided when the window is shown again, whether the focus comes with it (resumed) or not.
TEST_F(AppLockTest, RelocksOnlyAfterSixtySecondsAway) {
    using S = AppLifecycleState;
    // Sixty seconds is the first time that locks; 59 is not enough. Time spent inactive is no time
    // away, so even 600 seconds leave the app open, while coming back from hidden to inactive
    // counts as being back.
    struct Case {
        S away;
        int seconds;
        S back;
        bool locks;
    } cases[] = {{S::hidden, 59, S::resumed, false},    {S::hidden, 60, S::resumed, true},
                 {S::hidden, 61, S::resumed, true},     {S::paused, 61, S::resumed, true},
                 {S::inactive, 600, S::resumed, false}, {S::hidden, 59, S::inactive, false},
                 {S::hidden, 60, S::inactive, true}};
    auto lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << "s, back " << int(c.back));
        // Starts each case from the foreground, so the last case's state, which may be inactive,
        // does not count into this one.
        lifecycle.moveTo(S::resumed);
        lifecycle.moveTo(c.away);
        advance(c.seconds * 1000LL);
        lifecycle.moveTo(c.back);
        EXPECT_EQ(lock->locked(), c.locks);
        // Cleared on coming back whether the app locked or not; a time left over would be added to
        // the next absence.
        EXPECT_FALSE(lock->pausedAt().has_value());
        // Opens the lock for the next case. A lock still shut from the last one would make an
        // expected "locks" pass by itself.
        await(lock->unlock(QStringLiteral("1234")));
    }
}

TEST_F(AppLockTest, TheFirstMomentAwayCounts) {
    auto lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    lock->onLifecycleChange(AppLifecycleState::hidden);
    const QDateTime first = now;
    advance(40'000);
    lock->onLifecycleChange(AppLifecycleState::paused);
    // Going from hidden to paused must not move the start. Together 40 and 20 seconds make the 60
    // that lock; counted from paused it would be 20 and the app would stay open.
    EXPECT_EQ(lock->pausedAt(), first);
    advance(20'000);
    // Attached after the enable, so the one signal counted belongs to the return.
    QSignalSpy spy(lock.get(), &AppLock::changed);
    lock->onLifecycleChange(AppLifecycleState::resumed);
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(spy.count(), 1);

    // Off: the lifecycle changes nothing.
    EXPECT_TRUE(await(lock->disable(QStringLiteral("1234"))));
    lock->onLifecycleChange(AppLifecycleState::hidden);
    EXPECT_FALSE(lock->pausedAt().has_value());
    // A whole hour away, far over the limit, has no effect while the lock is off.
    advance(3'600'000);
    lock->onLifecycleChange(AppLifecycleState::resumed);
    EXPECT_FALSE(lock->locked());
}

TEST_F(AppLockTest, ABrokenOrLockedKeyringNeverOpensTheApp) {
    // A valid record lies in the store from the beginning, so each refusal below comes from the
    // failing reads and not from a wrong PIN.
    store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 5);

    // Unreadable at start: locked, and no PIN opens it while reads keep failing.
    store.setFailure(MemorySecureStore::Failure::reads);
    // No mark is set in this fixture, and a keyring that cannot be read then counts as a lock that
    // is on.
    auto lock = restart();
    EXPECT_TRUE(lock->enabled());
    EXPECT_TRUE(lock->locked());
    for (const char* pin : {"1234", "0000"})
        EXPECT_EQ(await(lock->unlock(QString::fromLatin1(pin))), UnlockResult::unavailable) << pin;
    // What switching the lock off says names what is wrong: a keyring to unlock, or none running.
    for (const bool runs : {true, false}) {
        // The reads fail in both rounds; what changes is whether a keyring service runs at all,
        // and the message has to tell the two apart.
        store.setServiceRuns(runs);
        try {
            (void)await(lock->disable(QStringLiteral("1234")));
            ADD_FAILURE() << "the lock went off while its PIN could not be read";
        } catch (const SecureStoreException& e) {
            EXPECT_EQ(e.message(),
                      QString::fromLatin1(runs ? AppLock::uncheckableText : AppLock::noKeyringText));
        }
    }
    store.setServiceRuns(true);
    EXPECT_EQ(lock->fails(), 0) << "a failing store is not the user's wrong try";
    EXPECT_TRUE(lock->locked());
    // The failed attempts to switch off must not have removed the record, or the right PIN below
    // would have nothing to match.
    EXPECT_TRUE(store.values().contains(kPin));

    // Readable again: the right PIN works.
    store.setFailure(MemorySecureStore::Failure::none);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);

    // The record vanishes behind the lock's back: still closed, and the lock cannot be
    // switched off.
    lock->lockNow();
    // The lock knows from before that a PIN was set, so a record that is missing now means "cannot
    // be checked" and not "no lock".
    store.values().remove(kPin);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::unavailable);
    EXPECT_THROW(await(lock->disable(QStringLiteral("1234"))), SecureStoreException);
    EXPECT_TRUE(lock->locked());
    EXPECT_TRUE(lock->enabled());
    EXPECT_EQ(lock->fails(), 0);
}

// Counters kept back by a keyring that could not be read at start count on from where they
// stood once it answers: restarting with a locked keyring neither skips a wait nor resets it.
TEST_F(AppLockTest, CountersUnreadableAtStartAreReadBeforeTheNextTry) {
    store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 5);
    // One short of the first wait. If the lock went on from zero after the failed start, the next
    // wrong PIN would be the first and start no wait.
    store.values()[kFails] = QStringLiteral("4");
    store.setFailure(MemorySecureStore::Failure::reads);
    auto lock = restart();
    store.setFailure(MemorySecureStore::Failure::none);
    // The store answers again, so the four are read before this try is counted, which makes it the
    // fifth.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::wrong);
    EXPECT_EQ(lock->fails(), 5);
    EXPECT_EQ(store.values().value(kFails), QStringLiteral("5"));
    EXPECT_EQ(lock->waitSeconds(), 31) << "a wait of 30 s starts";

    // The same once more for the end of the wait: it too was unreadable at start and has to be
    // fetched before the PIN is looked at.
    store.setFailure(MemorySecureStore::Failure::reads);
    lock = restart();
    store.setFailure(MemorySecureStore::Failure::none);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::waiting) << "the stored wait holds";
    // One second past the 30 of the wait.
    advance(31'000);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
    EXPECT_EQ(lock->fails(), 0);
}

TEST_F(AppLockTest, StoreFailuresOfWritesReachTheCaller) {
    auto lock = restart();
    // Reads and writes both fail, so enable() must throw and leave the lock off; a lock switched
    // on in memory would have no record behind it.
    store.setFailure(MemorySecureStore::Failure::all);
    EXPECT_THROW(await(lock->enable(QStringLiteral("1234"), false)), SecureStoreException);
    EXPECT_FALSE(lock->enabled());

    store.setFailure(MemorySecureStore::Failure::none);
    await(lock->enable(QStringLiteral("1234"), false));
    lock->lockNow();
    // Brings the count to four while the store still works, so the next counted try would be the
    // one that starts a wait.
    for (int i = 0; i < 4; ++i)
        await(lock->unlock(QStringLiteral("0000")));
    // The count cannot be stored: the PIN is not checked at all, so no try lives in memory
    // alone and none is free either.
    store.setFailure(MemorySecureStore::Failure::writes);
    // The wrong and the right PIN get the same answer, which shows that neither was compared with
    // the record.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::unavailable);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::unavailable);
    EXPECT_EQ(lock->fails(), 4);
    EXPECT_EQ(lock->waitSeconds(), 0);
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(store.values().value(kFails), QStringLiteral("4"));

    // A damaged record fails before anything is counted.
    store.setFailure(MemorySecureStore::Failure::none);
    // Kept so that the same PIN can be put back after the damaged record has been tried.
    const QString record = store.values().value(kPin);
    store.values()[kPin] = QStringLiteral("v1:x");
    EXPECT_THROW(await(lock->unlock(QStringLiteral("0000"))), FormatException);
    EXPECT_EQ(store.values().value(kFails), QStringLiteral("4"));
    store.values()[kPin] = record;
    // Counted as the fifth: neither the refused tries nor the damaged record moved the count from
    // four, so the wait of 30 seconds begins here.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::wrong);
    EXPECT_EQ(lock->waitSeconds(), 31);
    EXPECT_EQ(store.values().value(kFails), QStringLiteral("5"));
    EXPECT_TRUE(store.values().contains(kUntil));
}

TEST_F(AppLockTest, BiometricUnlockLeavesTheCountersAlone) {
    auto lock = restart();
    // Off: nothing stored, nothing set.
    await(lock->setBiometric(true));
    EXPECT_FALSE(lock->biometricOn());
    EXPECT_TRUE(store.values().isEmpty());
    EXPECT_FALSE(await(lock->unlockWithBiometric()));

    await(lock->enable(QStringLiteral("1234"), false));
    lock->lockNow();
    EXPECT_FALSE(await(lock->unlockWithBiometric())) << "switched off";
    EXPECT_TRUE(biometric.reasons.isEmpty());

    await(lock->setBiometric(true));
    EXPECT_EQ(store.values().value(kBio), QStringLiteral("1"));
    // One wrong PIN, so that a counter stands which the later biometric unlock could wrongly
    // clear.
    await(lock->unlock(QStringLiteral("0000")));
    biometric.passes = false;
    EXPECT_FALSE(await(lock->unlockWithBiometric()));
    EXPECT_TRUE(lock->locked());
    // A device that fails is treated like a refusal: the result is false, no exception comes out,
    // and canUseBiometric() says false as well.
    biometric.throws = true;
    EXPECT_FALSE(await(lock->unlockWithBiometric()));
    EXPECT_FALSE(await(lock->canUseBiometric()));
    biometric.throws = false;
    biometric.passes = true;
    EXPECT_TRUE(await(lock->unlockWithBiometric()));
    EXPECT_FALSE(lock->locked());
    // Still the one wrong PIN from above. If a biometric unlock cleared the count, it would also
    // reset the waits that only a right PIN may end.
    EXPECT_EQ(lock->fails(), 1);
    EXPECT_EQ(biometric.reasons.value(0), QStringLiteral("Unlock Vemra"));
    EXPECT_TRUE(await(lock->canUseBiometric()));

    // The switch survives a restart only with the lock on.
    EXPECT_TRUE(restart()->biometricOn());
    // The stored switch still says "1", but without a PIN record there is no lock for it to belong
    // to.
    store.values().remove(kPin);
    EXPECT_FALSE(restart()->biometricOn());
}

TEST_F(AppLockTest, UnreadableCountersReadAsNone) {
    store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 2);
    // Neither text is a number, so the count reads as 0 and the wait as not set, and the right PIN
    // works at once.
    store.values()[kFails] = QStringLiteral("lots");
    store.values()[kUntil] = QStringLiteral("soon");
    auto lock = restart();
    EXPECT_EQ(lock->fails(), 0);
    EXPECT_FALSE(lock->lockedUntil().has_value());
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
}

TEST_F(AppLockTest, DisposeStopsTheLifecycleAndTheListeners) {
    auto lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    QSignalSpy spy(lock.get(), &AppLock::changed);
    // After this the lock must neither follow the lifecycle nor send signals, even when lockNow()
    // is called directly.
    lock->dispose();
    lifecycle.moveTo(AppLifecycleState::hidden);
    EXPECT_FALSE(lock->pausedAt().has_value());
    lock->lockNow();
    EXPECT_EQ(spy.count(), 0);
}

// The settings mark beside the keyring decides only while the keyring cannot be read.
class AppLockMarkTest : public test::PlatformRepoTest {
protected:
    // The mark has to be set before init(), which consults it when the keyring gives no clear
    // answer. No lifecycle is passed, as these tests deal with starts alone.
    std::unique_ptr<AppLock> restart() {
        auto lock = std::make_unique<AppLock>(secrets, biometric);
        lock->setMark(settingsLockMark(*m_repo));
        await(lock->init());
        return lock;
    }

    MemorySecureStore store;
    SecureSecretStore secrets{store};
    UnavailableBiometric biometric;
};

TEST_F(AppLockMarkTest, AnUnreadableKeyringLocksOnlyWhenTheMarkIsOn) {
    const QString key = QStringLiteral("lock.on");
    struct Case {
        const char* name;
        std::optional<const char*> mark; // the stored text, none for no row
        bool record;                     // a PIN record in the keyring
        MemorySecureStore::Failure failure;
        bool locked;
        std::optional<QString> markAfter;
    };
    using F = MemorySecureStore::Failure;
    // An absent record is unclear when the mark is on: the keyring may be locked or really hold no
    // PIN. A write of a probe value settles it. If the write fails, the app stays locked; if it
    // works, the lock goes off and the mark turns to "false". A record that can be read outweighs
    // the mark, and an odd text such as "yes" counts as on and is left as it is.
    const Case cases[] = {
        {"unreadable, mark on", "true", true, F::reads, true, QStringLiteral("true")},
        {"unreadable, mark off", "false", true, F::reads, false, QStringLiteral("false")},
        {"unreadable, no mark", std::nullopt, false, F::reads, false, std::nullopt},
        {"unreadable, odd mark", "yes", true, F::reads, true, QStringLiteral("yes")},
        {"readable record, no mark yet", std::nullopt, true, F::none, true, QStringLiteral("true")},
        {"readable record, mark off", "false", true, F::none, true, QStringLiteral("true")},
        // A locked keyring that reports its items as not found and takes no value: a failed
        // read, not "no PIN".
        {"record reads as absent, keyring takes nothing, mark on", "true", false, F::writes, true,
         QStringLiteral("true")},
        // A working keyring without the record (a new keyring, the file on another computer):
        // no PIN could ever open the app.
        {"record absent from a working keyring, mark on", "true", false, F::none, false,
         QStringLiteral("false")},
        {"record reads as absent, mark off", "false", false, F::none, false, QStringLiteral("false")},
        {"record reads as absent, no mark", std::nullopt, false, F::none, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one database and one store, so the mark and the stored values are
        // cleared before each.
        exec(QStringLiteral("DELETE FROM settings WHERE key = 'lock.on'"));
        if (c.mark)
            setSetting(key, QString::fromLatin1(*c.mark));
        store.setFailure(MemorySecureStore::Failure::none);
        store.values().clear();
        if (c.record)
            store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 2);
        // Set last, so that the keyring begins to fail just before the start under test.
        store.setFailure(c.failure);

        auto lock = restart();
        EXPECT_EQ(lock->locked(), c.locked) << c.name;
        EXPECT_EQ(lock->enabled(), c.locked) << c.name;
        EXPECT_EQ(setting(key), c.markAfter) << c.name;
        store.setFailure(MemorySecureStore::Failure::none);
        // The value written to test the keyring must be taken out again, whatever the outcome.
        EXPECT_FALSE(store.values().contains(QStringLiteral("kelvarin.lock.probe"))) << c.name;
    }
}

// The mark alone decides what a window shown before the keyring answers shows; init then
// settles the lock from the keyring, and a file without a mark gets one once a working
// keyring has said whether a PIN is set.
TEST_F(AppLockMarkTest, TheMarkLocksBeforeTheKeyringAndTheKeyringSettlesIt) {
    const QString key = QStringLiteral("lock.on");
    // Follows a start through its two stages: what the mark says at first, and where the lock
    // stands once the keyring has been asked.
    struct Case {
        const char* name;
        std::optional<const char*> mark;
        bool record;
        MemorySecureStore::Failure failure;
        bool decided;       // initFromMark could tell
        bool lockedAtFirst; // after initFromMark
        bool locked;        // after init and noteOffWhenUnset
        std::optional<QString> markAfter;
    };
    using F = MemorySecureStore::Failure;
    // In the rows without a mark, initFromMark() cannot decide and the app is open at first. A
    // record found later locks it. Without one, the mark becomes "false" if the keyring works and
    // stays unset if reads or writes fail, so that a later start may still decide.
    const Case cases[] = {
        {"mark on, record", "true", true, F::none, true, true, true, QStringLiteral("true")},
        {"mark off, no record", "false", false, F::none, true, false, false, QStringLiteral("false")},
        {"odd mark, record", "yes", true, F::none, true, true, true, QStringLiteral("yes")},
        // Closed at first, opened once a working keyring shows the record gone for good.
        {"mark on, record gone for good", "true", false, F::none, true, true, false, QStringLiteral("false")},
        {"mark on, locked keyring", "true", false, F::writes, true, true, true, QStringLiteral("true")},
        {"no mark, no record", std::nullopt, false, F::none, false, false, false, QStringLiteral("false")},
        {"no mark, record", std::nullopt, true, F::none, false, false, true, QStringLiteral("true")},
        // Only a keyring that works may say "no PIN".
        {"no mark, keyring takes nothing", std::nullopt, false, F::writes, false, false, false, std::nullopt},
        {"no mark, keyring unreadable", std::nullopt, false, F::reads, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM settings WHERE key = 'lock.on'"));
        if (c.mark)
            setSetting(key, QString::fromLatin1(*c.mark));
        store.setFailure(MemorySecureStore::Failure::none);
        store.values().clear();
        if (c.record)
            store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 2);
        store.setFailure(c.failure);

        auto lock = std::make_unique<AppLock>(secrets, biometric);
        lock->setMark(settingsLockMark(*m_repo));
        // This step goes by the mark alone, so it gives the same answer in the rows where the
        // keyring fails.
        EXPECT_EQ(await(lock->initFromMark()), c.decided);
        EXPECT_EQ(lock->locked(), c.lockedAtFirst);
        await(lock->init());
        // This call writes the "false" of the rows without a mark; in the test before, init()
        // alone leaves the setting absent.
        await(lock->noteOffWhenUnset());
        EXPECT_EQ(lock->locked(), c.locked);
        EXPECT_EQ(lock->enabled(), c.locked);
        EXPECT_EQ(setting(key), c.markAfter);
        store.setFailure(MemorySecureStore::Failure::none);
        EXPECT_FALSE(store.values().contains(QStringLiteral("kelvarin.lock.probe")));
    }
}

// Unlocked while init still waits for the keyring: init leaves it open.
TEST_F(AppLockMarkTest, AnUnlockBeforeInitEndsStaysUnlocked) {
    setSetting(QStringLiteral("lock.on"), QStringLiteral("true"));
    store.values()[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 2);
    auto lock = std::make_unique<AppLock>(secrets, biometric);
    lock->setMark(settingsLockMark(*m_repo));
    ASSERT_TRUE(await(lock->initFromMark()));
    ASSERT_TRUE(lock->locked());
    // The PIN can be checked before init() has run, because the mark has already switched the lock
    // on.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
    // A start with a PIN record normally ends locked. Here init() must see that the user has
    // already opened the app and not shut it again.
    await(lock->init());
    EXPECT_TRUE(lock->enabled());
    EXPECT_FALSE(lock->locked());
}

TEST_F(AppLockMarkTest, AnAbsentRecordOfALockedKeyringNeverTurnsTheLockOff) {
    const QString key = QStringLiteral("lock.on");
    auto lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    // Kept to be put back later, as if the keyring showed its items again.
    const QString record = store.values().value(kPin);
    store.values().remove(kPin); // the keyring is locked: it says "not found" and takes nothing
    store.setFailure(MemorySecureStore::Failure::writes);
    lock = restart();
    EXPECT_TRUE(lock->locked());
    // With no record to compare there is no judgement on the PIN, so the try is not counted
    // either.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::unavailable);
    EXPECT_EQ(lock->fails(), 0);
    // Still closed when the next start finds no keyring at all.
    store.setFailure(MemorySecureStore::Failure::all);
    EXPECT_TRUE(restart()->locked());
    EXPECT_EQ(setting(key), QStringLiteral("true"));

    // Unlocked again: the PIN opens, and only turning the lock off clears the mark.
    store.setFailure(MemorySecureStore::Failure::none);
    store.values()[kPin] = record;
    lock = restart();
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
    // Opening the app leaves the mark alone; it changes to "false" with the disable() below.
    EXPECT_EQ(setting(key), QStringLiteral("true"));
    EXPECT_TRUE(await(lock->disable(QStringLiteral("1234"))));
    EXPECT_EQ(setting(key), QStringLiteral("false"));
    EXPECT_FALSE(restart()->locked());
}

// A keyring that hides its items until a write makes the user unlock it (the desktop's prompt).
class UnlockedByAWrite : public SecureStore {
public:
    QHash<QString, QString> values;
    // While this is set, every read answers "not found" without an error, just as for a key that
    // does not exist.
    bool locked = true;
    QFuture<std::optional<QString>> read(const QString& key) override {
        return QtFuture::makeReadyFuture(
            locked || !values.contains(key) ? std::optional<QString>() : std::optional<QString>(values[key]));
    }
    QFuture<void> write(const QString& key, const QString& value) override {
        // Whatever key is written, the keyring stays open from here on, so a read that found
        // nothing before can now return the record.
        locked = false;
        values.insert(key, value);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString& key) override {
        values.remove(key);
        return QtFuture::makeReadyFuture();
    }
};

TEST_F(AppLockMarkTest, ARecordThatTheProbesUnlockBringsBackKeepsTheLock) {
    // The mark says on and the first read finds no record, which leads init() to write its probe.
    // That write opens the keyring, so the record must be read once more before the lock is given
    // up. Taking the working write as proof that no PIN exists would turn the lock off.
    setSetting(QStringLiteral("lock.on"), QStringLiteral("true"));
    UnlockedByAWrite keyring;
    keyring.values[kPin] = pinRecord(QStringLiteral("1234"), QByteArray(16, 's'), 2);
    // Stands in for the fixture's own secrets, and is declared before the lock so that it is
    // destroyed after it.
    SecureSecretStore hidden{keyring};
    AppLock lock(hidden, biometric);
    lock.setMark(settingsLockMark(*m_repo));
    await(lock.init());
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(await(lock.unlock(QStringLiteral("1234"))), UnlockResult::ok);
    EXPECT_EQ(setting(QStringLiteral("lock.on")), QStringLiteral("true"));
}

TEST_F(AppLockMarkTest, EnableAndDisableKeepTheMarkInStep) {
    const QString key = QStringLiteral("lock.on");
    auto lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    EXPECT_EQ(setting(key), QStringLiteral("true"));
    EXPECT_TRUE(await(lock->disable(QStringLiteral("1234"))));
    EXPECT_EQ(setting(key), QStringLiteral("false"));

    // A mark that cannot be noted stops the enable before the keyring holds a record.
    lock->setMark(LockMark{settingsLockMark(*m_repo).read, [](bool) {
                               return QtFuture::makeExceptionalFuture(
                                   std::make_exception_ptr(std::runtime_error("disk full")));
                           }});
    EXPECT_THROW(await(lock->enable(QStringLiteral("1234"), false)), std::runtime_error);
    // Shows the order within enable(): the mark is noted first, then the record is stored. The
    // other way round, a failure here would leave a PIN in the keyring with no mark for it.
    EXPECT_FALSE(store.values().contains(kPin));
    EXPECT_FALSE(lock->enabled());
}

// A keyring that refuses the first PIN (the user dismissed its prompt) leaves the lock off for
// good: no mark stays behind to close the app at the next start with no PIN to open it. A
// refused change of the PIN keeps the lock and its mark on.
TEST_F(AppLockMarkTest, AKeyringThatRefusesThePinLeavesNoMarkBehind) {
    const QString key = QStringLiteral("lock.on");
    auto lock = restart();
    store.setFailure(MemorySecureStore::Failure::writes);
    EXPECT_THROW(await(lock->enable(QStringLiteral("1234"), false)), SecureStoreException);
    // The mark goes on before the keyring is asked, so after the refusal it has to be taken back
    // to "false".
    EXPECT_EQ(setting(key), QStringLiteral("false"));
    store.setFailure(MemorySecureStore::Failure::none);
    EXPECT_FALSE(restart()->locked());

    lock = restart();
    await(lock->enable(QStringLiteral("1234"), false));
    // Now a PIN already exists, so the refusal must not take the mark back: the old record is
    // still in the keyring and the lock stays on.
    store.setFailure(MemorySecureStore::Failure::writes);
    EXPECT_THROW(await(lock->enable(QStringLiteral("5678"), false)), SecureStoreException);
    EXPECT_EQ(setting(key), QStringLiteral("true"));
    store.setFailure(MemorySecureStore::Failure::none);
    lock = restart();
    EXPECT_TRUE(lock->locked());
    // The first PIN still opens the app, so the refused change left its record untouched.
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::ok);
}

} // namespace
} // namespace kelvarin
