// The sync service end to end against the in-process test server: pairing, passes on
// request, on the timers and on resume, sign-out, failures and recovery, unpairing and
// the reset from the server.
#include "core/sync_transport_exception.h"
#include "sync/sync_service.h"

#include "data/repository/settings.h"
#include "platform/attachment_store.h"
#include "platform/notification_service.h"
#include "platform/secure_store.h"
#include "sync/blob_sync.h"
#include "sync/secure_token_store.h"
#include "sync/share_notifier.h"
#include "sync/sync_engine.h"

#include "platform/fake_toast_backend.h"
#include "platform/platform_fixture.h"
#include "test_sync_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <memory>

namespace kelvarin {
namespace {

using test::await;
using test::spinUntil;
using test::TestSyncServer;

// Expected both when the sync request itself is refused and when the blob store refuses the token.
const QString kSignedOut = QStringLiteral("This device was signed out by the server");

// One installation of the app: its own database, secure store, lifecycle and service.
struct Device {
    // The database file lies in the device's own temporary directory, so two devices share nothing
    // but the server. The service is left unstarted: a test calls `pair` or `init` itself, or puts
    // another service in its place first.
    explicit Device(const QString& name) {
        db = std::make_unique<AppDatabase>(dir.filePath(name + QStringLiteral(".sqlite")));
        repo = std::make_unique<Repo>(*db);
        service = std::make_unique<SyncService>(*repo, tokens, nullptr, nullptr, &lifecycle);
    }
    ~Device() { stop(); }
    // Lets the work under way finish before anything it uses goes.
    void stop() {
        // A test may call `stop` itself and the destructor then calls it again; the null check
        // makes the second call do nothing.
        if (service) {
            service->dispose();
            EXPECT_TRUE(spinUntil([&] { return !service->busy(); }));
        }
        // The service holds a reference to the repository and the repository one to the database,
        // so they go in that order.
        service.reset();
        repo.reset();
        db.reset();
    }

    // The job runs on the database's worker, so the statement and its arguments are captured by
    // value; `await` returns once it has run.
    template <class... A> void exec(const QString& sql, const A&... args) {
        await(db->run([=](Connection& c) { c.execute(sql, args...); }));
    }
    template <class... A> qint64 number(const QString& sql, const A&... args) {
        return await(db->run([=](Connection& c) {
            auto q = c.select(sql, args...);
            return q.step() ? q.int64(0) : qint64(-1);
        }));
    }
    QString title(const QString& taskId) {
        return await(db->run([taskId](Connection& c) {
            auto q = c.select(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), taskId);
            // Tells a deleted or never received row from one whose title is empty.
            return q.step() ? q.text(0) : QStringLiteral("<none>");
        }));
    }
    std::optional<QString> setting(QLatin1StringView key) { return await(repo->getSetting(QString(key))); }
    qint64 outbox() { return number(QStringLiteral("SELECT COUNT(*) FROM outbox")); }

    // Declared before the database pointer, so the directory is removed after the database has
    // closed.
    QTemporaryDir dir;
    MemorySecureStore store;
    SecureTokenStore tokens{store};
    AppLifecycle lifecycle;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<SyncService> service;
};

// One server and one account for the whole test, so devices paired through `pair` exchange their
// data. `server` is declared before `user`, whose initializer already calls it. Devices are locals
// of the test bodies and are therefore stopped while the server still runs.
class SyncServiceTest : public ::testing::Test {
protected:
    // The code is registered first, because the server refuses one it does not know. Pairing
    // includes a first pass, so on return the device is idle and already holds what the account
    // had.
    void pair(Device& d, const QString& code, const QString& name = QStringLiteral("Laptop")) {
        server.addPairingCode(code, user);
        await(d.service->pair(server.url().toString(), code, name));
        ASSERT_EQ(d.service->state(), SyncState::idle)
            << d.service->message().value_or(QString()).toStdString();
    }
    // Empty when the store holds no token.
    QString tokenOf(Device& d) {
        return d.store.values().value(QString::fromLatin1(SecureTokenStore::tokenKey));
    }
    int syncRequests() {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == QStringLiteral("POST") && r.target == QStringLiteral("/v1/sync");
        return n;
    }
    // With status 0 the request is held up and then answered as usual; another status, such as
    // 500, becomes the answer. The path prefix leaves pairing and blob requests alone.
    void delaySyncs(int ms, int status = 0) {
        TestSyncServer::Fault f;
        f.method = QStringLiteral("POST");
        f.pathPrefix = QStringLiteral("/v1/sync");
        f.delayMs = ms;
        f.status = status;
        server.addFault(f);
    }

    TestSyncServer server;
    QString user = server.addUser(QStringLiteral("Ada"));
};

// Follows edits both ways between two devices of one account, and checks what pairing stores
// against what the service reports.
TEST_F(SyncServiceTest, PairsEditsOnTwoDevicesAndConverges) {
    Device a(QStringLiteral("a")), b(QStringLiteral("b"));
    // Added before pairing, so the first pass has to send rows that existed before sync was turned
    // on. The second device finding this title right after its own pairing proves that it did.
    const QString milk = await(a.repo->addTask(QStringLiteral("Buy milk")));
    pair(a, QStringLiteral("CODE1"), QStringLiteral("  Laptop  "));

    EXPECT_EQ(a.setting(settings::keys::syncUrl), server.url().toString());
    EXPECT_EQ(a.setting(settings::keys::syncUser), QStringLiteral("Ada"));
    EXPECT_EQ(a.setting(settings::keys::syncDevice), QStringLiteral("Laptop"));
    EXPECT_EQ(a.setting(settings::keys::syncSignedOut), QStringLiteral("0"));
    EXPECT_TRUE(a.setting(settings::keys::syncLast).has_value());
    EXPECT_EQ(a.service->deviceName(), QStringLiteral("  Laptop  "));
    EXPECT_EQ(a.service->userName(), QStringLiteral("Ada"));
    // `me` holds the account's id, while `syncUser` holds its display name.
    EXPECT_EQ(a.repo->me, user);
    EXPECT_FALSE(tokenOf(a).isEmpty());
    EXPECT_TRUE(a.service->lastSync().has_value());
    // A count the outbox query took before the pass may arrive after it, until the next pass.
    EXPECT_TRUE(spinUntil([&] { return a.service->pending() == 0; }));
    EXPECT_TRUE(a.service->backgroundRunning());

    // A blank name is stored as "Device"; the service keeps what was typed.
    pair(b, QStringLiteral("CODE2"), QStringLiteral("   "));
    EXPECT_EQ(b.setting(settings::keys::syncDevice), QStringLiteral("Device"));
    EXPECT_EQ(b.service->deviceName(), QStringLiteral("   "));
    EXPECT_EQ(b.title(milk), QStringLiteral("Buy milk"));

    // Plain SQL that bypasses the repository: the edit can reach the outbox only if changes are
    // captured in the database itself.
    b.exec(QStringLiteral("UPDATE tasks SET title = 'Buy oat milk' WHERE id = ?"), milk);
    const QString bread = await(a.repo->addTask(QStringLiteral("Bake bread")));
    // The order matters. The first pass of `b` sends the new title, the pass of `a` takes it and
    // sends the bread, and the second pass of `b` fetches the bread.
    await(b.service->syncNow());
    await(a.service->syncNow());
    await(b.service->syncNow());
    EXPECT_EQ(a.title(milk), QStringLiteral("Buy oat milk"));
    EXPECT_EQ(b.title(bread), QStringLiteral("Bake bread"));
    EXPECT_EQ(a.outbox(), 0);
    EXPECT_EQ(b.outbox(), 0);
}

// Tries one address that fails on the device and one code that fails at the server, and expects
// the same untouched storage after both.
TEST_F(SyncServiceTest, RefusedPairingStoresNothing) {
    struct Case {
        const char* name;
        QString address;
        QString message;
    };
    const QList<Case> cases = {
        {"address the parser refuses", QStringLiteral("http://example.org"),
         QStringLiteral("Enter the server address, for example sync.example.com. Plain http:// is only "
                        "allowed on your own network.")},
        {"code the server does not know", server.url().toString(),
         QStringLiteral("Unknown or expired pairing code")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server outlives the cases, so its log is emptied to let the check at the end speak
        // for this attempt alone.
        server.clearRequests();
        Device d(QStringLiteral("d"));
        try {
            await(d.service->pair(c.address, QStringLiteral("NOPE"), QStringLiteral("Laptop")));
            ADD_FAILURE() << "pairing succeeded";
        } catch (const SyncTransportException& e) {
            EXPECT_EQ(e.message(), c.message);
            // Pairing and passes fail with the same exception type; the flag keeps a refused code
            // from being taken for a revoked token.
            EXPECT_FALSE(e.signedOut());
        }
        EXPECT_EQ(d.service->state(), SyncState::unpaired);
        EXPECT_FALSE(d.setting(settings::keys::syncUrl).has_value());
        EXPECT_TRUE(d.store.values().isEmpty());
        // Capture is what `SyncEngine` needs for a pass; a refused pairing must leave it off.
        EXPECT_EQ(await(d.db->metaGet(QStringLiteral("capture"))), QStringLiteral("0"));
        // The bad address is turned down without a request, whereas the unknown code can only be
        // judged by asking the server.
        if (c.address.startsWith(QStringLiteral("http://example"))) {
            EXPECT_TRUE(server.requests().isEmpty());
        }
    }
}

TEST_F(SyncServiceTest, SignedOutByTheServerStaysSignedOut) {
    Device a(QStringLiteral("a"));
    pair(a, QStringLiteral("CODE1"));
    // Revoked on the server alone: the device still holds its token and learns of this from the
    // answer to its next pass.
    server.revokeToken(tokenOf(a));

    await(a.service->syncNow());
    EXPECT_EQ(a.service->state(), SyncState::signedOut);
    EXPECT_EQ(a.service->message(), kSignedOut);
    EXPECT_EQ(a.setting(settings::keys::syncSignedOut), QStringLiteral("1"));
    EXPECT_FALSE(a.service->backgroundRunning());

    // Once signed out, `syncNow` completes without sending anything, so the count stays where it
    // was.
    const int before = syncRequests();
    await(a.service->syncNow());
    EXPECT_EQ(syncRequests(), before);

    // After a restart the stored mark keeps it so.
    SyncService again(*a.repo, a.tokens);
    // A second service over the same settings and token store plays the restarted app.
    await(again.init(false));
    EXPECT_EQ(again.state(), SyncState::signedOut);
}

// Each case breaks sync in its own way, checks the text shown and that the edit still waits, then
// mends it and expects the next pass to deliver the edit.
TEST_F(SyncServiceTest, FailedPassShowsItsTextAndTheNextPassRecovers) {
    struct Case {
        const char* name;
        std::function<void(Device&)> breakIt;
        std::function<void(Device&)> mend;
        QString message; // a prefix when `prefixOnly`
        bool prefixOnly = false;
    };
    // A count of 100 keeps a fault in force should a pass send several requests; `mend` clears it
    // rather than using it up. The first two texts come from the transfer and are shown as they
    // are, while the third failure arises on the device and gets "Sync failed: " in front.
    const QList<Case> cases = {
        {"server unreachable",
         [&](Device&) {
             TestSyncServer::Fault f;
             f.pathPrefix = QStringLiteral("/v1/sync");
             f.dropBefore = true;
             f.times = 100;
             server.addFault(f);
         },
         [&](Device&) { server.clearFaults(); }, QStringLiteral("Could not reach the server: "), true},
        {"server's own message",
         [&](Device&) {
             TestSyncServer::Fault f;
             f.pathPrefix = QStringLiteral("/v1/sync");
             f.status = 503;
             f.body = R"({"message":"Down for maintenance"})";
             f.times = 100;
             server.addFault(f);
         },
         [&](Device&) { server.clearFaults(); }, QStringLiteral("Down for maintenance")},
        {"sync switched off underneath",
         [](Device& d) { await(d.db->metaSet(QStringLiteral("capture"), QStringLiteral("0"))); },
         [](Device& d) { await(d.db->metaSet(QStringLiteral("capture"), QStringLiteral("1"))); },
         QStringLiteral("Sync failed: Sync is not turned on for this device")},
    };
    int code = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d(QStringLiteral("d"));
        pair(d, QStringLiteral("CODE%1").arg(++code));
        // Added before the break, since the last case turns capture off and an edit made after
        // that would not be recorded for sending.
        const QString task = await(d.repo->addTask(QStringLiteral("Kept while down")));
        c.breakIt(d);
        await(d.service->syncNow());
        EXPECT_EQ(d.service->state(), SyncState::error);
        const QString shown = d.service->message().value_or(QString());
        // What follows the colon describes the network error and is not fixed, so only the start
        // is compared.
        if (c.prefixOnly) {
            EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, c.message);
        }
        // A failed pass must leave the edit in the queue and in the count shown to the user.
        EXPECT_GT(d.service->pending(), 0);

        c.mend(d);
        await(d.service->syncNow());
        EXPECT_EQ(d.service->state(), SyncState::idle);
        EXPECT_EQ(d.service->message(), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return d.service->pending() == 0; }));
        // An empty outbox alone does not show that the edit arrived. A newly paired device can
        // have the task only from the server.
        Device other(QStringLiteral("o"));
        pair(other, QStringLiteral("OTHER%1").arg(code));
        EXPECT_EQ(other.title(task), QStringLiteral("Kept while down"));
    }
}

// A description the wire cannot carry: the pass says so, and the other device keeps syncing.
TEST_F(SyncServiceTest, AChangeTooLargeToSendIsToldAndHoldsNobodyUp) {
    Device a(QStringLiteral("a")), b(QStringLiteral("b"));
    pair(a, QStringLiteral("CODE1"));
    pair(b, QStringLiteral("CODE2"));
    const QString task = await(a.repo->addTask(QStringLiteral("Notes")));
    // Changes travel field by field: the 40000 characters of the description are refused, while
    // the title of the same task still reaches the other device.
    await(a.repo->updateTask(task, TaskEdit{.description = QString(40000, u'n')}));
    await(a.service->syncNow());
    // A refused change is reported through the message and does not turn the pass into a failed
    // one.
    EXPECT_EQ(a.service->state(), SyncState::idle);
    EXPECT_EQ(a.service->message(),
              QStringLiteral("A change could not be sent and stays on this device only: Value too large"));
    // The refused change leaves the outbox as well; if it stayed, the following pass would meet it
    // again and repeat the message.
    EXPECT_EQ(a.outbox(), 0);

    await(b.service->syncNow());
    EXPECT_EQ(b.service->state(), SyncState::idle) << b.service->message().value_or(QString()).toStdString();
    EXPECT_EQ(b.title(task), QStringLiteral("Notes"));

    // The next pass of the sending device has nothing more to say.
    await(a.service->syncNow());
    EXPECT_EQ(a.service->message(), std::nullopt);
}

// Checks how calls made during a pass are merged, first when that pass succeeds and then when it
// fails, by counting the requests the server saw.
TEST_F(SyncServiceTest, RequestsDuringAPassCauseExactlyOneMorePass) {
    Device a(QStringLiteral("a"));
    pair(a, QStringLiteral("CODE1"));
    const int before = syncRequests();

    // The delay holds the first pass open long enough for the three calls below to fall inside it.
    delaySyncs(300);
    QFuture<void> first = a.service->syncNow();
    // Waiting for the request to arrive, and not just for a moment, makes sure that the pass is
    // past its start when the others are asked for.
    ASSERT_TRUE(spinUntil([&] { return syncRequests() == before + 1; }));
    QList<QFuture<void>> more;
    for (int i = 0; i < 3; ++i)
        more.append(a.service->syncNow());
    // The first future ends after the follow-up pass too, which is why the other three are
    // finished here without being awaited.
    await(first);
    for (auto& f : more)
        EXPECT_TRUE(f.isFinished());
    // Four calls make two requests: the first pass, and one more that serves all three later
    // calls.
    EXPECT_EQ(syncRequests(), before + 2);
    EXPECT_EQ(a.service->state(), SyncState::idle);

    // A pass that fails runs no further pass however many were asked for.
    delaySyncs(300, 500);
    QFuture<void> failing = a.service->syncNow();
    ASSERT_TRUE(spinUntil([&] { return syncRequests() == before + 3; }));
    for (int i = 0; i < 3; ++i)
        a.service->syncNow();
    await(failing);
    EXPECT_EQ(a.service->state(), SyncState::error);
    // The injected answer carries no message of its own, so the text is built from the status.
    EXPECT_EQ(a.service->message(), QStringLiteral("The server answered 500"));
    // Two requests from the first half and the failing one make three; the calls made meanwhile
    // added none.
    EXPECT_EQ(syncRequests(), before + 3);
}

// Unpairs in the middle of a pass, then checks the database, settings, token store and service for
// remains of the pairing.
TEST_F(SyncServiceTest, UnpairLeavesNothingPendingAndStopsPassing) {
    Device a(QStringLiteral("a"));
    pair(a, QStringLiteral("CODE1"));
    // Given a value so that the check below can tell that this setting survives unpairing, unlike
    // those in `unpairKeys`.
    await(a.repo->setSetting(QString(settings::keys::syncBackground), QStringLiteral("0")));
    await(a.repo->addTask(QStringLiteral("Unsent")));
    // Without an unsent row, the empty outbox expected after unpairing would prove nothing.
    ASSERT_GT(a.outbox(), 0);

    // Unpairing while a pass waits for the server: the pass must not revive the pairing.
    delaySyncs(400);
    QFuture<void> running = a.service->syncNow();
    // Unpairing has to meet a pass already under way; started earlier, it might simply come first.
    ASSERT_TRUE(spinUntil([&] { return a.service->state() == SyncState::syncing; }));
    await(a.service->unpair());
    // `unpair` waits for the running pass, so nothing of it can write settings after they were
    // removed.
    EXPECT_TRUE(running.isFinished());

    EXPECT_EQ(a.service->state(), SyncState::unpaired);
    EXPECT_EQ(a.service->pending(), 0);
    EXPECT_EQ(a.outbox(), 0);
    EXPECT_EQ(a.number(QStringLiteral("SELECT COUNT(*) FROM field_clock")), 0);
    // The engine's constructor takes a transport, but whether sync is enabled is answered from the
    // database, so one that is connected to nothing will do.
    MemoryTransport none;
    EXPECT_FALSE(await(SyncEngine(*a.db, none).enabled()));
    EXPECT_EQ(await(a.db->metaGet(QStringLiteral("cursor"))), QStringLiteral("0"));
    for (const QString& key : settings::unpairKeys())
        EXPECT_FALSE(await(a.repo->getSetting(key)).has_value()) << key.toStdString();
    EXPECT_EQ(a.setting(settings::keys::syncBackground), QStringLiteral("0"));
    EXPECT_FALSE(a.setting(settings::keys::syncUserId).has_value());
    EXPECT_EQ(a.repo->me, std::nullopt);
    EXPECT_TRUE(a.store.values().isEmpty());
    EXPECT_FALSE(a.service->backgroundRunning());
    EXPECT_EQ(a.service->api(), nullptr);

    const int before = syncRequests();
    // Still allowed on an unpaired device, where it completes without a request.
    await(a.service->syncNow());
    await(a.repo->addTask(QStringLiteral("Local only")));
    EXPECT_EQ(syncRequests(), before);
    // While unpaired the service reports nothing waiting, even though the outbox does record the
    // new task.
    EXPECT_EQ(a.service->pending(), 0);
    // Kept unsent, for a pairing with this account again.
    EXPECT_GT(a.outbox(), 0);
}

// Pairing again with the same account, after unpairing or after the server signed the device
// out: what this device changed since its last good pass goes out as its newest value, and
// what it did not change takes the account's.
TEST_F(SyncServiceTest, PairingAgainKeepsTheEditsMadeSinceTheLastPass) {
    struct Road {
        const char* name;
        bool signedOut; // the server revokes the token, and only then is the device unpaired
    };
    const Road roads[] = {{"unpaired, edited, paired again", false},
                          {"signed out by the server, edited, unpaired, paired again", true}};
    // Numbers both accounts and codes. Each road pairs four times, so the first uses "Road 0" with
    // ROAD1 to ROAD4 and the second "Road 4" with ROAD5 to ROAD8.
    int code = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A separate account per road keeps the tasks of the first road away from the devices of
        // the second.
        const QString account = server.addUser(QStringLiteral("Road %1").arg(code));
        // The fixture's `pair` is tied to the shared user, so codes for the road's own account are
        // registered here.
        const auto pairWith = [&](Device& d) {
            const QString c = QStringLiteral("ROAD%1").arg(++code);
            server.addPairingCode(c, account);
            await(d.service->pair(server.url().toString(), c, QStringLiteral("Laptop")));
            ASSERT_EQ(d.service->state(), SyncState::idle)
                << d.service->message().value_or(QString()).toStdString();
        };
        Device a(QStringLiteral("a")), b(QStringLiteral("b"));
        const QString renamed = await(a.repo->addTask(QStringLiteral("Alpha")));
        const QString contested = await(a.repo->addTask(QStringLiteral("Contested")));
        const QString goneThere = await(a.repo->addTask(QStringLiteral("Deleted over there")));
        const QString goneHere = await(a.repo->addTask(QStringLiteral("Deleted here")));
        // The first device sends the four tasks as it pairs and the second receives them as it
        // pairs, so both start with the same rows.
        pairWith(a);
        pairWith(b);
        // "Beta" goes out in a good pass, which gives the server a value that the later "Gamma"
        // has to replace.
        await(a.repo->updateTask(renamed, TaskEdit{.title = QStringLiteral("Beta")}));
        await(a.service->syncNow());
        // Everything is on the server at this point, so what differs later was changed after the
        // last good pass.
        ASSERT_EQ(a.outbox(), 0);

        // A revoked device still believes it is paired while the edits below are made; an unpaired
        // one has already dropped its sync state.
        if (road.signedOut)
            server.revokeToken(tokenOf(a));
        else
            await(a.service->unpair());
        await(a.repo->updateTask(renamed, TaskEdit{.title = QStringLiteral("Gamma")}));
        await(a.repo->updateTask(contested, TaskEdit{.title = QStringLiteral("Here, earlier")}));
        a.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), goneHere);
        if (road.signedOut) {
            // This pass is refused, so the edits stay unsent and the device learns that it is
            // signed out.
            await(a.service->syncNow());
            ASSERT_EQ(a.service->state(), SyncState::signedOut);
            // The app starts again before the user unpairs.
            a.service->dispose();
            ASSERT_TRUE(spinUntil([&] { return !a.service->busy(); }));
            // The old service has been drained, so replacing it is a clean restart over the same
            // database and token store.
            a.service = std::make_unique<SyncService>(*a.repo, a.tokens, nullptr, nullptr, &a.lifecycle);
            await(a.service->init());
            ASSERT_EQ(a.service->state(), SyncState::signedOut);
            await(a.service->unpair());
        }
        // The other device's edit comes later than this one's last change.
        const qint64 last = QDateTime::currentMSecsSinceEpoch();
        // Edits are ordered by time in milliseconds. If `last` is 1000, the loop ends at 1003 at
        // the earliest, so the other device's edit cannot share a timestamp with this one's.
        ASSERT_TRUE(spinUntil([&] { return QDateTime::currentMSecsSinceEpoch() > last + 2; }));
        await(b.repo->updateTask(contested, TaskEdit{.title = QStringLiteral("There, later")}));
        // This device has not touched that task since its last good pass, so the deletion has to
        // win when it pairs again.
        b.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), goneThere);
        await(b.service->syncNow());

        // Pairing again sends "Gamma", the earlier title and the deletion; the other device then
        // fetches them, and a further pass here picks up anything still outstanding.
        pairWith(a);
        await(b.service->syncNow());
        await(a.service->syncNow());
        // A device with no history shows what the server itself ended up with.
        Device c(QStringLiteral("c"));
        pairWith(c);
        for (Device* d : {&a, &b, &c}) {
            SCOPED_TRACE(d == &a ? "this device" : d == &b ? "the other device" : "a device paired after");
            EXPECT_EQ(d->title(renamed), QStringLiteral("Gamma"));
            EXPECT_EQ(d->title(contested), QStringLiteral("There, later"));
            EXPECT_EQ(d->title(goneThere), QStringLiteral("<none>"));
            EXPECT_EQ(d->title(goneHere), QStringLiteral("<none>"));
        }
        EXPECT_EQ(a.outbox(), 0);
    }
}

// Gives the device a row that the server lacks and the server a row that the device lacks, then
// expects the reset to leave the server's alone.
TEST_F(SyncServiceTest, ResetFromServerReplacesTheLocalData) {
    Device a(QStringLiteral("a")), b(QStringLiteral("b"));
    pair(a, QStringLiteral("CODE1"));
    pair(b, QStringLiteral("CODE2"));
    const QString shared = await(b.repo->addTask(QStringLiteral("On the server")));
    await(b.service->syncNow());
    // A row the server never heard of.
    await(a.db->metaSet(QStringLiteral("capture"), QStringLiteral("0")));
    // With capture off the row does not enter the outbox, so no pass would send it and the reset
    // has to remove it.
    const QString local = await(a.repo->addTask(QStringLiteral("Only here")));
    // Turned on again because a pass with capture off fails with "Sync is not turned on for this
    // device".
    await(a.db->metaSet(QStringLiteral("capture"), QStringLiteral("1")));

    QFuture<void> reset = a.service->resetFromServer();
    // A request during the reset joins it instead of starting a pass.
    const int before = syncRequests();
    QFuture<void> joined = a.service->syncNow();
    await(reset);
    EXPECT_TRUE(joined.isFinished());
    // One request serves both calls: the reset's own, with none added by `syncNow`.
    EXPECT_EQ(syncRequests(), before + 1);
    EXPECT_EQ(a.service->state(), SyncState::idle);
    EXPECT_EQ(a.title(shared), QStringLiteral("On the server"));
    EXPECT_EQ(a.title(local), QStringLiteral("<none>"));
    EXPECT_EQ(a.outbox(), 0);

    // A failing reset reaches the caller and shows its text.
    delaySyncs(0, 500);
    // `syncNow` reports a failure through state and message alone, whereas a reset also throws to
    // whoever asked for it.
    EXPECT_THROW(await(a.service->resetFromServer()), SyncTransportException);
    EXPECT_EQ(a.service->state(), SyncState::error);
    EXPECT_EQ(a.service->message(), QStringLiteral("The server answered 500"));
}

// Takes the triggers one after another and sets the intervals so that the one under test is the
// one that can fire in time.
TEST_F(SyncServiceTest, TimersResumeAndWaitingRowsStartPasses) {
    Device a(QStringLiteral("a"));
    // The first interval is the periodic tick, the second the delay before waiting rows are sent.
    // An hour rules the tick out, leaving the 50 ms follow-up.
    a.service->setIntervals(std::chrono::hours(1), std::chrono::milliseconds(50));
    pair(a, QStringLiteral("CODE1"));

    // Waiting rows that the count query reports (once `outbox` is announced) leave soon after.
    await(a.repo->addTask(QStringLiteral("Follow-up")));
    ASSERT_GT(a.outbox(), 0);
    // The count query runs again when its table is announced; the test does this by hand to fix
    // the moment.
    a.db->announce({QStringLiteral("outbox")});
    EXPECT_TRUE(spinUntil([&] { return a.outbox() == 0 && a.service->state() == SyncState::idle; }));

    // A follow-up that a count of waiting rows started still runs after a pass sent them.
    a.service->setIntervals(std::chrono::hours(1), std::chrono::milliseconds(800));
    await(a.repo->addTask(QStringLiteral("Sent by hand")));
    a.db->announce({QStringLiteral("outbox")});
    // A count above zero means that the query has reported and the 800 ms follow-up is due, so the
    // pass by hand below comes ahead of it.
    ASSERT_TRUE(spinUntil([&] { return a.service->pending() > 0; }));
    int before = syncRequests();
    await(a.service->syncNow());
    EXPECT_EQ(a.service->pending(), 0);
    // One request is the pass made by hand and the second the follow-up. From 5 requests, for
    // example, the count has to reach 7.
    EXPECT_TRUE(spinUntil([&] { return syncRequests() >= before + 2 && !a.service->busy(); }));

    // Shown again: a pass.
    before = syncRequests();
    a.lifecycle.moveTo(AppLifecycleState::hidden);
    // Being hidden starts nothing; the pass belongs to the return.
    EXPECT_EQ(syncRequests(), before);
    a.lifecycle.moveTo(AppLifecycleState::resumed);
    EXPECT_TRUE(spinUntil([&] { return syncRequests() > before; }));

    // The periodic pass, and a restart that picks the pairing up again.
    a.service->dispose();
    ASSERT_TRUE(spinUntil([&] { return !a.service->busy(); }));
    a.service = std::make_unique<SyncService>(*a.repo, a.tokens, nullptr, nullptr, &a.lifecycle);
    // The intervals swap roles: a 100 ms tick, and a follow-up too late to be the cause of any
    // pass seen here.
    a.service->setIntervals(std::chrono::milliseconds(100), std::chrono::hours(1));
    before = syncRequests();
    await(a.service->init());
    EXPECT_EQ(a.service->url(), server.url());
    EXPECT_EQ(a.service->userName(), QStringLiteral("Ada"));
    // Three requests are asked for so that a single pass made by the start would not be enough.
    EXPECT_TRUE(spinUntil([&] { return syncRequests() >= before + 3; }));
}

TEST_F(SyncServiceTest, DeviceListAndRevoke) {
    Device a(QStringLiteral("a")), b(QStringLiteral("b"));
    pair(a, QStringLiteral("CODE1"));
    pair(b, QStringLiteral("CODE2"), QStringLiteral("Desk"));

    const MeInfo me = await(a.service->loadMe());
    EXPECT_EQ(me.id, user);
    ASSERT_EQ(me.devices.size(), 2);
    // The server looks up the id from the token of `b`, so the test does not depend on the order
    // of the list.
    const QString desk = server.deviceIdOf(tokenOf(b));
    // One comparison covers both entries: `current` has to be true for the asking device and false
    // for the other.
    for (const DeviceEntry& e : me.devices)
        EXPECT_EQ(e.current, e.id != desk) << e.id.toStdString();

    await(a.service->revokeDevice(desk));
    // The revoked device is not told at once; it finds out when its next pass is refused.
    await(b.service->syncNow());
    EXPECT_EQ(b.service->state(), SyncState::signedOut);
    EXPECT_EQ(b.service->message(), kSignedOut);
}

// A failed file transfer must not spoil a pass whose rows went through, except when the token
// itself is refused, since then no later request can succeed either.
TEST_F(SyncServiceTest, OnlyASignOutOfTheFileTransferFailsThePass) {
    struct Case {
        const char* name;
        const char* method;
        int status;
        SyncState expected;
    };
    const QList<Case> cases = {
        {"upload refused", "PUT", 500, SyncState::idle},
        {"token refused by the blob store", "HEAD", 401, SyncState::signedOut},
    };
    int code = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d(QStringLiteral("d"));
        AttachmentStore files(*d.repo, d.dir.filePath(QStringLiteral("attachments")));
        BlobSync blobs(*d.repo, files);
        // Replaces the service made by the constructor, which was never started and so needs no
        // draining.
        d.service = std::make_unique<SyncService>(*d.repo, d.tokens, &blobs, nullptr, &d.lifecycle);
        // Without a pairing there is no server to ask, and the call answers false instead of
        // throwing.
        EXPECT_FALSE(await(d.service->fetchAttachment(test::sha256Hex("x")))) << "not paired";
        pair(d, QStringLiteral("CODE%1").arg(++code));

        const QByteArray content = "attached";
        const QString hash = test::sha256Hex(content);
        QDir().mkpath(files.folder());
        // The store finds a file by the hash of its content, so the test puts the bytes under that
        // name itself. Closing the file writes them out before a pass reads it.
        QFile f(*files.fileFor(hash));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QString task = await(d.repo->addTask(QStringLiteral("With a file")));
        // The number goes into the row ids because both cases sync to one account, where equal ids
        // would be the same row.
        const QString comment = QStringLiteral("c%1").arg(code);
        d.exec(
            QStringLiteral(
                "INSERT INTO comments (created_at, updated_at, id, task_id, body) VALUES (1, 1, ?, ?, 'f')"),
            comment, task);
        // The comment row comes first because the attachment refers to it. The stored size, 8, is
        // the length of "attached".
        d.exec(QStringLiteral(
                   "INSERT INTO attachments (created_at, updated_at, id, comment_id, file_name, mime_type, "
                   "size_bytes, hash) VALUES (1, 1, ?, ?, 'f.txt', 'text/plain', 8, ?)"),
               QStringLiteral("a%1").arg(code), comment, hash);

        // Added after pairing, so that the pass made while pairing does not run into it.
        TestSyncServer::Fault fault;
        fault.method = QString::fromLatin1(c.method);
        fault.pathPrefix = QStringLiteral("/v1/blobs/");
        fault.status = c.status;
        server.addFault(fault);
        await(d.service->syncNow());
        EXPECT_EQ(d.service->state(), c.expected);
        // The refusal applied to one upload, so the file is still due and the following pass can
        // send it without the fault being cleared.
        if (c.expected == SyncState::idle) {
            // The next pass moves the file.
            await(d.service->syncNow());
            EXPECT_EQ(server.blob(hash), content);
            // With the local copy gone, the file can exist again only if `fetchAttachment`
            // downloads it.
            QFile::remove(*files.fileFor(hash));
            EXPECT_TRUE(await(d.service->fetchAttachment(hash)));
            EXPECT_TRUE(QFile::exists(*files.fileFor(hash)));
        } else {
            EXPECT_EQ(d.service->message(), kSignedOut);
        }
        server.clearFaults();
        // `blobs` and `files` are declared after the device and destroyed before it, so the
        // service that holds a pointer to `blobs` has to be gone by then.
        d.stop();
    }
}

TEST_F(SyncServiceTest, PassChecksSharedProjectAlertsAfterTheEngine) {
    Device a(QStringLiteral("a"));
    test::FakeToastBackend toasts;
    NotificationService notifications(*a.repo, toasts);
    ShareNotifier notifier(*a.repo, notifications);
    a.service = std::make_unique<SyncService>(*a.repo, a.tokens, nullptr, &notifier, &a.lifecycle);
    const QString bob = server.addUser(QStringLiteral("Bob"));
    // Shared before pairing, so the project arrives with the first pass and its check already has
    // something to see.
    server.shareProject(QStringLiteral("inbox"), bob, {{user, QStringLiteral("member")}});

    pair(a, QStringLiteral("CODE1"));
    // The first check after the shares arrived stores what it saw and stays silent.
    EXPECT_TRUE(a.setting(settings::keys::shareSeen).has_value());
    // The stored mark above shows that the check did run, so the absence of a toast is its
    // decision and not a check left out.
    EXPECT_TRUE(toasts.shown.isEmpty());
}

// A paired device whose keyring cannot be read at start: no pass and no pairing form until
// the token is read again, on the tick or when the app is shown again; a keyring that answers
// that the token is absent leaves the device unpaired.
TEST_F(SyncServiceTest, ATokenThatCannotBeReadYetIsReadAgain) {
    struct Case {
        const char* name;
        bool tokenKept; // false: the keyring answers, without a token
        // What makes the service read the token again once the store works.
        std::function<void(Device&)> askAgain;
    };
    const Case cases[] = {
        {"on the periodic tick", true,
         [](Device& d) { d.service->setIntervals(std::chrono::milliseconds(50), std::chrono::hours(1)); }},
        {"when the app is shown again", true,
         [](Device& d) {
             d.lifecycle.moveTo(AppLifecycleState::hidden);
             d.lifecycle.moveTo(AppLifecycleState::resumed);
         }},
        {"when the keyring appears", true, [](Device& d) { d.service->keyringAppeared(); }},
        {"absent once the keyring answers", false, [](Device& d) { d.service->keyringAppeared(); }},
    };
    int code = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d(QStringLiteral("d"));
        pair(d, QStringLiteral("LATE%1").arg(++code));
        d.service->dispose();
        ASSERT_TRUE(spinUntil([&] { return !d.service->busy(); }));
        // The settings still describe a pairing while the token is gone, which the service can
        // only find out by a read that succeeds.
        if (!c.tokenKept)
            d.store.values().clear();
        // A failing read is not the same as an absent token: the first leaves the question open,
        // the second settles it as unpaired.
        d.store.setFailure(MemorySecureStore::Failure::reads);
        d.service = std::make_unique<SyncService>(*d.repo, d.tokens, nullptr, nullptr, &d.lifecycle);
        // The tick is kept out of the way until a case shortens it, while the 10 ms follow-up
        // would soon show if waiting rows could start a pass.
        d.service->setIntervals(std::chrono::hours(1), std::chrono::milliseconds(10));
        await(d.service->init());
        // The state alone looks like that of a device never paired; `keyringUnreadable` is what
        // tells the two apart.
        EXPECT_EQ(d.service->state(), SyncState::unpaired);
        EXPECT_TRUE(d.service->keyringUnreadable());

        const QString task = await(d.repo->addTask(QStringLiteral("Made while locked")));
        const int before = syncRequests();
        await(d.service->syncNow());
        d.service->keyringAppeared(); // still locked: nothing changes
        // Five times the follow-up delay, enough for a wrongly started pass to show in the count.
        test::spinFor(50);
        EXPECT_EQ(syncRequests(), before);
        EXPECT_TRUE(d.service->keyringUnreadable());

        // Lifted before `askAgain`, because most of the cases ask just once and a read that failed
        // again would not be repeated within the hour.
        d.store.setFailure(MemorySecureStore::Failure::none);
        c.askAgain(d);
        if (!c.tokenKept) {
            EXPECT_TRUE(spinUntil([&] { return !d.service->keyringUnreadable(); }));
            EXPECT_EQ(d.service->state(), SyncState::unpaired);
            // The answer "no token" clears the unreadable flag but starts no pass.
            EXPECT_EQ(syncRequests(), before);
            continue;
        }
        // A pass that ended with nothing waiting (reading the outbox here lets the next one start).
        EXPECT_TRUE(spinUntil([&] {
            return syncRequests() > before && d.service->state() == SyncState::idle && !d.service->busy() &&
                   d.service->pending() == 0;
        }));
        EXPECT_EQ(d.outbox(), 0);
        EXPECT_FALSE(d.service->keyringUnreadable());
        EXPECT_EQ(d.service->userName(), QStringLiteral("Ada"));
        EXPECT_TRUE(d.service->backgroundRunning());
        Device other(QStringLiteral("o"));
        // Shows that the task made while the token was unreadable was recorded and sent, not
        // merely dropped from the outbox.
        pair(other, QStringLiteral("SEE%1").arg(code));
        EXPECT_EQ(other.title(task), QStringLiteral("Made while locked"));
    }
}

TEST_F(SyncServiceTest, ClosedWhileStartingItsReadsEndQuietly) {
    Device d(QStringLiteral("a"));
    // Token and address are written by hand, so `init` takes the device for a paired one and has
    // reads to do without any pairing exchange.
    await(d.tokens.write(QStringLiteral("token")));
    await(d.repo->setSetting(QString(settings::keys::syncUrl), server.url().toString()));
    // The worker waits, so that the start stops at its first read; meanwhile the app closes.
    QSemaphore gate;
    // Jobs queue behind this one until the gate opens. It refers to the local `gate`, so it is
    // awaited before the test ends.
    QFuture<void> held = d.db->run([&gate](Connection&) { gate.acquire(); });
    QFuture<void> started = d.service->init();
    // Confirms that the start is really held at a read, otherwise the service would be destroyed
    // after it had finished.
    EXPECT_FALSE(started.isFinished());
    // Destroyed without `dispose` or draining: the reads still queued must cope with the service
    // being gone.
    d.service.reset();
    gate.release();
    await(held);
    // The future has to finish without throwing, even though its service no longer exists.
    await(started);
    // A start cut short must not be mistaken for a lost pairing and wipe the stored address.
    EXPECT_EQ(d.setting(settings::keys::syncUrl), server.url().toString());
}

} // namespace
} // namespace kelvarin
