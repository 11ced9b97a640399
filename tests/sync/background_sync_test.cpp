/*
 * Runs the background sync, the task that wraps it and the foreground heartbeat against an
 * in-process server, a test database and a clock the tests control. The heartbeat is a setting
 * holding the time of the last beat in milliseconds, or "0" while the app is hidden; a background
 * run reads it to decide whether the open app already does the syncing. Each run is judged by its
 * outcome, by the requests that reached the server and by the time it leaves in the settings,
 * which only a successful run writes.
 */
#include "sync/background_sync.h"

#include "data/repository/settings.h"
#include "platform/secure_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include "platform/fake_toast_backend.h"
#include "platform/platform_fixture.h"
#include "test_sync_server.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

using test::await;
using test::spinUntil;
using test::TestSyncServer;

// Members are built in the order they are declared, and later ones use earlier ones: `user` needs
// `server`, `tokens` reaches `store` through `secrets`, and `clock` needs `now`. Keep that order
// when adding members. The clock stands still, so times can be compared to the exact millisecond.
class BackgroundSyncTest : public test::PlatformRepoTest {
protected:
    // Paired as the sync service leaves a device: address, token, recording on.
    void pairDirectly() {
        setSetting(QString(settings::keys::syncUrl), server.url().toString());
        await(tokens.write(server.addDevice(user)));
        // The engine gets a transport of its own instead of the server's address, so switching
        // recording on adds nothing to the requests the tests count.
        MemoryTransport none;
        SyncEngine engine(*m_db, none);
        await(engine.enable());
    }
    BackgroundSyncOutcome run() { return await(runBackgroundSync(*m_repo, tokens)); }
    int syncRequests() {
        // Counts from the server's start, so callers compare the number before and after a run.
        // The match is on the whole raw target; a query string would keep a request from counting.
        int n = 0;
        for (const auto& r : server.requests())
            n += r.target == QStringLiteral("/v1/sync");
        return n;
    }
    std::optional<QString> lastBackground() { return setting(QString(settings::keys::syncBackgroundLast)); }

    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
    MemorySecureStore store;
    // The database's own keys, as the background task finds them.
    DatabaseSecureStore secrets{store, await(m_db->metaGet(QStringLiteral("device"))), false};
    SecureTokenStore tokens{secrets};
    QDateTime now = test::local(2026, 12, 15, 9, 30);
    ScopedClock clock{now};
};

TEST_F(BackgroundSyncTest, SkipsWhileTheHeartbeatIsFresh) {
    pairDirectly();
    const qint64 ms = now.toMSecsSinceEpoch();
    struct Case {
        const char* name;
        std::optional<QString> beat;
        BackgroundSyncOutcome expected;
    };
    // The limit is 120 s and exclusive: a beat 119999 ms old still skips the run, one 120000 ms
    // old lets it sync. A beat ahead of the clock counts as fresh, while "0", text that is no
    // number and a missing setting all count as no beat.
    const QList<Case> cases = {
        {"beat 100 s ago", QString::number(ms - 100000), BackgroundSyncOutcome::skippedAppOpen},
        {"beat just under 120 s ago", QString::number(ms - 119999), BackgroundSyncOutcome::skippedAppOpen},
        {"beat ahead of the clock", QString::number(ms + 5000), BackgroundSyncOutcome::skippedAppOpen},
        {"beat 130 s ago", QString::number(ms - 130000), BackgroundSyncOutcome::synced},
        {"beat exactly 120 s ago", QString::number(ms - 120000), BackgroundSyncOutcome::synced},
        {"app hidden", QStringLiteral("0"), BackgroundSyncOutcome::synced},
        {"unreadable", QStringLiteral("soon"), BackgroundSyncOutcome::synced},
        {"never beat", std::nullopt, BackgroundSyncOutcome::synced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database. Without this, "never beat" would find the beat of the case
        // before it, and a skipped run could show the time of an earlier sync.
        exec(QStringLiteral(
            "DELETE FROM settings WHERE key IN ('app.foreground.at', 'sync.background.last')"));
        if (c.beat)
            setSetting(QString(settings::keys::appForegroundAt), *c.beat);
        const int before = syncRequests();
        EXPECT_EQ(run(), c.expected);
        const bool ran = c.expected == BackgroundSyncOutcome::synced;
        EXPECT_EQ(syncRequests() > before, ran);
        EXPECT_EQ(lastBackground(), ran ? std::optional(QString::number(ms)) : std::nullopt);
    }
}

TEST_F(BackgroundSyncTest, OutcomeFollowsTheDeviceState) {
    // Nothing is paired yet: the fixture alone stores neither address nor token.
    EXPECT_EQ(run(), BackgroundSyncOutcome::notPaired);
    EXPECT_EQ(lastBackground(), std::nullopt);

    pairDirectly();
    setSetting(QString(settings::keys::syncBackground), QStringLiteral("0"));
    EXPECT_EQ(run(), BackgroundSyncOutcome::switchedOff);
    setSetting(QString(settings::keys::syncBackground), QStringLiteral("1"));

    TestSyncServer::Fault down;
    down.pathPrefix = QStringLiteral("/v1/sync");
    down.status = 502;
    // `times` stays at 1, so the fault answers a single request with 502. A second try within the
    // same run would be handled normally and turn the outcome into `synced`.
    server.addFault(down);
    EXPECT_EQ(run(), BackgroundSyncOutcome::failed);
    EXPECT_EQ(lastBackground(), std::nullopt);

    // A sign-out found during a pass fails it and is remembered for the next run.
    server.revokeToken(await(tokens.read()).value_or(QString()));
    EXPECT_EQ(run(), BackgroundSyncOutcome::failed);
    EXPECT_EQ(run(), BackgroundSyncOutcome::signedOut);
    EXPECT_EQ(lastBackground(), std::nullopt);
}

TEST_F(BackgroundSyncTest, TaskWorksOnItsOwnConnectionAndAlwaysReportsSuccess) {
    pairDirectly();
    // Added after recording was switched on, so the new task is a local change waiting to be sent.
    const QString task = await(m_repo->addTask(QStringLiteral("Sent from the background")));
    test::FakeToastBackend toasts;
    BackgroundSyncEnvironment env;
    env.databasePath = m_db->path();
    env.attachmentsFolder = m_dir.filePath(QStringLiteral("attachments"));
    // The task gets the bare store, not the fixture's `secrets`, and has to find the token in it
    // through the database at `databasePath`.
    env.secureStore = &store;
    env.toasts = &toasts;
    env.shortcutStep = [] { return QtFuture::makeReadyFuture(true); };
    EXPECT_TRUE(await(backgroundSyncTask(env)));

    // The app's connection sees what the task's own connection did.
    EXPECT_EQ(lastBackground(), QString::number(now.toMSecsSinceEpoch()));
    EXPECT_NE(await(m_db->metaGet(QStringLiteral("cursor"))), QStringLiteral("0"));
    bool sent = false;
    // A change names its record in "r" and its column in "c"; the title's change under this task's
    // id proves that the new task itself was uploaded.
    for (const auto& e : server.log(user))
        sent |= e.change["r"] == task.toStdString() && e.change["c"] == "title";
    EXPECT_TRUE(sent);
    EXPECT_EQ(toasts.initializations, 1);
    EXPECT_GE(toasts.cancels, 1); // the reminders were scheduled again

    // A task that cannot even start its services still reports success.
    toasts.failInit = true;
    EXPECT_TRUE(await(backgroundSyncTask(env)));
}

TEST_F(BackgroundSyncTest, HeartbeatWhileShownAndZeroWhenHidden) {
    QDateTime moment = now;
    // Takes over from the fixture's fixed clock and reads `moment` afresh on each call, so moving
    // `moment` moves the time for the code under test.
    ScopedClock moving([&] { return moment; });
    const auto beat = [&] { return setting(QString(settings::keys::appForegroundAt)); };
    const auto msText = [&] { return QString::number(moment.toMSecsSinceEpoch()); };

    AppLifecycle lifecycle;
    // The beat interval runs in real time, the stamps come from the test's clock: a beat is due
    // every 50 ms, but its value changes only when `moment` does.
    ForegroundMark mark(*m_repo, &lifecycle, std::chrono::milliseconds(50));
    mark.start();
    EXPECT_TRUE(spinUntil([&] { return beat() == msText(); }));
    EXPECT_TRUE(mark.beating());
    EXPECT_TRUE(await(ForegroundMark::isActive(*m_repo)));

    moment = moment.addSecs(45);
    EXPECT_TRUE(spinUntil([&] { return beat() == msText(); }));

    lifecycle.moveTo(AppLifecycleState::hidden);
    // Beating stops within the state change itself, whereas the "0" may reach the database later,
    // hence the wait that follows.
    EXPECT_FALSE(mark.beating());
    EXPECT_TRUE(spinUntil([&] { return beat() == QStringLiteral("0"); }));
    EXPECT_FALSE(await(ForegroundMark::isActive(*m_repo)));

    moment = moment.addSecs(600);
    lifecycle.moveTo(AppLifecycleState::resumed);
    EXPECT_TRUE(mark.beating());
    EXPECT_TRUE(spinUntil([&] { return beat() == msText(); }));

    // Started while the app is away: no beat until it is shown.
    AppLifecycle away;
    away.moveTo(AppLifecycleState::hidden);
    setSetting(QString(settings::keys::appForegroundAt), QStringLiteral("0"));
    ForegroundMark later(*m_repo, &away);
    later.start();
    // Only the object's own state can show this: `mark` is still beating and writes to the same
    // setting.
    EXPECT_FALSE(later.beating());
}

// A start holds the beats until its first frame: they write nothing meanwhile, and the
// last one is written once released.
TEST_F(BackgroundSyncTest, HeldBeatsWriteOnlyTheLastOneOnceReleased) {
    QDateTime moment = now;
    ScopedClock moving([&] { return moment; });
    const auto beat = [&] { return setting(QString(settings::keys::appForegroundAt)); };
    // A value no beat would write here, so any write that slips through the hold shows up.
    setSetting(QString(settings::keys::appForegroundAt), QStringLiteral("5"));

    AppLifecycle lifecycle;
    ForegroundMark mark(*m_repo, &lifecycle);
    // Must come before `start`, whose first beat would otherwise replace the "5".
    mark.holdWrites();
    mark.start();
    moment = moment.addSecs(30);
    // Two more beats fall due during the hold: "0" for hidden, then the time of the return,
    // 9:30:30. Only the second may survive; a leftover "0" would mark a visible app as hidden.
    lifecycle.moveTo(AppLifecycleState::hidden);
    lifecycle.moveTo(AppLifecycleState::resumed);
    EXPECT_TRUE(mark.beating());
    EXPECT_EQ(beat(), QStringLiteral("5"));

    mark.releaseWrites();
    EXPECT_EQ(beat(), QString::number(moment.toMSecsSinceEpoch()));
    lifecycle.moveTo(AppLifecycleState::hidden);
    // The release lasts: later beats are written as they come, with no further call.
    EXPECT_EQ(beat(), QStringLiteral("0"));
}

} // namespace
} // namespace kelvarin
