// The sync service over the desktop's real keyring (a private gnome-keyring-daemon per test):
// a paired device whose app starts before its keyring answers waits, passing nothing, and
// syncs once the keyring answers.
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

#include <algorithm>
#include <functional>
#include <memory>

namespace kelvarin {
namespace {

using test::await;
using test::spinUntil;

// Runs the service against a keyring daemon on a private bus and an in-process server. The token
// goes through `tokens` and `store` to that daemon, while the pairing settings and the outbox live
// in `db`. Members are destroyed in reverse order, so the token store goes before the store it
// refers to, and the database before its directory.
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
        // -1 stands for a query that gave no row, so it cannot pass for an empty outbox.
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

// The keyring at the start: not there yet (it answers when it comes onto the bus), or locked
// (it reports the token absent; unlocked later, the next tick reads it).
TEST_F(SyncKeyringTest, AKeyringThatAnswersLateResumesSync) {
    struct Case {
        const char* name;
        std::function<bool(test::TestKeyring&)> withhold;
        std::function<bool(test::TestKeyring&)> answer;
        std::chrono::milliseconds tick; // only the keyring's arrival helps when it is long
    };
    // In the first case the comma drops the result of `stop` and reports true. Its one hour tick
    // lies far beyond the 35 second wait below, so a periodic pass cannot be what makes it
    // succeed.
    const Case cases[] = {
        {"no Secret Service yet", [](test::TestKeyring& k) { return k.stop(), true; },
         [](test::TestKeyring& k) { return k.start(); }, std::chrono::hours(1)},
        {"the keyring locked", [](test::TestKeyring& k) { return k.lock(); },
         [](test::TestKeyring& k) { return k.unlock(); }, std::chrono::milliseconds(200)},
    };
    int code = 0;
    // The cases share one keyring and one database. The first ends with the daemon started again,
    // which the second then needs in order to lock it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pairing = QStringLiteral("CODE%1").arg(++code);
        {
            // This service exists to leave a token and pairing settings behind. It is drained
            // before the scope ends, so the next one starts from storage alone, as after a
            // restart.
            SyncService first(repo, tokens, nullptr, nullptr, &lifecycle);
            server.addPairingCode(pairing, server.addUser(QStringLiteral("Ada")));
            await(first.pair(server.url().toString(), pairing, QStringLiteral("Laptop")));
            ASSERT_EQ(first.state(), SyncState::idle);
            first.dispose();
            ASSERT_TRUE(spinUntil([&] { return !first.busy(); }));
        }
        ASSERT_TRUE(c.withhold(*keyring));

        SyncService service(repo, tokens, nullptr, nullptr, &lifecycle);
        service.setIntervals(c.tick, std::chrono::milliseconds(50));
        KeyringWatch watch;
        // Connected before `init`, so a keyring that appears during the start is noticed too.
        QObject::connect(&watch, &KeyringWatch::appeared, &service, &SyncService::keyringAppeared);
        await(service.init());
        EXPECT_TRUE(service.keyringUnreadable());
        EXPECT_EQ(service.state(), SyncState::unpaired);
        await(repo.addTask(QStringLiteral("Written before the keyring answered")));
        const int before = syncRequests();
        await(service.syncNow());
        // Waits two ticks but at most 500 ms: a 200 ms tick gives 400 ms, an hour gives 500 ms.
        test::spinFor(int(std::min<qint64>(c.tick.count() * 2, 500)));
        EXPECT_EQ(syncRequests(), before);
        EXPECT_TRUE(service.keyringUnreadable());
        EXPECT_GT(outbox(), 0);

        ASSERT_TRUE(c.answer(*keyring));
        EXPECT_TRUE(spinUntil(
            [&] {
                // A new request shows that a pass began; the other conditions show that it ended
                // and that the count of waiting rows caught up.
                return syncRequests() > before && service.state() == SyncState::idle && !service.busy() &&
                       service.pending() == 0;
            },
            35000));
        EXPECT_EQ(outbox(), 0);
        EXPECT_FALSE(service.keyringUnreadable());
        service.dispose();
        // The next iteration takes the keyring away again, so work still under way must end first.
        ASSERT_TRUE(spinUntil([&] { return !service.busy(); }));
    }
}

} // namespace
} // namespace kelvarin
