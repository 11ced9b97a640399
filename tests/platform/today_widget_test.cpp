/*
 * Checks which tile addresses name a task, when TodayWidget pushes and what a press on the tile
 * sets going. The widget tests control time themselves: ScopedClock decides the day, and
 * ManualTimer ends the wait when a test calls fire(), so the number of pushes is exact. The press
 * test first prepares a server, a stored token and an enabled sync engine, because tilePress gets
 * just a database path, a secure store and toasts, and has to find the rest there.
 */
#include "platform/intents.h"
#include "platform/today_widget.h"

#include "data/repository/settings.h"
#include "platform/secure_store.h"
#include "sync/secure_token_store.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include "fake_toast_backend.h"
#include "manual_timer.h"
#include "platform_fixture.h"
#include "test_sync_server.h"

namespace kelvarin {
namespace {

using test::spinUntil;

// The id comes back percent-decoded, so "a%20b" gives "a b", and an empty id counts as none.
// Without the two slashes "complete" is the path of the URL and not its host, which is why
// "kelvarin:complete?id=t1" names no task.
TEST(TileAddress, OnlyACompleteAddressWithAnIdCompletesATask) {
    struct Case {
        const char* address;
        std::optional<QString> id;
    };
    const QList<Case> cases = {
        {"kelvarin://complete?id=t1", QStringLiteral("t1")},
        {"kelvarin://complete?id=a%20b&x=1", QStringLiteral("a b")},
        {"kelvarin://complete?id=", std::nullopt},
        {"kelvarin://complete", std::nullopt},
        {"kelvarin://open?id=t1", std::nullopt},
        {"kelvarin:complete?id=t1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(tileCompleteId(QUrl(QString::fromLatin1(c.address))), c.id);
    }
    EXPECT_EQ(tileCompleteId(std::nullopt), std::nullopt);
}

class TodayWidgetTest : public test::PlatformRepoTest {};

TEST_F(TodayWidgetTest, ABurstOfChangesLeadsToOnePushAfterTheLast) {
    ScopedClock clock(test::local(2026, 12, 15, 9, 0));
    // The widget takes over the timer, so the reference is taken before the move. It stays good
    // because moving a unique_ptr leaves the object where it is.
    auto owned = std::make_unique<test::ManualTimer>();
    test::ManualTimer& timer = *owned;
    TodayWidget widget(*m_repo, nullptr, std::move(owned));
    int pushes = 0;
    QObject::connect(&widget, &TodayWidget::pushed, [&] { ++pushes; });

    // These states neither push nor choose a day, so followedDay() stays empty until the app is
    // resumed.
    for (AppLifecycleState ignored :
         {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::detached})
        widget.onLifecycleChange(ignored);
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(widget.followedDay(), std::nullopt);
    widget.onLifecycleChange(AppLifecycleState::resumed);
    EXPECT_EQ(pushes, 1) << "the lifecycle pushes at once";
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-15"));
    // The first delivery of the list starts the wait.
    ASSERT_TRUE(spinUntil([&] { return timer.isActive(); }));
    timer.fire();
    EXPECT_EQ(pushes, 2);

    // Every change starts the wait anew; its end brings one push.
    for (int i = 0; i < 3; ++i) {
        // The timer is still active from the previous round, so waiting for isActive() would pass
        // at once. Comparing with the count read before the write shows that this change started
        // the wait again.
        const int starts = timer.starts;
        (void)test::await(m_repo->addTask(QStringLiteral("Task %1").arg(i),
                                          NewTask{.dueDate = QStringLiteral("2026-12-15")}));
        ASSERT_TRUE(spinUntil([&] { return timer.starts > starts; })) << i;
    }
    EXPECT_EQ(pushes, 2) << "no push while changes keep coming";
    timer.fire();
    EXPECT_EQ(pushes, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(TodayWidgetTest, FollowsTheNewDayAfterMidnight) {
    QDateTime now = test::local(2026, 12, 15, 23, 59);
    // The clock reads now by reference, so assigning to the variable moves the time for the widget
    // too.
    ScopedClock clock([&] { return now; });
    TodayWidget widget(*m_repo);
    widget.onLifecycleChange(AppLifecycleState::paused);
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-15"));
    // Two minutes later, but on another date: the day has to be worked out anew at each of these
    // two lifecycle changes and not kept from the first.
    now = test::local(2026, 12, 16, 0, 1);
    widget.onLifecycleChange(AppLifecycleState::resumed);
    EXPECT_EQ(widget.followedDay(), QStringLiteral("2026-12-16"));
}

// A press on the tile works on a connection of its own: it completes the task, syncs,
// re-schedules the reminders, and goes on past a task that is gone.
TEST_F(TodayWidgetTest, APressCompletesItsTaskSyncsAndReschedules) {
    test::TestSyncServer server;
    const QString user = server.addUser(QStringLiteral("Ada"));
    MemorySecureStore store;
    DatabaseSecureStore secrets(store, test::await(m_db->metaGet(QStringLiteral("device"))), false);
    SecureTokenStore tokens(secrets);
    setSetting(QString(settings::keys::syncUrl), server.url().toString());
    test::await(tokens.write(server.addDevice(user)));
    MemoryTransport none;
    // This engine serves to switch sync on in the database before the press; its memory transport
    // carries nothing to the server that is checked below.
    SyncEngine engine(*m_db, none);
    test::await(engine.enable());
    const QString task = test::await(m_repo->addTask(QStringLiteral("Water the plants")));

    test::FakeToastBackend toasts;
    BackgroundSyncEnvironment env;
    env.databasePath = m_db->path();
    env.secureStore = &store;
    env.toasts = &toasts;
    env.shortcutStep = [] { return QtFuture::makeReadyFuture(true); };
    const auto pressed = [&](const QString& address) {
        return tilePress(QUrl(address), env);
    };

    // The id belongs to a real task, so the word "open" is the one thing that can stop this press.
    test::await(pressed(QStringLiteral("kelvarin://open?id=") + task));
    EXPECT_EQ(toasts.initializations, 0) << "only a complete address acts";

    test::await(pressed(QStringLiteral("kelvarin://complete?id=") + task));
    EXPECT_TRUE(test::await(m_repo->getTask(task)).value().completedAt.has_value());
    // One log entry is enough: it must carry this task's id under "r" and the completed_at column
    // under "c".
    bool sent = false;
    for (const auto& e : server.log(user))
        sent |= e.change["r"] == task.toStdString() && e.change["c"] == "completed_at";
    EXPECT_TRUE(sent) << "the completion went with the pass";
    EXPECT_EQ(toasts.initializations, 1);
    EXPECT_GE(toasts.cancels, 1) << "the reminders were scheduled again";

    // A task that is gone is no failure; the rest still runs.
    test::await(pressed(QStringLiteral("kelvarin://complete?id=gone")));
    EXPECT_EQ(toasts.initializations, 2);

    // Any other failure reaches the caller.
    toasts.failInit = true;
    EXPECT_ANY_THROW(test::await(pressed(QStringLiteral("kelvarin://complete?id=") + task)));
}

} // namespace
} // namespace kelvarin
