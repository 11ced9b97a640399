// The app lock over the desktop's real keyring (a private gnome-keyring-daemon per test):
// a keyring that is locked, gone, or reads but refuses new values never opens the app nor
// lets a wrong PIN go uncounted.
#include "security/app_lock.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/secure_store.h"
#include "security/device_biometric.h"
#include "platform/platform_fixture.h"
#include "security/test_keyring.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kelvarin {
namespace {

using test::await;

class AppLockKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!test::TestKeyring::usable(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        session = std::make_unique<test::SessionBusOf>(bus);
        keyring = std::make_unique<test::TestKeyring>(bus);
        ASSERT_TRUE(keyring->start());
    }

    // A lock as start-up makes it, over the keyring and the database's mark.
    std::unique_ptr<AppLock> startLock() {
        auto lock = std::make_unique<AppLock>(secrets, biometric);
        lock->setMark(settingsLockMark(repo));
        await(lock->init());
        return lock;
    }

    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    test::PrivateBus bus;
    std::unique_ptr<test::SessionBusOf> session;
    std::unique_ptr<test::TestKeyring> keyring;
    KeychainSecureStore keychain;
    SecureSecretStore secrets{keychain};
    UnavailableBiometric biometric;
};

// Four wrong PINs, then the keyring stops taking values: the fifth try cannot be counted, so
// it is not made, and the right PIN is not looked at either. A start reads the four.
TEST_F(AppLockKeyringTest, AKeyringThatRefusesWritesChecksNoPin) {
    auto lock = startLock();
    await(lock->enable(QStringLiteral("1234"), false));
    lock->lockNow();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::wrong);
    ASSERT_TRUE(keyring->refuseWrites());

    EXPECT_EQ(await(lock->unlock(QStringLiteral("0000"))), UnlockResult::unavailable);
    EXPECT_EQ(await(lock->unlock(QStringLiteral("1234"))), UnlockResult::unavailable);
    EXPECT_THROW(await(lock->disable(QStringLiteral("1234"))), SecureStoreException);
    EXPECT_EQ(lock->fails(), 4);
    EXPECT_EQ(lock->waitSeconds(), 0);
    EXPECT_TRUE(lock->locked());

    auto restarted = startLock();
    EXPECT_TRUE(restarted->locked());
    EXPECT_EQ(restarted->fails(), 4) << "every try that was made is in the keyring";
}

// Deleting everything keeps the lock's mark (the PIN stays in the keyring): a start with the
// keyring locked, or with no keyring at all, stays shut.
TEST_F(AppLockKeyringTest, AfterDeletingEverythingAStartWithoutTheKeyringStaysLocked) {
    auto lock = startLock();
    await(lock->enable(QStringLiteral("1234"), false));
    lock.reset();
    await(repo.deleteEverything());

    ASSERT_TRUE(keyring->lock());
    EXPECT_TRUE(startLock()->locked()) << "a locked keyring";
    keyring->stop();
    EXPECT_TRUE(startLock()->locked()) << "no Secret Service";
}

} // namespace
} // namespace kelvarin
