// Start-up of a paired device: the sync service picks the pairing up, follows the outbox
// and syncs at once, and the heartbeat marks the app as open.
#include "startup_fixture.h"

#include "app_sync.h"
#include "data/repository/settings.h"
#include "sync/background_sync.h"
#include "sync/secure_token_store.h"
#include "sync/sync_engine.h"
#include "sync/sync_service.h"
#include "sync/transport.h"
#include "ui/state/catalog.h"

#include "test_sync_server.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;
using test::waitUntil;
using StartUpTest = test::StartUpTest;

TEST_F(StartUpTest, APairedDeviceSyncsAtStartAndTheHeartbeatRuns) {
    test::TestSyncServer server;
    const QString user = server.addUser(QStringLiteral("Ada"));
    secrets.insert(keyringKey(SecureTokenStore::tokenKey), server.addDevice(user));
    QString task;
    seed([&](Repo& repo) {
        await(repo.setSetting(QString(settings::keys::syncUrl), server.url().toString()));
        await(repo.setSetting(QString(settings::keys::syncUser), QStringLiteral("Ada")));
        MemoryTransport none;
        SyncEngine engine(repo.db, none);
        await(engine.enable());
        task = await(repo.addTask(QStringLiteral("Written before the start")));
    });
    startAndShow();

    SyncService* sync = app->catalog->sync;
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->userName(), QStringLiteral("Ada"));
    EXPECT_TRUE(sync->backgroundRunning());
    ASSERT_TRUE(waitUntil([&] { return sync->state() == SyncState::idle && sync->lastSync().has_value(); }));
    // The count taken when the service started may arrive after the pass; the follow-up
    // pass it starts brings the count back.
    EXPECT_TRUE(waitUntil([&] { return sync->pending() == 0 && sync->state() == SyncState::idle; }));
    bool sent = false;
    for (const auto& e : server.log(user))
        sent |= e.change["r"] == task.toStdString();
    EXPECT_TRUE(sent);
    // The user id was learnt from the server during the pass.
    EXPECT_EQ(app->repo->me, user);

    const std::optional<QString> beat =
        await(app->repo->getSetting(QString(settings::keys::appForegroundAt)));
    ASSERT_TRUE(beat.has_value());
    EXPECT_NE(*beat, QStringLiteral("0"));
    EXPECT_TRUE(app->sync->heartbeat->beating());

    // The service lives as long as the app: wait for its last pass before the app goes.
    app->sync->service->dispose();
    EXPECT_TRUE(waitUntil([&] { return !app->sync->service->busy(); }));
}

} // namespace
} // namespace kelvarin
