/*
 * Checks the PIN entry of the app lock at two levels. The pad tests drive a bare LockPad with no
 * window and no lock: the caller hands in the remaining wait with each question, so the rules for
 * dots, messages and submitting can be stepped through without time passing. The LockScreenTest
 * cases put a LockScreen on an AppLock whose clock reads a variable and whose store can be told to
 * fail, click the keys with the mouse and wait for the lock's answer to reach the screen. The
 * fixture has to set a PIN and lock before it builds the screen.
 */
#include "ui/settings/lock_screen.h"

#include "core/clock.h"
#include "platform/secure_store.h"
#include "security/device_biometric.h"
#include "security/secret_store.h"
#include "ui/state/catalog_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// One step on the keypad and what the screen shows after it.
struct Step {
    const char* name;
    char key;   // a digit, 'D' Delete, 'W' wrong answer, 'X' the check failed
    int wait;   // the lock's wait during the step
    bool taken; // for digits: the key clicks
    // The larger of 4 and the number of digits entered: 2 digits give 4 dots with 2 filled, 5
    // digits give 5 dots with 5 filled.
    int dots;
    int filled;
    const char* message;
    bool unlock;
};

} // namespace

TEST(LockPad, DotsDigitsMessagesAndTheWait) {
    // One pad goes through all the rows in order, so a row starts from the digits and the message
    // that the row before it left. Moving or inserting a row changes what the later ones must
    // expect.
    const Step steps[] = {
        {"nothing entered", ' ', 0, false, 4, 0, "", false},
        {"1", '1', 0, true, 4, 1, "", false},
        {"2", '2', 0, true, 4, 2, "", false},
        {"3", '3', 0, true, 4, 3, "", false},
        {"a fourth digit enables Unlock", '4', 0, true, 4, 4, "", true},
        {"5", '5', 0, true, 5, 5, "", true},
        {"6: six dots, all filled", '6', 0, true, 6, 6, "", true},
        {"7", '7', 0, true, 7, 7, "", true},
        {"8", '8', 0, true, 8, 8, "", true},
        {"9", '9', 0, true, 9, 9, "", true},
        {"0", '0', 0, true, 10, 10, "", true},
        {"1", '1', 0, true, 11, 11, "", true},
        {"the 12th digit", '2', 0, true, 12, 12, "", true},
        {"a 13th digit is ignored without a click", '3', 0, false, 12, 12, "", true},
        {"a wrong PIN clears the digits", 'W', 0, false, 4, 0, "Wrong PIN", false},
        {"Delete leaves the message", 'D', 0, false, 4, 0, "Wrong PIN", false},
        {"a digit clears it", '7', 0, true, 4, 1, "", false},
        {"a wrong PIN that starts a wait shows the wait", 'W', 30, false, 4, 0, "Too many tries. Wait 30 s.",
         false},
        {"no digit during a wait", '5', 29, false, 4, 0, "Too many tries. Wait 29 s.", false},
        {"Delete works during a wait", 'D', 1, false, 4, 0, "Too many tries. Wait 1 s.", false},
        {"the wait is over: the line is empty", ' ', 0, false, 4, 0, "", false},
        {"digits again", '1', 0, true, 4, 1, "", false},
    };
    LockPad pad;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.key == 'D') {
            pad.erase();
        } else if (s.key == 'W') {
            // The wait passed here picks the message: 0 gives Wrong PIN, 30 gives the wait. When
            // that wait has run down to 0 the line is empty, so Wrong PIN does not come back
            // afterwards.
            pad.answered(UnlockResult::wrong, s.wait);
        } else if (s.key == 'X') {
            pad.failed(QStringLiteral("The keyring is locked"));
        } else if (s.key != ' ') {
            // A digit is refused at 12 digits and while a wait runs. The digits already entered
            // stay as they were in both cases.
            EXPECT_EQ(pad.press(QLatin1Char(s.key), s.wait), s.taken);
        }
        EXPECT_EQ(pad.dotCount(), s.dots);
        EXPECT_EQ(pad.filledDots(), s.filled);
        EXPECT_EQ(pad.message(s.wait), QString::fromUtf8(s.message));
        EXPECT_EQ(pad.canSubmit(s.wait), s.unlock);
    }
}

TEST(LockPad, APinThatCannotBeCheckedSaysSoAndWhy) {
    LockPad pad;
    // Four digits are enough to submit, so the zero filled dots below show that a failed check
    // clears the entry just as a wrong PIN does.
    for (QChar d : QStringLiteral("2468"))
        pad.press(d, 0);
    pad.failed(QStringLiteral("The secure store could not be read: the keyring is locked"));
    EXPECT_EQ(pad.filledDots(), 0);
    EXPECT_EQ(
        pad.error(),
        QStringLiteral("The PIN cannot be checked right now: The secure store could not be read: the keyring "
                       "is locked"));
    EXPECT_NE(pad.error(), QStringLiteral("Wrong PIN"));
    EXPECT_TRUE(pad.press(u'1', 0)) << "the next submit asks again";
}

// With no keyring service on the bus there is nothing to unlock: the line says what is missing
// and the way back in that the new-PIN dialog names, whether the lock answered or failed.
TEST(LockPad, NoKeyringServiceSaysSoAndNamesTheWayBack) {
    const QString expected = QStringLiteral(
        "The PIN cannot be checked right now: no keyring service is running. Start the system keyring, then "
        "try again. If you forgot the PIN, the way back in is to delete the app lock's two items from your "
        "system keyring: in a keyring browser they are labelled \"Kelvarin\", and their user attribute "
        "begins "
        "with kelvarin.lock.pin@ or kelvarin.lock.biometric@.");
    LockPad pad;
    pad.answered(UnlockResult::unavailable, 0, false);
    EXPECT_EQ(pad.error(), expected);
    // With false as the last argument the reason passed in is dropped: the expected text has no
    // trace of the bus message.
    pad.failed(QStringLiteral("The secure store could not be used: The name org.freedesktop.secrets was not "
                              "provided by any .service files"),
               false);
    EXPECT_EQ(pad.error(), expected);
    // The same result as the first answer, and only the flag differs. The new text replaces the
    // old one without a digit typed in between.
    pad.answered(UnlockResult::unavailable, 0, true);
    EXPECT_EQ(pad.error(), QStringLiteral("The PIN cannot be checked right now: the system keyring cannot be "
                                          "read. Unlock it, then try again."))
        << "a keyring that runs may be locked";
}

namespace {

class LockScreenTest : public ::testing::Test {
protected:
    // The clock calls back into m_now at each reading, so a test moves time by assigning to that
    // member.
    LockScreenTest()
        : m_clock([this] { return m_now; }) {
        m_lock = std::make_unique<AppLock>(m_secrets, m_biometric);
        await(m_lock->init());
        await(m_lock->enable(QStringLiteral("2468"), false));
        m_lock->lockNow();
        // Built only after lockNow(), so the screen meets a lock that already has the PIN 2468 and
        // is locked.
        m_screen = std::make_unique<LockScreen>(nullptr, *m_lock);
        m_screen->resize(400, 700);
        showActive(m_screen.get());
    }
    // The screen was given a reference to the lock, so it goes while the lock, the stores and the
    // clock still exist.
    ~LockScreenTest() override { m_screen.reset(); }

    QAbstractButton* key(const QString& name) { return findButton(m_screen.get(), name); }
    QString message() { return m_screen->findChild<QLabel*>(QStringLiteral("lockMessage"))->text(); }
    void type(const QString& digits) {
        for (QChar d : digits)
            QTest::mouseClick(key(QString(d)), Qt::LeftButton);
    }
    void submitWrong() {
        type(QStringLiteral("1111"));
        QTest::mouseClick(key(QStringLiteral("Unlock")), Qt::LeftButton);
        // The check is answered later. Both conditions are needed before the next try: the old
        // digits are gone and the digit keys take clicks again. The fifth wrong PIN passes here
        // too, so the keys stay enabled even when a wait has begun. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(waitUntil(
            [&] { return m_screen->pad().digits().isEmpty() && key(QStringLiteral("1"))->isEnabled(); }));
        settle(20);
    }

    // Declared before m_clock, whose callback reads it. The members below follow the same order:
    // what is passed to a constructor stands above it.
    QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    ScopedClock m_clock;
    MemorySecureStore m_store;
    SecureSecretStore m_secrets{m_store};
    UnavailableBiometric m_biometric;
    std::unique_ptr<AppLock> m_lock;
    std::unique_ptr<LockScreen> m_screen;
};

} // namespace

TEST_F(LockScreenTest, KeysTakeTapsOnlyAndTheRightPinOpens) {
    EXPECT_EQ(key(QStringLiteral("Use fingerprint or face")), nullptr)
        << "no biometric check on this desktop";
    QAbstractButton* unlock = key(QStringLiteral("Unlock"));
    ASSERT_NE(unlock, nullptr);
    // The right PIN typed on a keyboard must leave the pad empty; only clicks on the screen's own
    // keys count.
    QTest::keyClicks(m_screen.get(), QStringLiteral("2468"));
    EXPECT_TRUE(m_screen->pad().digits().isEmpty()) << "typed digits are no taps";
    type(QStringLiteral("246"));
    EXPECT_FALSE(unlock->isEnabled());
    type(QStringLiteral("8"));
    EXPECT_TRUE(unlock->isEnabled());
    QTest::mouseClick(unlock, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !m_lock->locked(); }));
    const QAbstractButton* k = key(QStringLiteral("5"));
    EXPECT_EQ(k->size(), QSize(LockScreen::kKeyWidth, LockScreen::kKeyHeight));
}

TEST_F(LockScreenTest, TheWaitCountsDownEverySecondAndEnds) {
    // Four wrong tries cost nothing; the fifth starts the wait.
    for (int i = 0; i < 4; ++i)
        submitWrong();
    EXPECT_EQ(message(), QStringLiteral("Wrong PIN"));
    EXPECT_EQ(m_lock->waitSeconds(), 0);
    submitWrong();
    EXPECT_EQ(message(), QStringLiteral("Too many tries. Wait 31 s."))
        << "the wait replaces Wrong PIN at once";
    type(QStringLiteral("2468"));
    EXPECT_TRUE(m_screen->pad().digits().isEmpty()) << "digit keys do nothing during the wait";
    EXPECT_FALSE(key(QStringLiteral("Unlock"))->isEnabled());
    // Time stands still unless moved here: 31 - 12 = 19 is what the label must reach. The label
    // changes only when the screen looks at the clock again, hence the longer limit on the wait.
    m_now = m_now.addSecs(12);
    EXPECT_TRUE(waitUntil([&] { return message() == QStringLiteral("Too many tries. Wait 19 s."); }, 3000));
    // 12 + 40 = 52 seconds are now past the 31, so the wait is over and not merely shorter.
    m_now = m_now.addSecs(40);
    EXPECT_TRUE(waitUntil([&] { return message().isEmpty(); }, 3000))
        << "the countdown ends by itself, without a key press";
    type(QStringLiteral("2468"));
    EXPECT_TRUE(key(QStringLiteral("Unlock"))->isEnabled());
}

// The keyring's answer is longer than the line the short messages take: it shows whole. A locked
// keyring is asked to be unlocked; where no keyring service runs, the line says so.
TEST_F(LockScreenTest, AKeyringThatCannotBeReadIsSaidInFull) {
    struct Case {
        const char* name;
        bool serviceRuns;
        const char* reason;
    };
    const Case cases[] = {
        {"a locked keyring", true, ": the system keyring cannot be read. Unlock it, then try again."},
        {"no keyring service", false,
         ": no keyring service is running. Start the system keyring, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set here and not in the fixture, because enabling the PIN needs a store that works.
        m_store.setFailure(MemorySecureStore::Failure::reads);
        m_store.setServiceRuns(c.serviceRuns);
        type(QStringLiteral("2468"));
        QTest::mouseClick(key(QStringLiteral("Unlock")), Qt::LeftButton);
        auto* label = m_screen->findChild<QLabel*>(QStringLiteral("lockMessage"));
        const QString said =
            QStringLiteral("The PIN cannot be checked right now") + QString::fromUtf8(c.reason);
        // The reasons of the two cases differ, so text left over from the first cannot end the
        // wait in the second.
        ASSERT_TRUE(waitUntil([&] { return message().startsWith(said); })) << message().toStdString();
        settle(20);
        EXPECT_TRUE(m_lock->locked());
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // smaller label would cut the message off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
}
