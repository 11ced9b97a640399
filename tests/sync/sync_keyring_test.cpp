// The sync service over the desktop's real keyring (a private gnome-keyring-daemon per test):
// a paired device whose app starts before its Secret Service waits, passing nothing, and syncs
// once the service comes.
#include "sync/sync_service.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "platform/app_lifecycle.h"
#include "platform/keyring_watch.h"
#include "platform/secure_store.h"
#include "sync/secure_token_store.h"

#include "platform/platform_fixture.h"
#include "security/test_keyring.h"
#include "test_sync_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kelvarin {
namespace {

using test::await;
using test::spinUntil;

class SyncKeyringTest : public ::testing::Test {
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

    qint64 outbox() {
        return await(db.run([](Connection& c) {
            auto q = c.select(QStringLiteral("SELECT COUNT(*) FROM outbox"));
            return q.step() ? q.int64(0) : qint64(-1);
        }));
    }
    int syncRequests() {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.target == QStringLiteral("/v1/sync");
        return n;
    }

    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("kelvarin.sqlite"))};
    Repo repo{db};
    test::TestSyncServer server;
    test::PrivateBus bus;
    std::unique_ptr<test::SessionBusOf> session;
    std::unique_ptr<test::TestKeyring> keyring;
    // As the app keeps it.
    TimedSecureStore store{std::make_unique<KeychainSecureStore>()};
    SecureTokenStore tokens{store};
    AppLifecycle lifecycle;
};

TEST_F(SyncKeyringTest, ASecretServiceThatComesLateResumesSync) {
    {
        SyncService first(repo, tokens, nullptr, nullptr, &lifecycle);
        server.addPairingCode(QStringLiteral("CODE1"), server.addUser(QStringLiteral("Ada")));
        await(first.pair(server.url().toString(), QStringLiteral("CODE1"), QStringLiteral("Laptop")));
        ASSERT_EQ(first.state(), SyncState::idle);
        first.dispose();
        ASSERT_TRUE(spinUntil([&] { return !first.busy(); }));
    }
    keyring->stop();

    // Only the Secret Service's arrival can have the token read again here.
    SyncService service(repo, tokens, nullptr, nullptr, &lifecycle);
    service.setIntervals(std::chrono::hours(1), std::chrono::milliseconds(50));
    KeyringWatch watch;
    QObject::connect(&watch, &KeyringWatch::appeared, &service, &SyncService::keyringAppeared);
    await(service.init());
    EXPECT_TRUE(service.keyringUnreadable());
    EXPECT_EQ(service.state(), SyncState::unpaired);
    await(repo.addTask(QStringLiteral("Written before the keyring came")));
    const int before = syncRequests();
    await(service.syncNow());
    EXPECT_EQ(syncRequests(), before);
    EXPECT_GT(outbox(), 0);

    ASSERT_TRUE(keyring->start());
    EXPECT_TRUE(spinUntil(
        [&] {
            return syncRequests() > before && service.state() == SyncState::idle && !service.busy() &&
                   service.pending() == 0;
        },
        35000));
    EXPECT_EQ(outbox(), 0);
    EXPECT_FALSE(service.keyringUnreadable());
}

} // namespace
} // namespace kelvarin
