#include "security/secret_store.h"
#include "sync/secure_token_store.h"

#include "platform/platform_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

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

// The real keyring, only where a private one was started for the test (see
// scripts/with-test-keyring.sh): a developer's own keyring is never touched.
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

} // namespace
} // namespace kelvarin
