#include "security/secret_store.h"
#include "sync/secure_token_store.h"

#include "platform/platform_fixture.h"
#include "platform/private_bus.h"
#include "security/test_keyring.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace kelvarin {
namespace {

using test::await;

// Both wrappers behave alike over one store: read, write, delete of one key.
struct Wrapper {
    const char* name;
    QString key;
    std::function<QFuture<std::optional<QString>>(SecureStore&)> read;
    std::function<QFuture<void>(SecureStore&, const QString&)> write;
    std::function<QFuture<void>(SecureStore&)> remove;
};

QList<Wrapper> wrappers() {
    const QString pin = QString::fromLatin1(SecureSecretStore::pinKey);
    return {
        {"token", QStringLiteral("kelvarin.sync.token"),
         [](SecureStore& s) { return SecureTokenStore(s).read(); },
         [](SecureStore& s, const QString& v) { return SecureTokenStore(s).write(v); },
         [](SecureStore& s) { return SecureTokenStore(s).clear(); }},
        {"secret", pin, [pin](SecureStore& s) { return SecureSecretStore(s).read(pin); },
         [pin](SecureStore& s, const QString& v) { return SecureSecretStore(s).write(pin, v); },
         [pin](SecureStore& s) { return SecureSecretStore(s).remove(pin); }},
    };
}

TEST(SecureStores, ReadWriteAndDeleteOneKey) {
    for (const auto& w : wrappers()) {
        SCOPED_TRACE(w.name);
        MemorySecureStore store;
        EXPECT_EQ(await(w.read(store)), std::nullopt) << "never written";
        await(w.remove(store)); // absent is no error
        await(w.write(store, QStringLiteral("first")));
        await(w.write(store, QStringLiteral("second")));
        EXPECT_EQ(await(w.read(store)), QStringLiteral("second"));
        EXPECT_EQ(store.values().keys(), QList<QString>{w.key});
        await(w.remove(store));
        EXPECT_EQ(await(w.read(store)), std::nullopt);
    }
}

TEST(SecureStores, AFailingStoreReadsAsEmptyAndFailsWrites) {
    for (const auto& w : wrappers()) {
        SCOPED_TRACE(w.name);
        MemorySecureStore store;
        store.values()[w.key] = QStringLiteral("kept");
        store.setFailure(MemorySecureStore::Failure::all);
        EXPECT_EQ(await(w.read(store)), std::nullopt);
        EXPECT_THROW(await(w.write(store, QStringLiteral("x"))), SecureStoreException);
        EXPECT_THROW(await(w.remove(store)), SecureStoreException);
        EXPECT_EQ(store.values().value(w.key), QStringLiteral("kept"));
    }
}

TEST(SecureStores, CheckedReadKeepsAbsentApartFromFailed) {
    MemorySecureStore store;
    SecureSecretStore secrets(store);
    const QString key = QString::fromLatin1(SecureSecretStore::pinKey);
    EXPECT_EQ(await(secrets.readChecked(key)), std::nullopt);
    store.setFailure(MemorySecureStore::Failure::reads);
    EXPECT_THROW(await(secrets.readChecked(key)), SecureStoreException);
    await(secrets.write(key, QStringLiteral("v")));
    EXPECT_EQ(await(secrets.read(key)), std::nullopt);
}

// A keyring that is locked and cannot ask for its password reports its keys absent.
class LockableStore final : public SecureStore {
public:
    bool isLocked = false;
    bool hidesWhileLocked = true;
    MemorySecureStore inner;

    QFuture<std::optional<QString>> read(const QString& key) override {
        return isLocked && hidesWhileLocked ? QtFuture::makeReadyFuture(std::optional<QString>())
                                            : inner.read(key);
    }
    QFuture<void> write(const QString& key, const QString& value) override { return inner.write(key, value); }
    QFuture<void> remove(const QString& key) override { return inner.remove(key); }
    QFuture<bool> locked() override { return QtFuture::makeReadyFuture(isLocked); }
};

// The sync service must not take a keyring it cannot read yet for a device without a pairing.
TEST(SecureStores, TheTokensCheckedReadTellsAbsentFromNotReadableYet) {
    const QString key = QString::fromLatin1(SecureTokenStore::tokenKey);
    struct Case {
        const char* name;
        bool stored;
        bool locked;
        bool hides;
        bool failing;
        std::optional<QString> expected; // none with `throws`
        bool throws;
    };
    const Case cases[] = {
        {"absent", false, false, true, false, std::nullopt, false},
        {"present", true, false, true, false, QStringLiteral("tok"), false},
        {"a failing store", true, false, true, true, std::nullopt, true},
        {"locked, reported absent", true, true, true, false, std::nullopt, true},
        {"locked, but it reads", true, true, false, false, QStringLiteral("tok"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockableStore store;
        if (c.stored)
            store.inner.values()[key] = QStringLiteral("tok");
        store.isLocked = c.locked;
        store.hidesWhileLocked = c.hides;
        if (c.failing)
            store.inner.setFailure(MemorySecureStore::Failure::reads);
        SecureTokenStore tokens(store);
        if (c.throws) {
            EXPECT_THROW(await(tokens.readChecked()), SecureStoreException);
        } else {
            EXPECT_EQ(await(tokens.readChecked()), c.expected);
        }
        EXPECT_EQ(await(tokens.read()), c.throws ? std::nullopt : c.expected) << "the plain read never fails";
    }
}

TEST(DatabaseSecrets, EachDatabaseKeepsItsOwnTokenAndLock) {
    MemorySecureStore keyring;
    DatabaseSecureStore first(keyring, QStringLiteral("0a1b"), true);
    DatabaseSecureStore second(keyring, QStringLiteral("9f8e"), false);
    SecureTokenStore firstTokens(first), secondTokens(second);
    const QString pin = QString::fromLatin1(SecureSecretStore::pinKey);
    await(firstTokens.write(QStringLiteral("account A")));
    await(secondTokens.write(QStringLiteral("account B")));
    await(SecureSecretStore(first).write(pin, QStringLiteral("v1:record")));
    EXPECT_EQ(await(firstTokens.read()), QStringLiteral("account A"));
    EXPECT_EQ(await(secondTokens.read()), QStringLiteral("account B"));
    EXPECT_EQ(await(SecureSecretStore(second).readChecked(pin)), std::nullopt);
    EXPECT_EQ(keyring.values().value(QStringLiteral("kelvarin.sync.token@0a1b")),
              QStringLiteral("account A"));
    await(secondTokens.clear());
    EXPECT_EQ(await(firstTokens.read()), QStringLiteral("account A"));
    EXPECT_THROW(DatabaseSecureStore(keyring, QString(), true), SecureStoreException);
}

TEST(DatabaseSecrets, TheDefaultDatabaseTakesOverAnEarlierVersionsSecretOnce) {
    const QString token = QString::fromLatin1(SecureTokenStore::tokenKey);
    const QString keyed = DatabaseSecureStore::keyFor(token, QStringLiteral("0a1b"));
    MemorySecureStore keyring;
    keyring.values()[token] = QStringLiteral("old token");

    // Another database never sees it.
    DatabaseSecureStore other(keyring, QStringLiteral("9f8e"), false);
    EXPECT_EQ(await(SecureTokenStore(other).read()), std::nullopt);
    EXPECT_TRUE(keyring.values().contains(token));

    // A move that cannot be written leaves it in place for the next start.
    DatabaseSecureStore standard(keyring, QStringLiteral("0a1b"), true);
    keyring.setFailure(MemorySecureStore::Failure::writes);
    EXPECT_EQ(await(SecureTokenStore(standard).read()), QStringLiteral("old token"));
    EXPECT_EQ(keyring.values().keys(), QList<QString>{token});

    keyring.setFailure(MemorySecureStore::Failure::none);
    EXPECT_EQ(await(SecureTokenStore(standard).read()), QStringLiteral("old token"));
    EXPECT_EQ(keyring.values().keys(), QList<QString>{keyed});
    await(SecureTokenStore(standard).write(QStringLiteral("new token")));
    EXPECT_EQ(await(SecureTokenStore(standard).read()), QStringLiteral("new token"));

    // Cleared, it stays cleared: no bare key comes back from an earlier version.
    keyring.values()[token] = QStringLiteral("stale");
    await(SecureTokenStore(standard).clear());
    EXPECT_TRUE(keyring.values().isEmpty());
    EXPECT_EQ(await(SecureTokenStore(standard).read()), std::nullopt);
}

// A keyring whose answers the test gives by hand, as a prompt nobody answers or a hung daemon.
class HeldKeyring final : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString& key) override {
        calls.append(key);
        reads.append(std::make_shared<QPromise<std::optional<QString>>>());
        reads.last()->start();
        return reads.last()->future();
    }
    QFuture<void> write(const QString& key, const QString&) override { return held(key); }
    QFuture<void> remove(const QString& key) override { return held(key); }
    QFuture<void> held(const QString& key) {
        calls.append(key);
        writes.append(std::make_shared<QPromise<void>>());
        writes.last()->start();
        return writes.last()->future();
    }
    QStringList calls;
    QList<std::shared_ptr<QPromise<std::optional<QString>>>> reads;
    QList<std::shared_ptr<QPromise<void>>> writes;
};

TEST(SecureStores, AKeyringThatDoesNotAnswerCostsOneWaitAndReadsAsEmpty) {
    auto owned = std::make_unique<HeldKeyring>();
    HeldKeyring& keyring = *owned;
    TimedSecureStore store(std::move(owned), std::chrono::milliseconds(50));
    const QString pin = QString::fromLatin1(SecureSecretStore::pinKey);

    // Answered in time: the answer passes through, a failure too.
    QFuture<std::optional<QString>> answered = store.read(QStringLiteral("a"));
    keyring.reads.last()->addResult(QStringLiteral("value"));
    keyring.reads.last()->finish();
    EXPECT_EQ(await(answered), QStringLiteral("value"));
    QFuture<void> refused = store.write(QStringLiteral("b"), QStringLiteral("x"));
    keyring.writes.last()->setException(
        std::make_exception_ptr(SecureStoreException(QStringLiteral("locked"))));
    keyring.writes.last()->finish();
    EXPECT_THROW(await(refused), SecureStoreException);

    // A write waits for the keyring however long it takes (its prompt for a new password).
    QFuture<void> slow = store.write(QStringLiteral("b"), QStringLiteral("y"));
    test::spinFor(120);
    EXPECT_FALSE(slow.isFinished());
    keyring.writes.last()->finish();
    await(slow);

    // Unanswered: the read counts as absent once the wait is over, and what follows fails at
    // once without asking the keyring again.
    EXPECT_EQ(await(SecureTokenStore(store).read()), std::nullopt);
    const qsizetype asked = keyring.calls.size();
    EXPECT_EQ(await(SecureSecretStore(store).read(pin)), std::nullopt);
    EXPECT_THROW(await(store.write(pin, QStringLiteral("v1:x"))), SecureStoreException);
    EXPECT_THROW(await(store.remove(pin)), SecureStoreException);
    EXPECT_EQ(keyring.calls.size(), asked);

    // Its late answer is dropped, and the keyring is asked again.
    keyring.reads.last()->addResult(QStringLiteral("late"));
    keyring.reads.last()->finish();
    test::spinFor(10);
    QFuture<std::optional<QString>> again = SecureSecretStore(store).read(pin);
    ASSERT_EQ(keyring.calls.size(), asked + 1);
    keyring.reads.last()->addResult(QStringLiteral("v1:y"));
    keyring.reads.last()->finish();
    EXPECT_EQ(await(again), QStringLiteral("v1:y"));
}

// The real keyring, only where a private one was started for the test (see
// scripts/with-test-session.sh, which make test uses): a developer's own keyring is never touched.
TEST(SecureStores, KeychainRoundTrip) {
    if (qEnvironmentVariable("KELVARIN_TEST_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "no private test keyring";
    KeychainSecureStore keychain;
    SecureTokenStore tokens(keychain);
    SecureSecretStore secrets(keychain);
    const QString fails = QString::fromLatin1(SecureSecretStore::failsKey);
    await(tokens.clear());
    EXPECT_EQ(await(tokens.read()), std::nullopt);
    EXPECT_EQ(await(keychain.read(QString::fromLatin1(SecureTokenStore::tokenKey))), std::nullopt)
        << "absent is not a failure";
    await(tokens.write(QStringLiteral("tok-1")));
    await(tokens.write(QStringLiteral("tok-\u00e9-2")));
    EXPECT_EQ(await(tokens.read()), QStringLiteral("tok-\u00e9-2"));
    await(secrets.write(fails, QStringLiteral("3")));
    EXPECT_EQ(await(secrets.readChecked(fails)), QStringLiteral("3"));
    EXPECT_EQ(await(tokens.read()), QStringLiteral("tok-\u00e9-2")) << "keys are kept apart";
    await(tokens.clear());
    await(secrets.remove(fails));
    await(secrets.remove(fails));
    EXPECT_EQ(await(tokens.read()), std::nullopt);
    EXPECT_EQ(await(secrets.readChecked(fails)), std::nullopt);
}

// The keyring daemon restarts under the running app (a crash, a session service restarted):
// the secrets are still there, and the app reads and writes them again without a restart of
// its own.
TEST(SecureStores, TheKeychainFindsTheKeyringAgainAfterItsDaemonRestarted) {
    if (qEnvironmentVariable("KELVARIN_TEST_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs gnome-keyring-daemon (scripts/with-test-session.sh)";
    // The keyring's client binds to the first session bus it meets, once per process: only a
    // process that runs this test alone (as ctest does) can point it at the test's own bus.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "run this test alone (--gtest_filter), as ctest does";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QByteArray sessionBefore = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("DBUS_SESSION_BUS_ADDRESS", value); }
    } restore{sessionBefore};

    test::TestKeyring keyring(bus);
    ASSERT_TRUE(keyring.start());
    KeychainSecureStore keychain;
    const QString pin = QString::fromLatin1(SecureSecretStore::pinKey);
    await(keychain.write(pin, QStringLiteral("v1:1:c2FsdA==:ZGlnZXN0")));
    ASSERT_EQ(await(keychain.read(pin)), QStringLiteral("v1:1:c2FsdA==:ZGlnZXN0"));

    keyring.stop();
    ASSERT_TRUE(keyring.start());
    EXPECT_EQ(await(keychain.read(pin)), QStringLiteral("v1:1:c2FsdA==:ZGlnZXN0"));
    // Asked while it was away, too.
    keyring.stop();
    EXPECT_THROW(await(keychain.read(pin)), SecureStoreException) << "no keyring runs";
    ASSERT_TRUE(keyring.start());
    EXPECT_EQ(await(keychain.read(pin)), QStringLiteral("v1:1:c2FsdA==:ZGlnZXN0"));
    await(keychain.write(pin, QStringLiteral("v1:1:c2FsdA==:c2Vjb25k")));
    EXPECT_EQ(await(keychain.read(pin)), QStringLiteral("v1:1:c2FsdA==:c2Vjb25k"));
    await(keychain.remove(pin));
    EXPECT_EQ(await(keychain.read(pin)), std::nullopt);
}

} // namespace
} // namespace kelvarin
